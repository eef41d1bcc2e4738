// The stand-in engine's command line and hand-over checks, run in process: what it
// accepts, and the message and exit code of everything it refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>

#include "corehost.h"
#include "support/environment.h"
#include "support/files.h"

namespace {

using e2e::fs::path;

// What one in-process run produced: the exit code and everything written to each stream.
struct Outcome {
    int code;
    std::string out, err;
};

// The table tests change the fixture's files from their cases, so its helpers are public.
class CorehostCli : public ::testing::Test {
public:
    // Each test starts from a valid hand-over: a firmware folder, a configuration holding the
    // cartridge digest, and a controller database named in the environment; the image is the built
    // demo cartridge.
    void SetUp() override {
        e2e::fs::create_directories(bios());
        // Adjacent string literals splice the digest macro into the TOML text.
        write_config("[game]\nsha1 = \"" TIDEWELL_CARTRIDGE_SHA1 "\"\n\n[display]\nwindow_scale = 2\n");
        e2e::write_file(controller_db(), "# controller mappings\n");
        e2e::set_env("NDS_GAMECONTROLLERDB", e2e::utf8(controller_db()));
    }
    // The environment is shared by the whole process, so the variable is cleared to keep one
    // test's database out of the next.
    void TearDown() override { e2e::unset_env("NDS_GAMECONTROLLERDB"); }

    path bios() const { return dir.path() / "app" / "bios"; }
    path config() const { return dir.path() / "run.toml"; }
    path controller_db() const { return dir.path() / "gamecontrollerdb.txt"; }
    path rom() const { return e2e::build_path(TIDEWELL_DEMO_CARTRIDGE); }
    void write_config(const std::string &text) { e2e::write_file(config(), text); }

    // The arguments exactly as the launcher composes them, offline or online.
    std::vector<std::string> launcher_args(bool online) const {
        // Index 0 is the firmware folder, 3 the port value and 5 the image path, and the cases
        // below edit those slots by index.
        std::vector<std::string> args = {
            e2e::utf8(bios()), "--interactive", "--port", "19888", "--rom", e2e::utf8(rom()),
            "--config", e2e::utf8(config()), "--startup-mode", "automatic", "--freebios",
            "--generated-firmware", "--boot", "direct", "--save-path", e2e::utf8(dir.path() / "crh-play.sav")};
        if (online) {
            const std::vector<std::string> more = {
                "--network", "on", "--wfc", "on", "--wfc-provider", "wiimmfi", "--player-name", "Ana Lucia",
                "--firmware-state-path", e2e::utf8(dir.path() / "crh.fwstate"), "--live-overlay-enable",
                "--live-overlay-auto", "--live-overlay-activation-delay-ms", "15000", "--live-overlay-auto-delay-ms",
                "15000", "--live-overlay-auto-cooldown-ms", "20000", "--live-overlay-cache",
                e2e::utf8(dir.path() / "live-cache")};
            args.insert(args.end(), more.begin(), more.end());
        }
        return args;
    }

    // Runs the engine in process with string streams, so no child process is started and nothing
    // reaches the console.
    static Outcome run(const std::vector<std::string> &args) {
        std::ostringstream out, err;
        const int code = corehost::run_corehost(args, out, err);
        return {code, out.str(), err.str()};
    }

    // Every path the fixture builds lies under this folder.
    e2e::TempDir dir;
};

// The launcher's offline line must pass every hand-over check and stop before any translated code
// runs.
TEST_F(CorehostCli, OfflineLauncherLineChecksTheHandOverAndEndsCleanly) {
    const Outcome result = run(launcher_args(false));
    EXPECT_EQ(result.code, corehost::kExitClean) << result.err;
    EXPECT_NE(result.out.find("cartridge digest: " TIDEWELL_CARTRIDGE_SHA1), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("offline: hand-over checked, no translated code run"), std::string::npos);
    // Offline, the program never runs, so no result line may appear.
    EXPECT_EQ(result.out.find("program result"), std::string::npos);
    EXPECT_EQ(result.err, "");
}

// The empty module folder gets through the hand-over and the module load, and fails only because
// it is empty, with kExitModules.
TEST_F(CorehostCli, OnlineLauncherLineIsAcceptedAndNeedsModules) {
    e2e::fs::create_directories(dir.path() / "live-cache");
    const Outcome result = run(launcher_args(true));
    EXPECT_EQ(result.code, corehost::kExitModules);
    EXPECT_NE(result.err.find("no stage modules in"), std::string::npos) << result.err;
}

TEST_F(CorehostCli, ValuesAreTakenAsTheyStandUnlessTheyAreOptions) {
    std::vector<std::string> args = launcher_args(false);
    // A value that starts with "--" but is no known option is taken as the player name.
    args.insert(args.end(), {"--player-name", "--x \"quoted\" \\ name"});
    const Outcome result = run(args);
    EXPECT_EQ(result.code, corehost::kExitClean) << result.err;
}

// One refused command line: how the valid line is changed, and a part of the expected message.
struct UsageCase {
    const char *what;
    std::function<void(std::vector<std::string> &)> change;
    const char *message;
};

// Removes the first occurrence of option together with its values, and does nothing if the option
// is absent.
void erase_option(std::vector<std::string> &args, const std::string &option, size_t values) {
    for (size_t i = 0; i < args.size(); ++i)
        if (args[i] == option) {
            args.erase(args.begin() + i, args.begin() + i + 1 + values);
            return;
        }
}

TEST_F(CorehostCli, UsageErrorsExitWithTwoAndAMessage) {
    // Each case changes a valid offline line in one way; the message only needs to be a substring
    // of err, and out must stay empty because parsing comes before any report.
    const UsageCase cases[] = {
        {"unknown option", [](auto &a) { a.push_back("--turbo"); }, "unknown option --turbo"},
        {"value missing at the end", [](auto &a) { a.pop_back(); }, "--save-path needs a value"},
        {"option in place of a value",
         [](auto &a) { a.insert(a.begin() + 5, "--rom"); }, "--rom needs a value"},
        {"port not a number", [](auto &a) { a[3] = "19x88"; }, "--port needs a decimal number"},
        {"network neither on nor off", [](auto &a) { a.insert(a.end(), {"--network", "maybe"}); },
         "--network needs on or off"},
        {"empty value", [](auto &a) { a.insert(a.end(), {"--boot", ""}); }, "--boot needs a value that is not empty"},
        {"second firmware folder", [](auto &a) { a.push_back("extra"); }, "unexpected argument \"extra\""},
        {"no firmware folder", [](auto &a) { a.erase(a.begin()); }, "the firmware folder is missing"},
        {"no image", [](auto &a) { erase_option(a, "--rom", 1); }, "--rom is missing"},
        {"no configuration", [](auto &a) { erase_option(a, "--config", 1); }, "--config is missing"},
        {"modules enabled without a folder", [](auto &a) { a.push_back("--live-overlay-enable"); },
         "--live-overlay-enable needs --live-overlay-cache"},
        {"module folder without enabling", [](auto &a) { a.insert(a.end(), {"--live-overlay-cache", "x"}); },
         "--live-overlay-cache needs --live-overlay-enable"},
    };
    for (const UsageCase &c : cases) {
        std::vector<std::string> args = launcher_args(false);
        // args is rebuilt for each case, so no change leaks into the next one.
        c.change(args);
        const Outcome result = run(args);
        EXPECT_EQ(result.code, corehost::kExitUsage) << c.what;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.what << ": " << result.err;
        // Every usage error also prints the usage line.
        EXPECT_NE(result.err.find("usage: corehost"), std::string::npos) << c.what;
        EXPECT_EQ(result.out, "") << c.what;
    }
}

// A small image whose header places an ARM9 program; the fields are little-endian words.
std::string image_with_header(uint32_t rom_offset, uint32_t entry, uint32_t load, uint32_t size, size_t total) {
    // Only the four ARM9 fields at 0x20 to 0x2F are set and everything else is zero; total sets
    // the image size.
    std::string image(total, '\0');
    const uint32_t fields[] = {rom_offset, entry, load, size};
    for (int f = 0; f < 4; ++f)
        for (int b = 0; b < 4; ++b)
            image[0x20 + 4 * f + b] = char((fields[f] >> (8 * b)) & 0xFF);
    return image;
}

struct HandoverCase {
    const char *what;
    // change also receives the fixture, so a case can rewrite its files and environment.
    std::function<void(CorehostCli &, std::vector<std::string> &)> change;
    const char *message;
};

TEST_F(CorehostCli, HandOverProblemsExitWithThreeAndAMessage) {
    // Writes the bytes to a file and points the image argument, index 5, at it.
    auto use_image = [](CorehostCli &t, std::vector<std::string> &a, const std::string &bytes) {
        const path image = t.dir.path() / "image.nds";
        e2e::write_file(image, bytes);
        a[5] = e2e::utf8(image);
    };
    // The image cases follow the order of read_arm9_program's checks; for example, load 0x023FFF00
    // with size 0x200 ends at 0x02400100, past main RAM's end at 0x02400000, and size 0 fails the
    // image check.
    const HandoverCase cases[] = {
        {"firmware folder missing", [](auto &t, auto &a) { a[0] = e2e::utf8(t.dir.path() / "nothing"); },
         "the firmware folder"},
        {"configuration missing", [](auto &t, auto &) { e2e::fs::remove(t.config()); },
         "cannot read the engine configuration"},
        {"configuration not TOML", [](auto &t, auto &) { t.write_config("[game\nsha1 = 1\n"); }, "is not valid TOML"},
        {"no digest", [](auto &t, auto &) { t.write_config("[game]\nname = \"x\"\n"); }, "has no [game] sha1 string"},
        {"digest of another kind", [](auto &t, auto &) { t.write_config("[game]\nsha1 = 12\n"); },
         "has no [game] sha1 string"},
        {"digest in capitals",
         [](auto &t, auto &) { t.write_config("[game]\nsha1 = \"DA39A3EE5E6B4B0D3255BFEF95601890AFD80709\"\n"); },
         "is not 40 lowercase hexadecimal digits"},
        {"controller database not named", [](auto &, auto &) { e2e::unset_env("NDS_GAMECONTROLLERDB"); },
         "NDS_GAMECONTROLLERDB is not set"},
        {"controller database missing",
         [](auto &t, auto &) { e2e::set_env("NDS_GAMECONTROLLERDB", e2e::utf8(t.dir.path() / "none.txt")); },
         "cannot read the controller database"},
        {"controller database is a folder",
         [](auto &t, auto &) { e2e::set_env("NDS_GAMECONTROLLERDB", e2e::utf8(t.bios())); }, "names a folder"},
        {"image missing", [](auto &t, auto &a) { a[5] = e2e::utf8(t.dir.path() / "none.nds"); },
         "cannot read the cartridge image"},
        {"image without a header", [&](auto &t, auto &a) { use_image(t, a, std::string(0x100, '\0')); },
         "too small for a header"},
        {"program beyond the image",
         [&](auto &t, auto &a) { use_image(t, a, image_with_header(0x400, 0x02000000, 0x02000000, 0x1000, 0x800)); },
         "does not lie inside the cartridge image"},
        {"offset and size that wrap",
         [&](auto &t, auto &a) {
             // Here offset + size wraps a 32-bit sum to 0x100, which lies inside the image; the
             // 64-bit check still refuses it.
             use_image(t, a, image_with_header(0xFFFFFF00, 0x02000000, 0x02000000, 0x200, 0x800));
         },
         "does not lie inside the cartridge image"},
        {"program outside main RAM",
         [&](auto &t, auto &a) { use_image(t, a, image_with_header(0x400, 0x03000000, 0x03000000, 0x100, 0x800)); },
         "does not fit into main RAM"},
        {"program running past main RAM",
         [&](auto &t, auto &a) { use_image(t, a, image_with_header(0x200, 0x023FFF00, 0x023FFF00, 0x200, 0x800)); },
         "does not fit into main RAM"},
        {"entry outside the program",
         [&](auto &t, auto &a) { use_image(t, a, image_with_header(0x400, 0x02000100, 0x02000000, 0x100, 0x800)); },
         "lies outside the program"},
        {"empty program",
         [&](auto &t, auto &a) { use_image(t, a, image_with_header(0x400, 0x02000000, 0x02000000, 0, 0x800)); },
         "does not lie inside the cartridge image"},
    };
    for (const HandoverCase &c : cases) {
        // SetUp runs again for each case, rewriting the configuration, the database and its
        // variable that an earlier case may have changed.
        SetUp();
        std::vector<std::string> args = launcher_args(false);
        c.change(*this, args);
        const Outcome result = run(args);
        // Every case gets past parsing, so only the hand-over code is acceptable.
        EXPECT_EQ(result.code, corehost::kExitHandover) << c.what << ": " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.what << ": " << result.err;
    }
}

TEST_F(CorehostCli, ASmallImageWithAPlausibleHeaderIsAccepted) {
    const path image = dir.path() / "image.nds";
    // Entry 0x02000011 is a Thumb entry at 0x02000010, inside the 0x100 bytes loaded at
    // 0x02000000, so the reported size is 256.
    e2e::write_file(image, image_with_header(0x400, 0x02000011, 0x02000000, 0x100, 0x800));
    std::vector<std::string> args = launcher_args(false);
    args[5] = e2e::utf8(image);
    const Outcome result = run(args);
    EXPECT_EQ(result.code, corehost::kExitClean) << result.err;
    // The entry is printed with its Thumb bit, as it was read from the header.
    EXPECT_NE(result.out.find("ARM9 program: 256 bytes at 0x02000000, entry 0x02000011"), std::string::npos)
        << result.out;
}

}  // namespace
