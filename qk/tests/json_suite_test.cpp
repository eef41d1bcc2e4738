// Every file of the public JSON parsing test suite: no crash, no hang, no unbounded recursion,
// and accept or reject as this dialect's rules decide.
#include "qk/json.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace {

// Files where the dialect deliberately differs from standard JSON, with the rule that decides.
// y_ files are otherwise accepted, n_ files rejected; i_ files may go either way unless listed.
struct Deviation {
    bool accepted;
    const char* rule;
};

const std::map<std::string, Deviation> kDeviations = {
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(JsonSuite, EveryFileDecidedByDialectRules) {
    const fs::path dir = QK_JSON_SUITE_DIR;
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    std::size_t files = 0, listed = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        const std::string text = read_file(entry.path());
        bool accepted = false;
        std::string why = "accepted";
        try {
            qk::parse(text);
            accepted = true;
        } catch (const qk::JsonError& e) {
            why = e.what();
        } catch (const std::out_of_range& e) {
            why = std::string("out of range: ") + e.what();
        }
        ++files;
        if (const auto it = kDeviations.find(name); it != kDeviations.end()) {
            ++listed;
            EXPECT_EQ(accepted, it->second.accepted) << name << " (" << it->second.rule << "): " << why;
        } else if (name.starts_with("y_")) {
            EXPECT_TRUE(accepted) << name << ": " << why;
        } else if (name.starts_with("n_")) {
            EXPECT_FALSE(accepted) << name << ": accepted";
        }
    }
    EXPECT_GT(files, 300u);
    EXPECT_EQ(listed, kDeviations.size()) << "a listed file is missing from the suite";
}

}  // namespace
