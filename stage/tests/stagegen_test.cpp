// The stagegen command: the three sources for good input; for bad input one error
// line naming the address and the reason, exit code 1 and no files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "bank_words.hpp"
#include "cli.hpp"
#include "text.hpp"

namespace stage {
namespace {

namespace fs = std::filesystem;

const char kDigest[] = "0123456789abcdef0123456789abcdef01234567";

class Stagegen : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / strf("stagegen_test_%d_%s", ::getpid(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        Bank bank = filler_bank();
        put_arm(bank, kBase + 0x100, {kArmAddR0, kArmBxLr});
        put_arm(bank, kBase + 0x200, {kArmAddR0, kArmMrs, kArmBxLr});
        put_thumb(bank, kBase + 0x300, {kThumbAddR0, kThumbBxLr});
        write_bank(bank.bytes);
    }
    void TearDown() override { fs::remove_all(dir_); }

    void write_bank(const std::vector<std::uint8_t>& bytes) {
        std::ofstream(dir_ / "bank.bin", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    std::string out_dir() const { return (dir_ / "out").string(); }
    int run(std::vector<std::string> extra, std::string digest = kDigest) {
        std::vector<std::string> args = {"--base", "0x0216B000", "--bank", (dir_ / "bank.bin").string(),
                                         "--digest", digest, "--out", out_dir()};
        args.insert(args.end(), extra.begin(), extra.end());
        out_.str("");
        err_.str("");
        return run_stagegen(args, out_, err_);
    }
    std::size_t files_written() const {
        if (!fs::exists(out_dir())) return 0;
        return std::distance(fs::directory_iterator(out_dir()), fs::directory_iterator());
    }
    std::string read(const std::string& name) const {
        std::ifstream f(fs::path(out_dir()) / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }

    fs::path dir_;
    std::ostringstream out_, err_;
};

TEST_F(Stagegen, WritesTheThreeSourcesAndNamesTheModule) {
    ASSERT_EQ(run({"--range", "arm:0x0216B100:8", "--range", "thumb:0x0216B300:4"}), 0) << err_.str();
    EXPECT_TRUE(err_.str().empty());
    EXPECT_EQ(files_written(), 3u);
    const std::string bank_source = read("nds_live_arm9_0216b000.c");
    EXPECT_NE(bank_source.find("nds_live_arm9_0216b000_afunc_0216B100(void)"), std::string::npos);
    EXPECT_NE(bank_source.find("nds_live_arm9_0216b000_tfunc_0216B300(void)"), std::string::npos);
    EXPECT_FALSE(read("nds_live_arm9_0216b000_dispatch.c").empty());
    const std::string live = read("nds_live_arm9_0216b000_live.c");
    const std::string out = out_.str();
    const auto pos = out.find("module nds_live_arm9_0216b000_");
    ASSERT_NE(pos, std::string::npos) << out;
    const std::string hash = out.substr(pos + 30, 20);
    EXPECT_EQ(out.substr(pos + 50), ".stage.dll\n");
    EXPECT_NE(live.find("\"" + hash + "\""), std::string::npos);
}

TEST_F(Stagegen, EqualInputGivesTheSameModuleAndOtherContentAnotherHash) {
    ASSERT_EQ(run({"--range", "arm:0x0216B100:8"}), 0);
    const std::string first = out_.str(), first_live = read("nds_live_arm9_0216b000_live.c");
    ASSERT_EQ(run({"--range", "arm:0x0216B100:8"}), 0);
    EXPECT_EQ(out_.str(), first);
    EXPECT_EQ(read("nds_live_arm9_0216b000_live.c"), first_live);
    ASSERT_EQ(run({"--range", "arm:0x0216B100:8"}, "1123456789abcdef0123456789abcdef01234567"), 0);
    EXPECT_NE(out_.str(), first);  // another cartridge digest
    ASSERT_EQ(run({"--range", "thumb:0x0216B300:4"}), 0);
    EXPECT_NE(out_.str().substr(out_.str().find("module")), first.substr(first.find("module")));
}

TEST_F(Stagegen, ChoosesRangesFromEntryPointsAndReportsWhatItLeftOut) {
    ASSERT_EQ(run({"--entry", "arm:0x0216B100", "--entry", "arm:0x0216B200"}), 0) << err_.str();
    EXPECT_NE(out_.str().find("function arm 0216B100 8"), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("left out: ARM code at 0216B200: 0216B204: .word 0xE10F0000: status register"), std::string::npos) << out_.str();
    EXPECT_EQ(files_written(), 3u);
}

struct BadInput {
    std::vector<std::string> args;
    const char* digest;
    const char* message;  // a part of the one error line
};

TEST_F(Stagegen, BadInputGivesOneErrorAndNoFiles) {
    const BadInput cases[] = {
        {{"--range", "arm:0x0216B100:8", "--range", "arm:0x0216B104:8"}, kDigest, "0216B104: the range overlaps the range at 0216B100"},
        {{"--range", "arm:0x0216A100:8"}, kDigest, "0216A100: lies outside the bank"},
        {{"--range", "arm:0x0216B102:8"}, kDigest, "0216B102: ARM code must be aligned to 4"},
        {{"--range", "arm:0x0216B100:4"}, kDigest, "0216B100: the range at 0216B100 ends on add r0, r0, #0x1"},
        {{"--range", "arm:0x0216B200:12"}, kDigest, "0216B204: .word 0xE10F0000: status register"},
        {{"--range", "arm:0x0216B100:8"}, "0123456789ABCDEF0123456789abcdef01234567", "not 40 lowercase hexadecimal digits"},
        {{"--range", "arm:0x0216B100:8"}, "0123456789abcdef0123456789abcdef0123456", "not 40 lowercase hexadecimal digits"},
        {{"--range", "arm:0x0216B100:8", "--entry", "arm:0x0216B100"}, kDigest, "either --range or --entry"},
        {{"--range", "mips:0x0216B100:8"}, kDigest, "neither arm nor thumb"},
        {{"--range", "arm:0x0216B100"}, kDigest, "ISET:START:LENGTH"},
        {{"--range", "arm:0x0216B1zz:8"}, kDigest, "not a 32-bit number"},
        {{"--frobnicate", "1"}, kDigest, "unknown option --frobnicate"},
    };
    for (const BadInput& c : cases) {
        EXPECT_EQ(run(c.args, c.digest), 1) << c.message;
        const std::string err = err_.str();
        EXPECT_EQ(err.rfind("stagegen: ", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(files_written(), 0u) << c.message;
    }
}

TEST_F(Stagegen, BankFileOfAnotherSizeOrBaseOffTheGridIsRefused) {
    write_bank(std::vector<std::uint8_t>(4095, 0xDE));
    EXPECT_EQ(run({"--range", "arm:0x0216B100:8"}), 1);
    EXPECT_NE(err_.str().find("0216B000: the bank file"), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find("holds 4095 bytes, not 4096"), std::string::npos) << err_.str();
    EXPECT_EQ(files_written(), 0u);

    std::vector<std::string> args = {"--base", "0x0216B800", "--bank", (dir_ / "bank.bin").string(), "--digest", kDigest,
                                     "--out", out_dir(), "--range", "arm:0x0216B900:8"};
    EXPECT_EQ(run_stagegen(args, out_, err_), 1);
    EXPECT_NE(err_.str().find("0216B800: the bank base is not a multiple of 0x1000"), std::string::npos) << err_.str();
}

} // namespace
} // namespace stage
