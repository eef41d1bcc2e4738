// Running tools from tests (assembler, compiler, module build script) without a shell,
// and temporary folders that clean up after themselves.
#pragma once

#include <string>
#include <vector>

namespace stage_test {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct ProcessResult {
    int exit_code = -1;
    std::string output;  // standard output and error together
};

// Runs argv[0] (looked up in PATH) with the arguments as given; extra_env holds
// "NAME=value" entries added to the environment.
ProcessResult run_process(const std::vector<std::string> &argv, const std::vector<std::string> &extra_env = {});
// As run_process, but throws std::runtime_error with the output when the exit code is not 0.
std::string run_checked(const std::vector<std::string> &argv, const std::vector<std::string> &extra_env = {});

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &text);

}  // namespace stage_test
