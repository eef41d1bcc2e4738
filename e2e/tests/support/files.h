// Files for tests: temporary folders that remove themselves, whole-file reads and
// writes, and paths as the program under test needs them.
#pragma once

#include <filesystem>
#include <string>

namespace e2e {

namespace fs = std::filesystem;

// A fresh folder in the system's temporary folder, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const fs::path &path() const { return path_; }

private:
    fs::path path_;
};

std::string read_file(const fs::path &path);
void write_file(const fs::path &path, const std::string &bytes);
// A build-tree path given at compile time (a Unix path) as this program can open it:
// unchanged natively, on the Wine drive that maps the Unix root under Windows.
fs::path build_path(const std::string &unix_path);
std::string utf8(const fs::path &path);

}  // namespace e2e
