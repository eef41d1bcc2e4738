// The main window as the player meets it: its controls, title, commands, the check of a stored
// image while it is created and the Change ROM command.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "main_window.h"
#include "paths.h"
#include "rom_check.h"
#include "settings.h"
#include "support/launcher_windows.h"
#include "support/test_files.h"
#include "support/ui_capture.h"

namespace {

// 64 << 20 = 67108864 bytes. Zero-filled files of this size pass the size check and fail the
// digest, while one byte or 512 bytes less fails the size check.
constexpr std::int64_t kRomSize = 64ll << 20;

// Status-line texts for no image, a failed check and a verified image.
const wchar_t kNoRomText[] =
    L"No ROM selected yet. Click \"Change ROM\" to choose your legally dumped copy of Comet Rally Heroes.";
const wchar_t kProblemText[] = L"ROM problem detected \u2014 click \"Change ROM\" to pick a valid dump.";
const wchar_t kVerifiedText[] = L"ROM verified \u2014 ready to play.";

// The 64-character buffer truncates longer class names; it is large enough for the names compared
// here.
std::wstring class_of(HWND w) {
    wchar_t name[64] = {};
    GetClassNameW(w, name, 64);
    return name;
}

// The verification window of this test (other programs may show theirs at the same time).
HWND verification_window() {
    // Static-class windows are filtered by their caption, so a window with another caption is not
    // taken for the verification window.
    for (HWND w : LauncherWindows::windows_of_class(L"Static"))
        if (LauncherWindows::text_of(w) == L"Verifying ROM...") return w;
    return nullptr;
}

// What a posted message sees while Change ROM is hashing (its probe runs from the progress pump).
struct DuringCheck {
    bool seen = false;
    bool main_enabled = true;
    bool context_set = false;
    std::wstring verify_class, label_text, bar_class;
    RECT verify_rect{};
    HFONT verify_font = nullptr, label_font = nullptr, bar_font = nullptr;
    HWND verify_owner = nullptr;
    DWORD verify_style = 0;
};
// Globals, because a window procedure has no way to receive the test's locals; SetUp resets the
// snapshot for each test.
DuringCheck g_during;
// Set by open() so the probe knows which main window's enabled state to record.
HWND g_main_under_test = nullptr;

LRESULT CALLBACK probe_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    // WM_APP is posted before Change ROM is clicked, so it can only be dispatched by a message
    // loop running inside the verification; seen = true proves one ran.
    if (msg == WM_APP) {
        g_during.seen = true;
        g_during.main_enabled = IsWindowEnabled(g_main_under_test);
        // g_progress_ctx is expected to be non-null only while a check is in progress; afterwards
        // the test expects null.
        g_during.context_set = g_progress_ctx != nullptr;
        HWND verify = verification_window();
        if (verify) {
            g_during.verify_class = class_of(verify);
            g_during.verify_owner = GetWindow(verify, GW_OWNER);
            g_during.verify_style = static_cast<DWORD>(GetWindowLongPtrW(verify, GWL_STYLE));
            GetWindowRect(verify, &g_during.verify_rect);
            // Control 400 is the progress label and 401 the progress bar.
            g_during.label_text = LauncherWindows::item_text(verify, 400);
            g_during.bar_class = class_of(GetDlgItem(verify, 401));
            g_during.verify_font = reinterpret_cast<HFONT>(SendMessageW(verify, WM_GETFONT, 0, 0));
            g_during.label_font = reinterpret_cast<HFONT>(SendDlgItemMessageW(verify, 400, WM_GETFONT, 0, 0));
            g_during.bar_font = reinterpret_cast<HFONT>(SendDlgItemMessageW(verify, 401, WM_GETFONT, 0, 0));
            // The bar first, then the label (its text has already moved on to the progress).
            LauncherWindows::expect_controls(verify, {
                {PROGRESS_CLASSW, 401, L"", 20, 35, 320, 20, 0, 0},
                {L"Static", 400, nullptr, 20, 10, 320, 20, 0, 0},
            });
        }
    }
    // Every message, WM_APP included, still goes through default handling.
    return DefWindowProcW(w, msg, wp, lp);
}

class MainWindow : public LauncherWindows {
protected:
    // The ROM status and digest are globals that outlive a test, so each test starts from "not
    // selected".
    void SetUp() override {
        LauncherWindows::SetUp();
        g_rom_status = RomNotSelected;
        g_rom_sha1.clear();
        g_during = DuringCheck{};
    }
    void TearDown() override {
        // Pumping after the destroy lets pending messages for the closed window run before the
        // base fixture tears down.
        if (main) DestroyWindow(main);
        pump();
        LauncherWindows::TearDown();
    }

    void open() {
        main = create_main_window(GetModuleHandleW(nullptr));
        ASSERT_NE(main, nullptr);
        g_main_under_test = main;
    }
    bool play_enabled() { return IsWindowEnabled(GetDlgItem(main, kIdPlay)); }
    std::wstring label() { return item_text(main, kIdRomLabel); }
    std::wstring status() { return item_text(main, kIdStatus); }
    // A line must match exactly; partial matches do not count.
    static bool logged(const std::string& line) {
        const auto lines = log_lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    HWND main = nullptr;
    // Records message boxes and file dialogs; paths queued in file_choices answer the dialogs, and
    // with none queued the dialog is treated as cancelled, as the cancel test relies on.
    UiCapture ui;
};

TEST_F(MainWindow, HasTheTitleStyleSizeAndSevenControlsOfItsTable) {
    open();
    EXPECT_EQ(text_of(main), L"Tidewell 0.3.1");
    EXPECT_EQ(class_of(main), L"CRHMainWnd");
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(main, GWL_STYLE));
    // Caption, system menu and minimize box are required, while a thick frame and maximize box
    // must be absent, so the window cannot be resized.
    EXPECT_EQ(style & (WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_THICKFRAME | WS_MAXIMIZEBOX),
              static_cast<DWORD>(WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX));
    RECT outer;
    GetWindowRect(main, &outer);
    EXPECT_EQ(outer.right - outer.left, 740);
    EXPECT_EQ(outer.bottom - outer.top, 500);

    // The status line clips its siblings so that it cannot paint over "Open log".
    expect_controls(main, {
        {L"Static", 100, L"ROM: (none selected)", 20, 20, 700, 24, 0, 0},
        {L"Button", 102, L"Play Comet Rally Heroes", 240, 200, 240, 44, BS_DEFPUSHBUTTON, 0},
        {L"Button", 103, L"Change ROM...", 300, 260, 120, 28, BS_PUSHBUTTON, 0},
        {L"Button", 104, L"Settings", 300, 300, 120, 28, BS_PUSHBUTTON, 0},
        {L"Button", 105, L"Help", 300, 340, 120, 28, BS_PUSHBUTTON, 0},
        {L"Button", 106, L"Open log", 620, 400, 90, 24, BS_PUSHBUTTON, 0},
        {L"Static", 101, kNoRomText, 20, 420, 700, 24, WS_CLIPSIBLINGS, 0},
    });
    // Every child control must use the shared g_font.
    for (HWND c = GetWindow(main, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(c, WM_GETFONT, 0, 0)), g_font) << GetDlgCtrlID(c);
    // The globals that refresh_status uses must point at the label (100), Play (102) and status
    // (101) controls.
    EXPECT_EQ(g_rom_label, GetDlgItem(main, 100));
    EXPECT_EQ(g_play, GetDlgItem(main, 102));
    EXPECT_EQ(g_status, GetDlgItem(main, 101));
    EXPECT_FALSE(play_enabled());
}

TEST_F(MainWindow, CommandsOutsideItsButtonsAreIgnored) {
    open();
    // IDs that are not one of the five command buttons, including the label and status IDs and
    // 0xffff, must change nothing and open nothing.
    for (const int id : {0, 100, 101, 107, 200, 401, 0xffff}) click(main, id);
    pump();
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_TRUE(ui.file_dialogs.empty());
    EXPECT_TRUE(windows_of_class(L"CRHSettingsWnd").empty());
    EXPECT_EQ(label(), L"ROM: (none selected)");
    EXPECT_EQ(status(), kNoRomText);
    EXPECT_TRUE(IsWindow(main));
}

// When no user guide is found, Help shows an information box instead.
TEST_F(MainWindow, HelpWithoutTheUserGuideSaysSo) {
    open();
    click(main, kIdHelp);
    EXPECT_EQ(ui.boxes, one_box(main, L"The user guide could not be found.", L"Tidewell",
                                MB_ICONINFORMATION));
}

TEST_F(MainWindow, PlayWithoutAVerifiedImageAsksForOne) {
    open();
    click(main, kIdPlay);
    EXPECT_EQ(ui.boxes, one_box(main, L"Please select a valid Comet Rally Heroes ROM first.", L"Tidewell",
                                MB_ICONERROR));
}

TEST_F(MainWindow, SettingsOpensASettingsWindowOwnedByTheMainWindow) {
    open();
    click(main, kIdSettings);
    const auto windows = windows_of_class(L"CRHSettingsWnd");
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(GetWindow(windows[0], GW_OWNER), main);
}

// Skipped when this build would reject the demo image. The stored path is checked while the window
// is created: the label, status and Play follow, the re-check is logged and no box appears.
TEST_F(MainWindow, AStoredImageThatPassesEnablesPlay) {
    if (!build_accepts_demo_cartridge()) GTEST_SKIP() << "the build's cartridge digest is not the demo image's";
    const std::wstring path = demo_cartridge_path();
    g_settings.rom_path = w2u(path);
    open();
    EXPECT_EQ(g_rom_status, RomOk);
    EXPECT_EQ(label(), L"ROM: " + path);
    EXPECT_EQ(status(), kVerifiedText);
    EXPECT_TRUE(play_enabled());
    EXPECT_TRUE(logged("stored ROM re-verified: " + w2u(path)));
    EXPECT_EQ(text_of(main), L"Tidewell 0.3.1");
    EXPECT_TRUE(ui.boxes.empty());
}

// A missing file, a right-sized file with the wrong contents and a short file all give the problem
// status with no box; the label still names the stored path.
TEST_F(MainWindow, AStoredImageThatMovedOrChangedShowsTheProblemWithoutABox) {
    make_zero_file(install_path("changed.nds"), kRomSize);
    make_zero_file(install_path("trimmed.nds"), kRomSize - 512);
    for (const char* name : {"moved.nds", "changed.nds", "trimmed.nds"}) {
        SCOPED_TRACE(name);
        const std::wstring path = install_path(name);
        g_settings.rom_path = w2u(path);
        open();
        EXPECT_NE(g_rom_status, RomOk);
        EXPECT_EQ(label(), L"ROM: " + path);
        EXPECT_EQ(status(), kProblemText);
        EXPECT_FALSE(play_enabled());
        EXPECT_TRUE(ui.boxes.empty());
        EXPECT_FALSE(logged("stored ROM re-verified: " + w2u(path)));
        // Clearing main keeps TearDown from destroying the window a second time and lets the next
        // open() create a fresh one.
        DestroyWindow(main);
        main = nullptr;
    }
}

TEST_F(MainWindow, ChangeRomVerifiesTheChosenImageWithTheMainWindowDisabled) {
    if (!build_accepts_demo_cartridge()) GTEST_SKIP() << "the build's cartridge digest is not the demo image's";
    open();
    WNDCLASSW wc{};
    wc.lpfnWndProc = probe_proc;
    wc.lpszClassName = L"ChangeRomProbe";
    RegisterClassW(&wc);
    // A message-only window (HWND_MESSAGE parent) is never shown but still receives posted
    // messages.
    HWND probe = CreateWindowExW(0, L"ChangeRomProbe", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    const std::wstring path = demo_cartridge_path();
    ui.file_choices.push_back(path);
    // Dispatched by the first progress report, while the verification window is up.
    PostMessageW(probe, WM_APP, 0, 0);
    click(main, kIdChangeRom);
    // The click returns only after the verification, so by now the probe has run or never will.
    DestroyWindow(probe);

    ASSERT_EQ(ui.file_dialogs.size(), 1u);
    EXPECT_EQ(ui.file_dialogs[0].owner, main);
    EXPECT_EQ(ui.file_dialogs[0].title, L"Choose your Comet Rally Heroes ROM");
    const std::vector<std::pair<std::wstring, std::wstring>> types = {{L"Nintendo DS ROM (*.nds)", L"*.nds"},
                                                                      {L"All files (*.*)", L"*.*"}};
    EXPECT_EQ(ui.file_dialogs[0].types, types);

    ASSERT_TRUE(g_during.seen);
    EXPECT_FALSE(g_during.main_enabled);
    EXPECT_TRUE(g_during.context_set);
    // Compared without case, because the class name may come back in a different case from the one
    // used to create the window.
    EXPECT_EQ(_wcsicmp(g_during.verify_class.c_str(), L"Static"), 0) << g_during.verify_class;
    EXPECT_EQ(g_during.verify_owner, main);
    EXPECT_EQ(g_during.verify_style & (WS_VISIBLE | WS_CAPTION | WS_SYSMENU),
              static_cast<DWORD>(WS_VISIBLE | WS_CAPTION | WS_SYSMENU));
    EXPECT_EQ(g_during.verify_rect.right - g_during.verify_rect.left, 360);
    EXPECT_EQ(g_during.verify_rect.bottom - g_during.verify_rect.top, 110);
    // The first progress report shows 0 of 64 MB, so the probe ran before any data was hashed.
    EXPECT_EQ(g_during.label_text, L"Verifying ROM... 0 / 64 MB");
    EXPECT_EQ(_wcsicmp(g_during.bar_class.c_str(), PROGRESS_CLASSW), 0) << g_during.bar_class;
    EXPECT_EQ(g_during.verify_font, g_font);
    EXPECT_EQ(g_during.label_font, g_font);
    // Only the label is given the shared font; the progress bar reports none.
    EXPECT_EQ(g_during.bar_font, nullptr);

    // Afterwards: no verification window, the main window enabled, the choice stored.
    EXPECT_EQ(verification_window(), nullptr);
    EXPECT_EQ(g_progress_ctx, nullptr);
    EXPECT_TRUE(IsWindowEnabled(main));
    EXPECT_EQ(ui.boxes, one_box(main, L"ROM verified! Click Play to start the game.", L"Tidewell",
                                MB_ICONINFORMATION));
    EXPECT_EQ(g_rom_status, RomOk);
    EXPECT_EQ(g_settings.rom_path, w2u(path));
    // A successful choice is written to settings.json at once.
    EXPECT_NE(read_user_file("settings.json").find("\"rom_path\": \"" + w2u(path) + "\""), std::string::npos);
    EXPECT_EQ(label(), L"ROM: " + path);
    EXPECT_EQ(status(), kVerifiedText);
    EXPECT_TRUE(play_enabled());
}

// Skipped when this build would reject the demo image. Each bad choice sets its own status and
// error box, while the label and stored path keep the earlier good image and Play is disabled.
TEST_F(MainWindow, AFailedChoiceAfterAGoodOneKeepsTheStoredImageButDisablesPlay) {
    if (!build_accepts_demo_cartridge()) GTEST_SKIP() << "the build's cartridge digest is not the demo image's";
    const std::wstring good = demo_cartridge_path();
    g_settings.rom_path = w2u(good);
    open();
    ASSERT_TRUE(play_enabled());
    make_zero_file(install_path("other.nds"), kRomSize);
    make_zero_file(install_path("short.nds"), kRomSize - 1);
    // A folder with a .nds name cannot be read as a file and fails the same way as a missing file.
    CreateDirectoryW(install_path("folder.nds").c_str(), nullptr);
    struct Case {
        const char* file;
        RomStatus status;
        const wchar_t* text;
    };
    const Case cases[] = {
        {"other.nds", RomDigestMismatch,
         L"This is not an unmodified Comet Rally Heroes dump. It may be a different game, a patched copy, or a bad "
         L"dump. Please use an original dump of Comet Rally Heroes."},
        {"short.nds", RomWrongSize,
         L"This looks like a trimmed or modified ROM. Please use an unmodified original cartridge dump (64 MB)."},
        {"missing.nds", RomOpenFailed,
         L"That file could not be read. Please choose a ROM file on a disk you can access."},
        {"folder.nds", RomOpenFailed,
         L"That file could not be read. Please choose a ROM file on a disk you can access."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Cleared per case so each case expects exactly one box of its own.
        ui.boxes.clear();
        ui.file_choices.push_back(install_path(c.file));
        click(main, kIdChangeRom);
        EXPECT_EQ(g_rom_status, c.status);
        EXPECT_EQ(ui.boxes, one_box(main, c.text, L"ROM problem", MB_ICONERROR));
        EXPECT_EQ(label(), L"ROM: " + good);
        EXPECT_EQ(g_settings.rom_path, w2u(good));
        EXPECT_EQ(status(), kProblemText);
        EXPECT_FALSE(play_enabled());
        EXPECT_TRUE(IsWindowEnabled(main));
    }
    // No choice succeeded and the good path came from memory, so nothing was ever written.
    EXPECT_FALSE(exists(user_path("settings.json")));
    // The next start verifies the stored good image again.
    DestroyWindow(main);
    // Reopening checks the stored path again, which is still the good image, so Play comes back.
    open();
    EXPECT_EQ(status(), kVerifiedText);
    EXPECT_TRUE(play_enabled());
}

TEST_F(MainWindow, CancellingTheFileDialogChangesNothing) {
    open();
    // No choice is queued, so the dialog counts as cancelled: one dialog, no box, status and file
    // untouched.
    click(main, kIdChangeRom);
    EXPECT_EQ(ui.file_dialogs.size(), 1u);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(g_rom_status, RomNotSelected);
    EXPECT_EQ(status(), kNoRomText);
    EXPECT_FALSE(exists(user_path("settings.json")));
}

TEST_F(MainWindow, RefreshStatusBeforeTheWindowExistsDoesNothing) {
    // Before the main window exists the status line is null; Play is then left alone too.
    HWND play = CreateWindowExW(0, L"BUTTON", L"", WS_POPUP | WS_DISABLED, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                nullptr);
    g_status = nullptr;
    g_play = play;
    g_rom_status = RomOk;
    refresh_status();
    EXPECT_FALSE(IsWindowEnabled(play));
    // Cleared before the destroy so no later code reaches a window that no longer exists.
    g_play = nullptr;
    DestroyWindow(play);
}

}  // namespace
