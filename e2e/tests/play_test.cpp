// The whole road under Wine with the real programs: a portable installation laid out by
// the build, the demo cartridge stored in settings.json, Tidewell.exe started from
// outside, Play posted to its main window, the stand-in engine started by the launcher,
// the stage modules loaded and the demo program run through its translated code.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "support/demo_cartridge.h"
#include "support/launcher_process.h"

namespace {

using e2e::fs::path;
using namespace std::chrono_literals;

constexpr int kIdStatus = 101;
constexpr int kIdPlay = 102;
const wchar_t kVerifiedText[] = L"ROM verified \u2014 ready to play.";
const wchar_t kAbnormalEndText[] =
    L"The game stopped unexpectedly.\n\nYour progress is saved automatically. If this keeps happening, use the "
    L"\"Open log\" button on the main window and include the log when asking for help.";
// How launcher.log ends after a game: the game's end, then the orderly exit that saves
// the settings and writes the banner.
std::vector<std::string> expected_log_end(const std::string &game_end) {
    return {game_end, "settings saved", "===== Tidewell exiting ====="};
}

// The launcher's log line with the engine's command line.
std::string launch_line(const std::vector<std::string> &log) {
    for (const std::string &line : log) {
        if (line.rfind("launch: ", 0) == 0)
            return line;
    }
    return "";
}

std::vector<std::string> last_lines(const std::vector<std::string> &lines, size_t count) {
    return std::vector<std::string>(lines.end() - std::min(count, lines.size()), lines.end());
}

std::string json_string(const std::string &text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

// What one game start left behind.
struct Game {
    std::wstring status;           // the main window's status line before Play
    std::wstring box;              // the text of a message box after the game, if one came
    int launcher_exit = -1;
    std::vector<std::string> log;  // launcher.log, by line
    std::string game_log;
};

class Play : public ::testing::Test {
protected:
    void SetUp() override {
        e2e::fs::copy(e2e::build_path(E2E_INSTALL_DIR), root(), e2e::fs::copy_options::recursive);
        e2e::write_file(root() / "portable.txt", "");
    }

    path root() const { return dir.path() / "Tidewell"; }
    path user(const char *name) const { return root() / "data-user" / name; }
    path live_cache() const { return root() / "app" / "live-cache"; }

    void store_settings(bool online) {
        e2e::write_file(user("settings.json"),
                        "{\n  \"version\": 1,\n  \"rom_path\": " + json_string(e2e::utf8(e2e::demo_cartridge())) +
                            ",\n  \"online_mode\": " + (online ? "true" : "false") +
                            ",\n  \"player_name\": \"E2E Racer\"\n}\n");
    }

    std::string launcher_log() const {
        std::error_code error;
        return e2e::fs::exists(user("launcher.log"), error) ? e2e::read_file(user("launcher.log")) : "";
    }

    // Starts Tidewell, presses Play, answers the message box that an abnormal end brings,
    // closes the main window and collects what the launcher and the engine wrote.
    Game play(bool abnormal_end) {
        Game game;
        e2e::LauncherProcess tidewell(root() / "Tidewell.exe");
        HWND main = tidewell.wait_for_window(L"CRHMainWnd", 60s);
        EXPECT_NE(main, nullptr) << "the main window did not appear";
        if (main == nullptr)
            return game;
        game.status = e2e::item_text(main, kIdStatus);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(main, kIdPlay)));
        // Posted, not sent: the launcher's thread stays in Play until the engine ends.
        PostMessageW(main, WM_COMMAND, MAKEWPARAM(kIdPlay, 0), 0);
        const bool ended = e2e::wait_until(
            [this] { return launcher_log().find("game exited") != std::string::npos; }, 120s);
        EXPECT_TRUE(ended) << "the game did not end:\n" << launcher_log();
        // After a clean end a box would come at once; after an abnormal end it must come.
        if (HWND box = tidewell.wait_for_window(L"#32770", abnormal_end ? 60s : 1s)) {
            game.box = e2e::message_box_text(box);
            EXPECT_EQ(e2e::window_text(box), L"Tidewell");
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            EXPECT_TRUE(e2e::wait_until([box] { return !IsWindow(box); }, 10s));
        }
        PostMessageW(main, WM_CLOSE, 0, 0);
        game.launcher_exit = tidewell.wait_for_exit(30s);
        game.log = lines_of(launcher_log());
        game.game_log = e2e::read_file(user("game.log"));
        return game;
    }

    e2e::TempDir dir;
};

TEST_F(Play, OnlineRunsTheDemoProgramThroughTheStageModules) {
    store_settings(true);
    const Game game = play(false);
    EXPECT_EQ(game.status, kVerifiedText);
    EXPECT_EQ(game.box, L"") << "no message box after a clean end";
    EXPECT_EQ(game.launcher_exit, 0);
    EXPECT_EQ(last_lines(game.log, 3), expected_log_end("game exited cleanly"));

    const std::string launch = launch_line(game.log);
    EXPECT_NE(launch.find("--live-overlay-cache"), std::string::npos) << launch;

    // The installation's sample data reached the engine: both mods of the index in run.toml
    // (which the engine parsed), the installed controller database as the merged one.
    const std::string run_toml = e2e::read_file(user("run.toml"));
    EXPECT_NE(run_toml.find("# ---- mod: Clear HUD (clear-hud) v1.0 ----"), std::string::npos) << run_toml;
    EXPECT_NE(run_toml.find("# ---- mod: Metric Speedometer (metric-speedometer) v0.2 ----"), std::string::npos);
    EXPECT_EQ(e2e::read_file(user("gamecontrollerdb.txt")), e2e::read_file(root() / "data" / "gamecontrollerdb.txt"));
    for (const std::string &line : game.log)
        EXPECT_EQ(line.find("modindex.json"), std::string::npos) << line;

    const size_t modules = e2e::module_files(live_cache()).size();
    EXPECT_NE(game.game_log.find("modules loaded: " + std::to_string(modules)), std::string::npos) << game.game_log;
    EXPECT_NE(game.game_log.find("cartridge digest: " TIDEWELL_CARTRIDGE_SHA1), std::string::npos);
    EXPECT_NE(game.game_log.find("program result: " + e2e::hex32(e2e::expected_demo_result())), std::string::npos)
        << game.game_log;
}

TEST_F(Play, OfflineHandsOverWithoutStageModules) {
    store_settings(false);
    const Game game = play(false);
    EXPECT_EQ(game.status, kVerifiedText);
    EXPECT_EQ(game.box, L"");
    EXPECT_EQ(last_lines(game.log, 3), expected_log_end("game exited cleanly"));
    const std::string launch = launch_line(game.log);
    EXPECT_NE(launch.find("--save-path"), std::string::npos) << launch;
    EXPECT_EQ(launch.find("--live-overlay"), std::string::npos) << launch;
    EXPECT_NE(game.game_log.find("offline: hand-over checked, no translated code run"), std::string::npos)
        << game.game_log;
    EXPECT_EQ(game.game_log.find("program result"), std::string::npos);
}

// A module the engine refuses ends the game with an error: the launcher logs the code
// and shows the abnormal-end box, and still exits in order when closed.
void expect_abnormal_end(const Game &game, const std::string &engine_message) {
    EXPECT_EQ(game.box, kAbnormalEndText);
    EXPECT_EQ(game.launcher_exit, 0);
    EXPECT_EQ(last_lines(game.log, 3), expected_log_end("game exited with code 4"));
    EXPECT_NE(game.game_log.find(engine_message), std::string::npos) << game.game_log;
    EXPECT_EQ(game.game_log.find("program result"), std::string::npos);
}

TEST_F(Play, AChangedModuleByteEndsTheGameAbnormally) {
    store_settings(true);
    const path original = dir.path() / "original-cache";
    e2e::fs::rename(live_cache(), original);
    const std::string name = e2e::copy_with_changed_code_byte(original, live_cache(), 0x02000000);
    const Game game = play(true);
    expect_abnormal_end(game, name + ": ");
    EXPECT_NE(game.game_log.find(name + ": code differs from memory in 1 of "), std::string::npos)
        << game.game_log;
}

TEST_F(Play, AModuleBuiltForAnotherCartridgeEndsTheGameAbnormally) {
    store_settings(true);
    const std::vector<path> other = e2e::module_files(e2e::other_digest_cache());
    ASSERT_EQ(other.size(), 1u);
    const std::string bank = other[0].filename().string().substr(0, 22);
    for (const path &file : e2e::module_files(live_cache()))
        if (file.filename().string().rfind(bank, 0) == 0)
            e2e::fs::remove(file);
    e2e::fs::copy_file(other[0], live_cache() / other[0].filename());
    expect_abnormal_end(play(true), other[0].filename().string() + ": cartridge digest differs");
}

}  // namespace
