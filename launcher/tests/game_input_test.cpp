// Tidewell.exe with real mouse and keyboard input while the game runs: the launcher waits for the
// engine without reacting, and what the player did meanwhile must not start the game again, close
// the launcher or answer a box afterwards. The stand-in engine runs until the test has given its
// input, a second at least. Runs alone: its real input goes to whatever window is in front.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "launcher_process.h"
#include "paths.h"
#include "settings.h"
#include "support/temp_install.h"
#include "support/test_files.h"

namespace {

using namespace std::chrono_literals;

constexpr int kIdPlay = 102;
constexpr int kIdHelp = 105;
const wchar_t kStoppedUnexpectedly[] =
    L"The game stopped unexpectedly.\n\nYour progress is saved automatically. If this keeps happening, use the "
    L"\"Open log\" button on the main window and include the log when asking for help.";
const wchar_t kNoUserGuide[] = L"The user guide could not be found.";

POINT centre_of(HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Left clicks at a point of the screen, as the mouse makes them; two make a double-click.
void click_at(POINT at, int clicks = 1) {
    SetCursorPos(at.x, at.y);
    std::vector<INPUT> in(2 * clicks);
    for (std::size_t i = 0; i < in.size(); ++i) {
        in[i].type = INPUT_MOUSE;
        in[i].mi.dwFlags = i % 2 ? MOUSEEVENTF_LEFTUP : MOUSEEVENTF_LEFTDOWN;
    }
    SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}

void press(WORD vk) {
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_KEYBOARD;
    in[0].ki.wVk = in[1].ki.wVk = vk;
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, in, sizeof(INPUT));
}

// The point of a window's close box, as the window itself answers while it reacts; (-1, -1) when
// none is found.
POINT close_box_of(HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    for (int y = r.top; y < r.top + 40; ++y)
        for (int x = r.right - 1; x > r.right - 80; x -= 2) {
            DWORD_PTR hit = HTNOWHERE;
            SendMessageTimeoutW(window, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_ABORTIFHUNG, 5000, &hit);
            if (hit == HTCLOSE) return {x, y};
        }
    return {-1, -1};
}

// What the player does to the main window: starting the game, and while it runs.
enum class Input { Click, DoubleClick, Space, CloseBox };

class GameInput : public TempInstall {
protected:
    // The program in this installation with a verified cartridge; the stand-in engine runs while
    // the hold file exists, and a second at least.
    void SetUp() override {
        TempInstall::SetUp();
        if (!build_accepts_demo_cartridge()) GTEST_SKIP() << "the build's cartridge digest is not the demo image's";
        ASSERT_TRUE(CopyFileW(u2w(TIDEWELL_EXE).c_str(), install_path("Tidewell.exe").c_str(), FALSE));
        CreateDirectoryW(install_path("app").c_str(), nullptr);
        ASSERT_TRUE(CopyFileW(u2w(TIDEWELL_FAKE_ENGINE).c_str(), install_path("app/corehost.exe").c_str(), FALSE));
        g_settings.rom_path = w2u(demo_cartridge_path());
        save_settings();
        SetEnvironmentVariableW(L"TIDEWELL_FAKE_ENGINE_HOLD", hold_file().c_str());
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"TIDEWELL_FAKE_ENGINE_HOLD", nullptr);
        SetEnvironmentVariableW(L"TIDEWELL_FAKE_ENGINE_EXIT", nullptr);
    }

    static std::wstring hold_file() { return install_path("hold"); }
    static std::wstring engine_record() { return install_path("app/engine-record.txt"); }

    // How many lines of launcher.log begin with the text; a line still being written counts.
    static int logged(const std::string& start) {
        const std::string log = read_user_file("launcher.log");
        int count = 0;
        for (std::size_t at = log.find("\n" + start); at != std::string::npos; at = log.find("\n" + start, at + 1))
            ++count;
        return count;
    }

    // Clicks go to Play or the close box; Space to Play, which has the focus after a click.
    static void give(POINT play, POINT close_box, Input input) {
        switch (input) {
        case Input::Click: click_at(play); break;
        case Input::DoubleClick: click_at(play, 2); break;
        case Input::Space: press(VK_SPACE); break;
        case Input::CloseBox: click_at(close_box); break;
        }
    }

    // The message box the launcher shows next, with its text; answered with a click on OK.
    static std::wstring answer_box(const e2e::LauncherProcess& tidewell) {
        HWND box = tidewell.wait_for_window(L"#32770", 60s);
        if (!box) return L"(no box)";
        const std::wstring text = e2e::message_box_text(box);
        click_at(centre_of(GetDlgItem(box, IDOK)));
        EXPECT_TRUE(e2e::wait_until([box] { return !IsWindow(box); }, 30s)) << "the box stayed";
        return text;
    }

    // Waits until count games of this run have ended and answers the box of an abnormal end; false
    // when they do not end within two minutes or the launcher ends first.
    static bool games_ended(const e2e::LauncherProcess& tidewell, int count, DWORD exit_code) {
        const auto ended = [count] { return logged("game exited") >= count; };
        e2e::wait_until([&] { return ended() || tidewell.wait_for_exit(0s) != -1; }, 120s);
        if (!ended()) return false;
        if (exit_code != 0) {
            EXPECT_EQ(answer_box(tidewell), kStoppedUnexpectedly);
        }
        return true;
    }
};

// One click or one double-click on Play starts the game once, whatever the player clicks or types
// while it runs; the first click after its end starts it again.
TEST_F(GameInput, InputWhileTheGameRunsIsDroppedAndTheNextClickPlaysAgain) {
    struct Case {
        const char* what;
        DWORD exit_code;
        std::vector<Input> start, while_running;
    };
    const Case cases[] = {
        {"a double-click", 0, {Input::DoubleClick}, {}},
        {"a click, then a click and Space while the game runs", 0, {Input::Click}, {Input::Click, Input::Space}},
        {"a click, then a click on the close box while the game runs", 0, {Input::Click}, {Input::CloseBox}},
        // Space would answer the abnormal-end box before the player has seen it.
        {"a double-click and Space on a game that fails", 3, {Input::DoubleClick}, {Input::Space}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetEnvironmentVariableW(L"TIDEWELL_FAKE_ENGINE_EXIT", std::to_wstring(c.exit_code).c_str());
        remove_path(engine_record());
        write_bytes(hold_file(), "");
        e2e::LauncherProcess tidewell(install_path("Tidewell.exe"));
        HWND main = tidewell.wait_for_window(L"CRHMainWnd", 60s);
        ASSERT_NE(main, nullptr) << "no main window";
        HWND play = GetDlgItem(main, kIdPlay);
        ASSERT_TRUE(IsWindowEnabled(play));
        const POINT at = centre_of(play);
        ASSERT_EQ(WindowFromPoint(at), play) << "another window covers Play";
        const POINT close_box = close_box_of(main);
        ASSERT_NE(close_box.x, -1) << "no close box";

        for (Input input : c.start) give(at, close_box, input);
        ASSERT_TRUE(e2e::wait_until([] { return exists(engine_record()); }, 60s)) << "the engine did not start";
        for (Input input : c.while_running) give(at, close_box, input);
        remove_path(hold_file());
        ASSERT_TRUE(games_ended(tidewell, 1, c.exit_code)) << read_user_file("launcher.log");

        click_at(at);
        ASSERT_TRUE(games_ended(tidewell, 2, c.exit_code)) << read_user_file("launcher.log");
        // Help is handled only after every click before it: its box closes the count.
        click_at(centre_of(GetDlgItem(main, kIdHelp)));
        EXPECT_EQ(answer_box(tidewell), kNoUserGuide);
        EXPECT_EQ(logged("launch: "), 2) << read_user_file("launcher.log");

        PostMessageW(main, WM_CLOSE, 0, 0);
        EXPECT_EQ(tidewell.wait_for_exit(30s), 0);
    }
}

}  // namespace
