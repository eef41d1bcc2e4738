/*
 * Backs the tests with temporary folders that remove themselves, whole-file binary reads and
 * writes that throw on failure, and path conversions for build-tree paths and for UTF-8 text.
 */
#include "files.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace e2e {

TempDir::TempDir() {
    // The clock stamp alone could repeat within a single tick, so a process-wide atomic counter
    // keeps two folders made at once apart.
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = fs::temp_directory_path() /
            ("tidewell-e2e-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    // The error_code overload keeps the destructor from throwing; a failed removal is silently
    // ignored.
    std::error_code error;
    fs::remove_all(path_, error);
}

std::string read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + utf8(path));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path &path, const std::string &bytes) {
    // Parent folders are created first, so a write into a folder tree that does not yet exist
    // still succeeds.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + utf8(path));
}

fs::path build_path(const std::string &unix_path) {
#ifdef _WIN32
    // For example, "/tmp/b/x" becomes "Z:\tmp\b\x".
    return fs::path("Z:" + unix_path).make_preferred();
#else
    return fs::path(unix_path);
#endif
}

std::string utf8(const fs::path &path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace e2e
