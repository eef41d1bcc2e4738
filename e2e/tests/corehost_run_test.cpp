// The real corehost program on the demo cartridge and its stage modules: online it runs
// the program through the translated code and reports the program's result; any
// module that does not match makes it fail.
#include <gtest/gtest.h>

#include "support/demo_cartridge.h"
#include "support/process.h"

namespace {

using e2e::fs::path;

class CorehostRun : public ::testing::Test {
protected:
    void SetUp() override { prepare(dir.path()); }

    // The firmware folder, run.toml and the controller database, as the launcher leaves them.
    static void prepare(const path &folder) {
        e2e::fs::create_directories(folder / "bios");
        e2e::write_file(folder / "run.toml", "[game]\nsha1 = \"" TIDEWELL_CARTRIDGE_SHA1 "\"\n");
        e2e::write_file(folder / "gamecontrollerdb.txt", "");
    }

    e2e::ProcessResult run(const path *live_cache) const { return run_in(dir.path(), live_cache); }

    // Runs with the firmware folder, run.toml and the controller database in folder.
    e2e::ProcessResult run_in(const path &folder, const path *live_cache) const {
        std::vector<std::string> args = {e2e::utf8(folder / "bios"),
                                         "--rom", e2e::utf8(e2e::demo_cartridge()),
                                         "--config", e2e::utf8(folder / "run.toml"),
                                         "--save-path", e2e::utf8(folder / "crh-play.sav")};
        if (live_cache != nullptr)
            args.insert(args.end(), {"--live-overlay-enable", "--live-overlay-cache", e2e::utf8(*live_cache)});
        return e2e::run_process(e2e::utf8(e2e::build_path(COREHOST_PATH)), args,
                                {"NDS_GAMECONTROLLERDB=" + e2e::utf8(folder / "gamecontrollerdb.txt")});
    }

    e2e::TempDir dir;
};

TEST_F(CorehostRun, RunsTheDemoProgramThroughItsModules) {
    const path cache = e2e::demo_live_cache();
    const size_t count = e2e::module_files(cache).size();
    ASSERT_GE(count, 2u);
    const e2e::ProcessResult result = run(&cache);
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_NE(result.output.find("modules loaded: " + std::to_string(count)), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("program result: " + e2e::hex32(e2e::expected_demo_result())),
              std::string::npos)
        << result.output;
    const size_t at = result.output.find("instructions run: ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_GT(std::stoull(result.output.substr(at + 18)), 10000u);
}

// Windows paths reach the engine as UTF-16: every file it opens must survive the way
// from the command line and the environment to the file system.
TEST_F(CorehostRun, FoldersWithNonAsciiNamesWork) {
    const path folder = dir.path() / e2e::fs::path(u8"Jogo \u00e7\u00fc \u5b57");
    prepare(folder);
    const path cache = folder / e2e::fs::path(u8"m\u00f3dulos");
    e2e::fs::copy(e2e::demo_live_cache(), cache);
    const e2e::ProcessResult result = run_in(folder, &cache);
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_NE(result.output.find("program result: " + e2e::hex32(e2e::expected_demo_result())), std::string::npos)
        << result.output;
}

TEST_F(CorehostRun, OfflineRunsNoTranslatedCode) {
    const e2e::ProcessResult result = run(nullptr);
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_NE(result.output.find("offline: hand-over checked"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("modules loaded"), std::string::npos);
}

TEST_F(CorehostRun, AChangedCodeByteInAModuleIsRefused) {
    const path cache = dir.path() / "changed";
    const std::string name = e2e::copy_with_changed_code_byte(e2e::demo_live_cache(), cache, 0x02000000);
    const e2e::ProcessResult result = run(&cache);
    EXPECT_EQ(result.exit_code, 4) << result.output;
    const size_t at = result.output.find(name + ": code differs from memory in 1 of ");
    ASSERT_NE(at, std::string::npos) << result.output;
    EXPECT_EQ(result.output.find(name + ": ", at + 1), std::string::npos) << result.output;  // one line
    EXPECT_NE(result.output.find(" functions, the first at 0x02000000", at), std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("program result"), std::string::npos);
}

TEST_F(CorehostRun, AModuleBuiltForAnotherCartridgeIsRefused) {
    const path cache = dir.path() / "mixed";
    e2e::fs::create_directories(cache);
    const std::vector<path> other = e2e::module_files(e2e::other_digest_cache());
    ASSERT_EQ(other.size(), 1u);
    const std::string bank = other[0].filename().string().substr(0, 22);
    for (const path &file : e2e::module_files(e2e::demo_live_cache()))
        if (file.filename().string().rfind(bank, 0) != 0)
            e2e::fs::copy_file(file, cache / file.filename());
    e2e::fs::copy_file(other[0], cache / other[0].filename());
    const e2e::ProcessResult result = run(&cache);
    EXPECT_EQ(result.exit_code, 4) << result.output;
    EXPECT_NE(result.output.find(other[0].filename().string() +
                                 ": cartridge digest differs from " TIDEWELL_CARTRIDGE_SHA1),
              std::string::npos)
        << result.output;
}

TEST_F(CorehostRun, CodeWithoutAModuleStopsTheRun) {
    const path cache = dir.path() / "partial";
    e2e::fs::create_directories(cache);
    for (const path &file : e2e::module_files(e2e::demo_live_cache()))
        if (file.filename().string().rfind("nds_live_arm9_02001000_", 0) != 0)
            e2e::fs::copy_file(file, cache / file.filename());
    const e2e::ProcessResult result = run(&cache);
    EXPECT_EQ(result.exit_code, 5) << result.output;
    // The first call into the Thumb bank finds no translated code.
    EXPECT_NE(result.output.find("the program stopped (no_code at 0x02001000)"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("program result"), std::string::npos);
}

TEST_F(CorehostRun, ModuleFoldersThatCannotServeAreRefused) {
    const path renamed = dir.path() / "renamed";
    const path broken = dir.path() / "broken";
    const path empty = dir.path() / "empty";
    e2e::fs::create_directories(renamed);
    e2e::fs::create_directories(broken);
    e2e::fs::create_directories(empty);
    const std::vector<path> good = e2e::module_files(e2e::demo_live_cache());
    std::string wrong_name = good[0].filename().string();
    wrong_name.replace(23, 4, "0000");  // inside the 20-digit hash
    e2e::fs::copy_file(good[0], renamed / wrong_name);
    e2e::write_file(broken / good[0].filename(), "not a module");
    const path missing = dir.path() / "missing";

    struct Case {
        const path *cache;
        int exit_code;
        std::string message;
    } cases[] = {
        {&renamed, 4, wrong_name + ": file name " + wrong_name + " does not match"},
        {&broken, 4, good[0].filename().string() + ": cannot load"},
        {&empty, 4, "no stage modules in"},
        {&missing, 3, "cannot list the stage-module folder"},
    };
    for (const Case &c : cases) {
        const e2e::ProcessResult result = run(c.cache);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << c.message << "\n" << result.output;
    }
}

// Modules that load but whose tables are broken, or files cut short, are refused with one
// line and the module exit code, never a crash.  The fixture module (bank 0x02000000)
// takes the place of the demo program's module of that bank.
TEST_F(CorehostRun, DamagedModulesAreRefusedWithTheModuleExitCode) {
    const std::vector<path> fixture = e2e::module_files(e2e::build_path(FIXTURE_MODULE_DIR));
    ASSERT_EQ(fixture.size(), 1u);
    const std::string bytes = e2e::read_file(fixture[0]);
    // The first validation record and closure range: address 0x02000000, 12 code bytes.
    std::string long_record = bytes;
    const std::string plain("\x00\x00\x00\x02\x0c\x00\x00\x00", 8);
    for (size_t at = long_record.find(plain); at != std::string::npos; at = long_record.find(plain, at + 8))
        long_record.replace(at + 4, 4, std::string("\x00\xff\xff\xff", 4));
    ASSERT_NE(long_record, bytes);
    const struct Case {
        const char *damage;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"record length", long_record, "the validation record at 0x02000000 claims 4294967040 code bytes"},
        {"cut by one byte", bytes.substr(0, bytes.size() - 1), " is cut short: "},
        {"cut in half", bytes.substr(0, bytes.size() / 2), " is cut short: "},
    };
    const std::string name = fixture[0].filename().string();
    for (const Case &c : cases) {
        const path cache = dir.path() / c.damage;
        e2e::fs::create_directories(cache);
        for (const path &file : e2e::module_files(e2e::demo_live_cache()))
            if (file.filename().string().rfind("nds_live_arm9_02000000_", 0) != 0)
                e2e::fs::copy_file(file, cache / file.filename());
        e2e::write_file(cache / name, c.bytes);
        const e2e::ProcessResult result = run(&cache);
        EXPECT_EQ(result.exit_code, 4) << c.damage << "\n" << result.output;
        const size_t at = result.output.find(c.message);
        ASSERT_NE(at, std::string::npos) << c.damage << "\n" << result.output;
        const size_t line = result.output.rfind('\n', at) + 1;
        EXPECT_EQ(result.output.compare(line, 10 + name.size() + 2, "corehost: " + name + ": "), 0)
            << c.damage << "\n" << result.output;
        EXPECT_EQ(result.output.find(c.message, at + 1), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("program result"), std::string::npos) << result.output;
    }
}

// The entry bank with two modules, one per code content: the engine runs the one whose
// code memory holds and leaves the other unused; when neither matches it refuses the run.
TEST_F(CorehostRun, OfTwoModulesOfOneBankTheOneThatMatchesMemoryRuns) {
    const std::vector<path> other = e2e::module_files(e2e::build_path(OTHER_CONTENT_DIR));
    ASSERT_EQ(other.size(), 1u);
    const std::string other_name = other[0].filename().string();
    ASSERT_EQ(other_name.rfind("nds_live_arm9_02000000_", 0), 0u);

    const path both = dir.path() / "both";
    e2e::fs::copy(e2e::demo_live_cache(), both);
    e2e::fs::copy_file(other[0], both / other_name);
    const size_t count = e2e::module_files(both).size();
    e2e::ProcessResult result = run(&both);
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_NE(result.output.find("modules loaded: " + std::to_string(count)), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("module " + other_name + ": 3 instruction slots, another code content of its bank"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("program result: " + e2e::hex32(e2e::expected_demo_result())), std::string::npos)
        << result.output;

    const path neither = dir.path() / "neither";
    const std::string changed = e2e::copy_with_changed_code_byte(e2e::demo_live_cache(), neither, 0x02000000);
    e2e::fs::copy_file(other[0], neither / other_name);
    result = run(&neither);
    EXPECT_EQ(result.exit_code, 4) << result.output;
    EXPECT_NE(result.output.find(other_name +
                                 ": code differs from memory in 1 of 1 functions, the first at 0x02000000"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find(changed + ": "), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("program result"), std::string::npos) << result.output;
}

// A module of another content whose record and closure lengths are 0 would match any
// memory and run in place of the intact module: it is refused, and the demo never runs
// on its code.
TEST_F(CorehostRun, AModuleOfAnotherContentWithEmptyTablesIsRefused) {
    const std::vector<path> other = e2e::module_files(e2e::build_path(OTHER_CONTENT_DIR));
    ASSERT_EQ(other.size(), 1u);
    const std::string other_name = other[0].filename().string();
    std::string bytes = e2e::read_file(other[0]);
    // Its one record and its closure range: address 0x02000000, 12 code bytes; the record's
    // closure_len (1) follows its two pointers.
    const std::string plain("\x00\x00\x00\x02\x0c\x00\x00\x00", 8);
    const std::string one_range("\x01\x00\x00\x00\x00\x00\x00\x00", 8);
    int records = 0;
    for (size_t at = bytes.find(plain); at != std::string::npos; at = bytes.find(plain, at + 8)) {
        bytes[at + 4] = 0;
        if (bytes.compare(at + 24, 8, one_range) == 0) {
            bytes[at + 24] = 0;
            ++records;
        }
    }
    ASSERT_EQ(records, 1);

    const path both = dir.path() / "both";
    e2e::fs::copy(e2e::demo_live_cache(), both);
    e2e::write_file(both / other_name, bytes);
    const e2e::ProcessResult result = run(&both);
    EXPECT_EQ(result.exit_code, 4) << result.output;
    EXPECT_NE(result.output.find("corehost: " + other_name + ": module "), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find(" is damaged: the validation record at 0x02000000 has length 0"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("program result"), std::string::npos) << result.output;
}

}  // namespace
