/*
 * Drives the launcher's settings window through its controls' window messages and checks three
 * things: what the window shows, what OK, Cancel and the close box leave in g_settings and
 * settings.json, and what its import and delete buttons do to the save files. The SettingsWindow
 * fixture builds on LauncherWindows, which supplies the per-user and install folders, the file and
 * log helpers, clicks and control checks. Its own helpers read and set the mod list view and the
 * combo boxes directly, and load_and_save and saved move g_settings to and from settings.json.
 * UiCapture records the message boxes and file or folder dialogs a click raises and answers them
 * from scripted queues, so no test waits for a person. ImportSave and DeleteSave group the
 * save-file tests, and DeleteSave starts each of its tests with a default save on disk.
 */
#include "main_window.h"
#include "mods.h"
#include "paths.h"
#include "settings.h"
#include "settings_window.h"
#include "support/launcher_windows.h"
#include "support/ui_capture.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Control IDs as the settings window gives them to its controls; the controller and keyboard
// buttons, 206 and 208, appear only as bare numbers in the layout table.
enum : int {
    kModList = 200, kLayout = 201, kImportSave = 203, kDeleteSave = 204, kPlayerName = 209, kOnline = 210,
    kOk = 211, kCancel = 212, kWindowSize = 500, kFullscreen = 501, kBorderless = 502, kOverlay = 503,
    kGameSpeed = 504, kScreenshots = 505, kScreenshotDir = 506, kBrowse = 507, kBackups = 508,
    kInternalRes = 509, kTexUpscale = 510, kAntiAlias = 511, kSupersampling = 512,
};

// Message texts the window must show, compared whole against the captured boxes, so any change of
// wording in the window has to be made here too.
const wchar_t kNotASave[] = L"That file is not a Comet Rally Heroes save (expected a 64 KiB .sav file).";
const wchar_t kImportQuestion[] =
    L"Replace the app's current save with this file?\n\nA copy is made inside the app; the original file is "
    L"never modified or deleted.";
const wchar_t kImported[] =
    L"Save imported \u2014 a copy is now the app's working save.\n\nNote: importing saves is experimental \u2014 "
    L"the game may still show the first-boot sequence even with a valid save (a known issue we are "
    L"investigating).";
// The question before a delete; kOutsideNote is appended to it when the current save lies outside
// the app's folders, as OutsideSavesAreKeptAndDetached checks.
const wchar_t kDeleteQuestion[] =
    L"Delete the app's save file?\n\nThis resets all in-game progress and cannot be undone.";
const wchar_t kOutsideNote[] =
    L"\n\nThe save file currently in use is outside this app's folders \u2014 it will only be detached, NOT "
    L"deleted from disk.";
const wchar_t kDeleted[] = L"Save file deleted. The game will start fresh next time.";
const wchar_t kNotDeleted[] = L"The save file could not be deleted.";
// Icon and buttons of the delete question, compared as the box's style flags.
constexpr UINT kQuestion = MB_ICONWARNING | MB_YESNO;

using Strings = std::vector<std::string>;

// Builds a ModInfo with only id, name and version set; the row label joins name and version, so an
// empty version gives "Mod Two  (v)".
ModInfo mod(const std::string& id, const std::string& name, const std::string& version) {
    ModInfo m;
    m.id = id;
    m.name = name;
    m.version = version;
    return m;
}

// Joins `times` copies of piece; zero or a negative count gives an empty string. For example,
// "\x01\x02" 32768 times is 65536 bytes, the one save size the import accepts.
std::string repeat(const std::string& piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += piece;
    return s;
}

// Fixture for the window tests; its static helpers reach controls only through window messages, so
// they see the same state the window itself reads on OK.
class SettingsWindow : public LauncherWindows {
protected:
    // Opens a new window with no owner; a null result marks the test failed but lets it go on.
    HWND open() {
        HWND w = open_settings_window(nullptr);
        EXPECT_NE(w, nullptr);
        return w;
    }

    static HWND list(HWND w) { return GetDlgItem(w, kModList); }
    static int item_count(HWND w) { return static_cast<int>(SendMessageW(list(w), LVM_GETITEMCOUNT, 0, 0)); }
    // Reads column 0 of row i into a 256-unit buffer; a longer label would come back cut.
    static std::wstring item_label(HWND w, int i) {
        wchar_t text[256] = {};
        LVITEMW item{};
        item.pszText = text;
        item.cchTextMax = 256;
        SendMessageW(list(w), LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        return text;
    }
    // LVIS_STATEIMAGEMASK holds the state image index in bits 12 to 15, so shifting by 12 gives 0
    // for no image, 1 for an empty check box and 2 for a ticked one.
    static UINT state_image(HWND w, int i) {
        return static_cast<UINT>(SendMessageW(list(w), LVM_GETITEMSTATE, static_cast<WPARAM>(i),
                                              LVIS_STATEIMAGEMASK)) >> 12;
    }
    // Sets row i's check box image directly, as a click on it would leave it;
    // INDEXTOSTATEIMAGEMASK shifts the index up by 12, the inverse of state_image.
    static void set_state_image(HWND w, int i, UINT image) {
        LVITEMW item{};
        item.stateMask = LVIS_STATEIMAGEMASK;
        item.state = INDEXTOSTATEIMAGEMASK(image);
        SendMessageW(list(w), LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
    // Gives "(none)" when CB_GETCURSEL answers -1, so a cleared selection can be told apart from a
    // selected item whose text is empty.
    static std::wstring combo_text(HWND w, int id) {
        HWND combo = GetDlgItem(w, id);
        LRESULT sel = SendMessageW(combo, CB_GETCURSEL, 0, 0);
        if (sel < 0) return L"(none)";
        wchar_t text[64] = {};
        SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(text));
        return text;
    }
    // All item texts in item order, including any extra item the window appends after its fixed
    // ones.
    static std::vector<std::wstring> combo_items(HWND w, int id) {
        HWND combo = GetDlgItem(w, id);
        std::vector<std::wstring> items;
        int n = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            wchar_t text[64] = {};
            SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            items.push_back(text);
        }
        return items;
    }
    // CB_SETCURSEL changes the selection without a CBN_SELCHANGE notice, so the window only sees
    // the change when OK reads the box; index -1 clears the selection.
    static void select(HWND w, int id, int index) {
        SendDlgItemMessageW(w, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
    static bool checked(HWND w, int id) { return IsDlgButtonChecked(w, id) == BST_CHECKED; }
    // The items a combo box always offers, in item order.
    static std::vector<std::wstring> listed_items(int id) {
        // The fixed rows each box must begin with. The default branch serves the three boxes that
        // share 1x to 4x, so a new box with another table needs its own case.
        switch (id) {
        case kLayout: return {L"Stacked screens", L"Separate screens"};
        case kGameSpeed:
            return {L"25%", L"50%", L"75%", L"100%", L"150%", L"200%", L"300%", L"400%", L"600%", L"800%"};
        case kBackups: return {L"Off", L"5 backups", L"10 backups", L"20 backups", L"50 backups"};
        case kTexUpscale: return {L"1x", L"2x", L"4x"};
        case kAntiAlias: return {L"Off", L"2x", L"4x", L"8x"};
        default: return {L"1x", L"2x", L"3x", L"4x"};  // window size, internal res, supersampling
        }
    }

    // Writes settings.json and, when given, ingame-settings.txt, loads them into g_settings and
    // answers settings.json as the launcher saves what it loaded.
    static std::string load_and_save(const std::string& json, const std::string& in_game) {
        // Writes the file first so that load_settings reads exactly json. An empty in_game removes
        // ingame-settings.txt, so overrides left by an earlier case cannot join the load.
        write_user_file("settings.json", json);
        if (in_game.empty())
            remove_path(user_path("ingame-settings.txt"));
        else
            write_user_file("ingame-settings.txt", in_game);
        // Starts from defaults, so that only the two files decide the loaded values.
        g_settings = LauncherSettings{};
        load_settings();
        // The save rewrites the file in the launcher's own format, so the returned text is what an
        // untouched OK must reproduce byte for byte.
        save_settings();
        return read_user_file("settings.json");
    }

    // settings.json as the launcher reads it back.
    static LauncherSettings saved() {
        // Keeps g_settings aside, loads the file into fresh defaults, then puts it back; checking
        // the disk thus leaves what OK put in memory untouched.
        LauncherSettings kept = g_settings;
        g_settings = LauncherSettings{};
        load_settings();
        LauncherSettings s = g_settings;
        g_settings = kept;
        return s;
    }
};

// The window is 600 by 640 pixels unless the screen limits it, has no minimise or maximise box and
// no sizing frame, and gives its controls the launcher's g_font.
TEST_F(SettingsWindow, WindowAndFont) {
    HWND w = open();
    EXPECT_EQ(text_of(w), L"Settings \u2014 Tidewell");
    RECT r{};
    GetWindowRect(w, &r);
    // The system clamps a window to the largest size the screen allows (a small virtual desktop
    // elsewhere in the Wine prefix makes that smaller than 640).
    EXPECT_EQ(r.right - r.left, std::min(600, GetSystemMetrics(SM_CXMAXTRACK)));
    EXPECT_EQ(r.bottom - r.top, std::min(640, GetSystemMetrics(SM_CYMAXTRACK)));
    EXPECT_EQ(GetWindowLongW(w, GWL_STYLE) & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
    for (int id : {kModList, kLayout, kPlayerName, kOk, kSupersampling})
        EXPECT_EQ(reinterpret_cast<HFONT>(SendDlgItemMessageW(w, id, WM_GETFONT, 0, 0)), g_font) << id;
    // A second open makes a second window of the same class; the first is not reused.
    HWND second = open();  // not a singleton
    EXPECT_NE(second, w);
    EXPECT_EQ(windows_of_class(L"CRHSettingsWnd").size(), 2u);
}

// Each row gives class, ID, text, x, y, width, height, style and extended style of one control; ID
// 0 rows are the labels.
TEST_F(SettingsWindow, ControlsStandWhereTheirTablePutsThem) {
    constexpr DWORD kList = CBS_DROPDOWNLIST, kCheck = BS_AUTOCHECKBOX, kPush = BS_PUSHBUTTON;
    constexpr DWORD kEdge = WS_EX_CLIENTEDGE;
    HWND w = open();
    expect_controls(w, {
        {L"Static", 0, L"Mods (take effect next launch)", 20, 10, 240, 18, 0, 0},
        {WC_LISTVIEWW, kModList, nullptr, 20, 30, 330, 150, LVS_REPORT | LVS_SINGLESEL | LVS_NOCOLUMNHEADER, kEdge},
        {L"Static", 0, L"Screen layout", 380, 10, 150, 18, 0, 0},
        {L"ComboBox", kLayout, nullptr, 380, 30, 140, 120, kList, 0},
        {L"Static", 0, L"Controller", 380, 65, 150, 18, 0, 0},
        {L"Button", 206, L"Configure controller...", 380, 85, 150, 24, kPush, 0},
        {L"Static", 0, L"Keyboard", 380, 120, 150, 18, 0, 0},
        {L"Button", 208, L"Map keyboard...", 380, 140, 150, 24, kPush, 0},
        {L"Static", 0, L"Player name (online)", 380, 172, 150, 18, 0, 0},
        {L"Edit", kPlayerName, nullptr, 380, 192, 150, 22, ES_AUTOHSCROLL, kEdge},
        {L"Button", kOnline, L"Online mode (Wiimmfi)", 380, 219, 150, 20, kCheck, 0},
        {L"Static", 0, L"Display (QOL)", 380, 245, 150, 18, 0, 0},
        {L"Static", 0, L"Window size", 380, 268, 80, 18, 0, 0},
        {L"ComboBox", kWindowSize, nullptr, 465, 266, 70, 120, kList, 0},
        {L"Button", kFullscreen, L"Fullscreen", 380, 292, 140, 20, kCheck, 0},
        {L"Button", kBorderless, L"Borderless window", 380, 315, 140, 20, kCheck, 0},
        {L"Button", kOverlay, L"On-screen overlay (F11)", 380, 338, 160, 20, kCheck, 0},
        {L"Static", 0, L"Game speed", 380, 363, 90, 18, 0, 0},
        {L"ComboBox", kGameSpeed, nullptr, 465, 361, 90, 160, kList, 0},
        {L"Button", kScreenshots, L"Screenshots (F12)", 380, 392, 150, 20, kCheck, 0},
        {L"Edit", kScreenshotDir, nullptr, 380, 415, 110, 22, ES_AUTOHSCROLL, kEdge},
        {L"Button", kBrowse, L"Browse...", 495, 415, 80, 22, kPush, 0},
        {L"Static", 0, L"Save backups", 380, 444, 90, 18, 0, 0},
        {L"ComboBox", kBackups, nullptr, 465, 442, 110, 120, kList, 0},
        {L"Static", 0, L"Internal res", 380, 470, 90, 18, 0, 0},
        {L"ComboBox", kInternalRes, nullptr, 465, 468, 110, 120, kList, 0},
        {L"Static", 0, L"Tex upscale", 380, 496, 90, 18, 0, 0},
        {L"ComboBox", kTexUpscale, nullptr, 465, 494, 110, 120, kList, 0},
        {L"Static", 0, L"Anti-alias", 380, 522, 90, 18, 0, 0},
        {L"ComboBox", kAntiAlias, nullptr, 465, 520, 110, 120, kList, 0},
        {L"Static", 0, L"Supersamp.", 380, 548, 90, 18, 0, 0},
        {L"ComboBox", kSupersampling, nullptr, 465, 546, 110, 120, kList, 0},
        {L"Static", 0, L"Save data", 20, 200, 150, 18, 0, 0},
        {L"Button", kImportSave, L"Import save file...", 20, 220, 150, 24, kPush, 0},
        {L"Button", kDeleteSave, L"Delete save (fresh start)", 180, 220, 170, 24, kPush, 0},
        {L"Button", kOk, L"OK", 380, 580, 90, 26, BS_DEFPUSHBUTTON, 0},
        {L"Button", kCancel, L"Cancel", 480, 580, 90, 26, kPush, 0},
    });
    // The mod list: check boxes, whole-row selection and one hidden 300-pixel column.
    const LRESULT ex = SendMessageW(list(w), LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
    // Masks the other extended styles out, so that only these two are required.
    EXPECT_EQ(ex & (LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT), LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    EXPECT_EQ(SendMessageW(list(w), LVM_GETCOLUMNWIDTH, 0, 0), 300);
}

// Each box offers exactly its fixed table when every stored value is a default.
TEST_F(SettingsWindow, ComboBoxesOfferTheirTables) {
    HWND w = open();
    using W = std::vector<std::wstring>;
    EXPECT_EQ(combo_items(w, kLayout), (W{L"Stacked screens", L"Separate screens"}));
    EXPECT_EQ(combo_items(w, kWindowSize), (W{L"1x", L"2x", L"3x", L"4x"}));
    EXPECT_EQ(combo_items(w, kGameSpeed),
              (W{L"25%", L"50%", L"75%", L"100%", L"150%", L"200%", L"300%", L"400%", L"600%", L"800%"}));
    EXPECT_EQ(combo_items(w, kBackups), (W{L"Off", L"5 backups", L"10 backups", L"20 backups", L"50 backups"}));
    EXPECT_EQ(combo_items(w, kTexUpscale), (W{L"1x", L"2x", L"4x"}));
    EXPECT_EQ(combo_items(w, kAntiAlias), (W{L"Off", L"2x", L"4x", L"8x"}));
    EXPECT_EQ(combo_items(w, kSupersampling), (W{L"1x", L"2x", L"3x", L"4x"}));
}

// Values that none of a combo box's items stand for are shown as one more item and kept by OK.
TEST_F(SettingsWindow, FillAndReadBackUnusualValues) {
    // Three mods, and a stored choice that lists m2 before m1 plus an id no mod has.
    g_mods = {mod("m1", "Mod One", "1.2"), mod("m2", "Mod Two", ""), mod("m3", "Mod Three", "3")};
    LauncherSettings& s = g_settings;
    s.mods_enabled = {"m2", "ghost", "m1"};
    // "Separate" differs in case from the stored form of the listed item, so it is not that item
    // and is shown as an extra item.
    s.display_layout = "Separate";
    // 120 and 7 lie within what loading accepts but match no item, so each gets an extra item
    // labelled like the listed ones.
    s.game_speed = 120;
    s.backup_count = 7;
    s.player_name = repeat("\xC3\xA9", 200);  // 200 x U+00E9: one UTF-16 unit, two UTF-8 bytes each
    // An empty stored folder is shown as the screenshots folder inside the per-user folder, and OK
    // then stores that path.
    s.screenshot_dir.clear();
    s.window_scale = 3;
    s.fullscreen = true;
    s.online_mode = false;
    s.rom_path = "C:\\rom.nds";
    s.save_path = "C:\\other.sav";
    s.controller_mappings = {"pad line"};
    s.keyboard_mappings = {"a:Z"};

    HWND w = open();
    // Three rows, not four: the ghost id gets no row.
    ASSERT_EQ(item_count(w), 3);
    EXPECT_EQ(item_label(w, 0), L"Mod One  (v1.2)");
    EXPECT_EQ(item_label(w, 1), L"Mod Two  (v)");
    // Rows follow g_mods; rows 0 and 1 are ticked because their ids are stored, whatever order the
    // stored list has.
    EXPECT_EQ(state_image(w, 0), 2u);
    EXPECT_EQ(state_image(w, 1), 2u);
    EXPECT_EQ(state_image(w, 2), 1u);
    EXPECT_EQ(combo_text(w, kLayout), L"Separate");
    EXPECT_EQ(combo_text(w, kGameSpeed), L"120%");
    EXPECT_EQ(combo_text(w, kBackups), L"7 backups");
    EXPECT_EQ(combo_text(w, kWindowSize), L"3x");
    // All 200 characters reach the edit control on opening; the 127-unit limit only applies on OK,
    // as the checks after the click show.
    EXPECT_EQ(item_text(w, kPlayerName), std::wstring(200, L'\u00E9'));
    const std::wstring shots = user_folder() + L"\\screenshots";
    EXPECT_EQ(item_text(w, kScreenshotDir), shots);
    EXPECT_TRUE(checked(w, kFullscreen));
    EXPECT_FALSE(checked(w, kOnline));

    // OK closes the window and saves; the loop then checks memory and the file read back alike.
    click(w, kOk);
    EXPECT_FALSE(IsWindow(w));
    for (const LauncherSettings& after : {g_settings, saved()}) {
        // Ticked mods come back in row order, so m1 now comes first, and the ghost id is gone.
        EXPECT_EQ(after.mods_enabled, (Strings{"m1", "m2"}));  // list order; the unknown id dropped
        EXPECT_EQ(after.display_layout, "Separate");
        EXPECT_EQ(after.game_speed, 120);
        EXPECT_EQ(after.backup_count, 7);
        // Cut to 127 UTF-16 units, which here is 127 whole characters of two UTF-8 bytes each.
        EXPECT_EQ(after.player_name, repeat("\xC3\xA9", 127));
        EXPECT_EQ(after.screenshot_dir, w2u(shots));
        EXPECT_EQ(after.window_scale, 3);
        EXPECT_TRUE(after.fullscreen);
        EXPECT_FALSE(after.online_mode);
        // Not the window's business:
        EXPECT_EQ(after.rom_path, "C:\\rom.nds");
        EXPECT_EQ(after.save_path, "C:\\other.sav");
        EXPECT_EQ(after.controller_mappings, Strings{"pad line"});
        EXPECT_EQ(after.keyboard_mappings, Strings{"a:Z"});
    }
}

// Every value here is a listed item or an ordinary text, so OK must store each one unchanged.
TEST_F(SettingsWindow, EveryControlRoundTripsThroughOk) {
    g_mods = {mod("m1", "Mod One", "1")};
    LauncherSettings s;
    s.mods_enabled = {"m1"};
    s.display_layout = "separate";
    s.player_name = "Nia";
    s.online_mode = false;
    s.window_scale = 4;
    s.fullscreen = true;
    s.borderless = true;
    s.overlay_enabled = true;
    s.game_speed = 800;
    s.screenshots_enabled = true;
    s.screenshot_dir = "D:\\Shots \xE2\x98\x85";
    s.backup_count = 50;
    s.internal_resolution = 4;
    s.texture_upscale = 4;
    s.antialiasing = 8;
    s.supersampling = 3;
    g_settings = s;
    click(open(), kOk);
    LauncherSettings after = saved();
    EXPECT_EQ(after.mods_enabled, s.mods_enabled);
    EXPECT_EQ(after.display_layout, s.display_layout);
    EXPECT_EQ(after.player_name, s.player_name);
    EXPECT_EQ(after.online_mode, s.online_mode);
    EXPECT_EQ(after.window_scale, s.window_scale);
    EXPECT_EQ(after.fullscreen, s.fullscreen);
    EXPECT_EQ(after.borderless, s.borderless);
    EXPECT_EQ(after.overlay_enabled, s.overlay_enabled);
    EXPECT_EQ(after.game_speed, s.game_speed);
    EXPECT_EQ(after.screenshots_enabled, s.screenshots_enabled);
    EXPECT_EQ(after.screenshot_dir, s.screenshot_dir);
    EXPECT_EQ(after.backup_count, s.backup_count);
    EXPECT_EQ(after.internal_resolution, s.internal_resolution);
    EXPECT_EQ(after.texture_upscale, s.texture_upscale);
    EXPECT_EQ(after.antialiasing, s.antialiasing);
    EXPECT_EQ(after.supersampling, s.supersampling);
}

TEST_F(SettingsWindow, ChangedControlsReachTheSettings) {
    g_mods = {mod("m1", "One", "1"), mod("m2", "Two", "2"), mod("m3", "Three", "3")};
    g_settings.mods_enabled = {"m1"};
    HWND w = open();
    // Row 0 is unticked and rows 1 and 2 are ticked; row 2 has no image at all, which also reads
    // as ticked.
    set_state_image(w, 0, 1);
    set_state_image(w, 1, 2);
    set_state_image(w, 2, 0);  // no check-box image counts as ticked
    // Indices into the fixed tables: layout 1 is "Separate screens", speed 6 is "300%", backups 3
    // is "20 backups", upscale 1 is "2x" and antialias 2 is "4x".
    select(w, kLayout, 1);
    select(w, kGameSpeed, 6);
    select(w, kBackups, 3);
    select(w, kTexUpscale, 1);
    select(w, kAntiAlias, 2);
    // An emptied folder field is stored empty, unlike an empty stored folder at opening, which is
    // shown and kept as the default.
    SetDlgItemTextW(w, kScreenshotDir, L"");
    CheckDlgButton(w, kScreenshots, BST_CHECKED);
    click(w, kOk);
    const LauncherSettings& s = g_settings;
    EXPECT_EQ(s.mods_enabled, (Strings{"m2", "m3"}));
    EXPECT_EQ(s.display_layout, "separate");
    EXPECT_EQ(s.game_speed, 300);
    EXPECT_EQ(s.backup_count, 20);
    EXPECT_EQ(s.texture_upscale, 2);
    EXPECT_EQ(s.antialiasing, 4);
    EXPECT_EQ(s.screenshot_dir, "");
    EXPECT_TRUE(s.screenshots_enabled);
}

// A combo box with nothing selected gives its fixed fallback, whatever was stored before. Each
// stored value differs from the fallback and selects an item when the window opens.
TEST_F(SettingsWindow, EveryComboBoxWithNothingSelectedFallsBack) {
    using Field = std::int32_t LauncherSettings::*;
    // One row per combo box: the value stored before opening and the value OK must store once the
    // selection is cleared.
    const struct {
        int id;
        Field field;  // null for the screen layout, a string
        std::int32_t stored;
        std::int32_t fallback;
    } cases[] = {
        {kLayout, nullptr, 0, 0},
        {kWindowSize, &LauncherSettings::window_scale, 4, 2},
        {kGameSpeed, &LauncherSettings::game_speed, 800, 100},
        {kBackups, &LauncherSettings::backup_count, 50, 10},
        {kInternalRes, &LauncherSettings::internal_resolution, 4, 1},
        {kTexUpscale, &LauncherSettings::texture_upscale, 4, 1},
        {kAntiAlias, &LauncherSettings::antialiasing, 8, 0},
        {kSupersampling, &LauncherSettings::supersampling, 3, 1},
    };
    // Each case starts from defaults, with layout "stacked" and the one stored value, so that the
    // box opens with an item selected.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        g_settings = LauncherSettings{};
        g_settings.display_layout = "stacked";
        if (c.field) g_settings.*c.field = c.stored;
        HWND w = open();
        // Guards that the stored value really selected an item, so the value found after OK cannot
        // be the opening one.
        ASSERT_NE(combo_text(w, c.id), L"(none)");
        select(w, c.id, -1);
        ASSERT_EQ(combo_text(w, c.id), L"(none)");
        click(w, kOk);
        for (const LauncherSettings& after : {g_settings, saved()}) {
            if (c.field)
                EXPECT_EQ(after.*c.field, c.fallback);
            else
                EXPECT_EQ(after.display_layout, "separate");  // only a selected first item is "stacked"
        }
    }
}

// A value loaded from settings.json or from the engine's in-game changes that is none of a combo
// box's items is shown as one more item after them, labelled like them; OK without a touch keeps
// settings.json byte for byte, Cancel after picking another item changes nothing, and OK after
// picking a listed item stores that item. Only the screen layout (any text), the game speed (25
// to 800) and the backup count (0 to 100) can hold such values: loading brings every other box's
// value into its items, which its rows show.
TEST_F(SettingsWindow, EveryComboBoxKeepsALoadedValueThatIsNotAnItem) {
    // One row per combo box and value: where the value comes from, what the box shows, and which
    // listed item is picked later.
    const struct {
        int id;
        const char* key;       // in settings.json, and in ingame-settings.txt for `in_game`
        const char* value;     // as written there
        bool in_game;          // from the engine's in-game changes, not from settings.json
        const wchar_t* shown;  // the selected item
        bool extra;            // shown after the listed items
        int pick;              // a listed item
        const char* picked;    // the value it stores in settings.json
    } cases[] = {
        {kLayout, "display_layout", "\"diagonal\"", false, L"diagonal", true, 1, "\"separate\""},
        {kLayout, "display_layout", "\"Separate\"", false, L"Separate", true, 0, "\"stacked\""},
        {kLayout, "display_layout", "\"\xC3\x9C" "bereinander\"", false, L"\u00DC" L"bereinander", true, 1,
         "\"separate\""},
        // Not UTF-8: the item can only show a replacement character, OK still keeps the bytes.
        {kLayout, "display_layout", "\"di\xFF\"", false, L"di\uFFFD", true, 0, "\"stacked\""},
        {kLayout, "display_layout", "\"\"", false, L"", true, 1, "\"separate\""},
        {kLayout, "display_layout", "\"separate\"", false, L"Separate screens", false, 0, "\"stacked\""},
        {kGameSpeed, "game_speed", "120", false, L"120%", true, 3, "100"},
        {kGameSpeed, "game_speed", "120", true, L"120%", true, 0, "25"},
        {kGameSpeed, "game_speed", "799", false, L"799%", true, 9, "800"},
        {kGameSpeed, "game_speed", "5000", true, L"800%", false, 3, "100"},
        {kBackups, "backup_count", "7", false, L"7 backups", true, 0, "0"},
        {kBackups, "backup_count", "1", false, L"1 backup", true, 1, "5"},
        {kBackups, "backup_count", "100", false, L"100 backups", true, 2, "10"},
        {kBackups, "backup_count", "0", false, L"Off", false, 4, "50"},
        {kWindowSize, "window_scale", "7", false, L"2x", false, 0, "1"},
        {kWindowSize, "window_scale", "9", true, L"4x", false, 2, "3"},
        {kInternalRes, "internal_resolution", "0", false, L"1x", false, 3, "4"},
        {kInternalRes, "internal_resolution", "9", true, L"4x", false, 1, "2"},
        {kTexUpscale, "texture_upscale", "3", false, L"1x", false, 2, "4"},
        {kTexUpscale, "texture_upscale", "3", true, L"1x", false, 1, "2"},
        {kAntiAlias, "antialiasing", "6", false, L"Off", false, 3, "8"},
        {kAntiAlias, "antialiasing", "16", true, L"Off", false, 1, "2"},
        {kSupersampling, "supersampling", "5", false, L"1x", false, 1, "2"},
        {kSupersampling, "supersampling", "-3", true, L"1x", false, 3, "4"},
    };
    // A screenshot folder that OK keeps as it is (an empty one is stored as the default folder).
    const std::string folder = "\"screenshot_dir\": \"D:\\\\Shots\"";
    // For each case, picked is the file a save of the picked value gives, and before is the file
    // that loading the unusual value and saving it gives. Both come from the launcher's own save,
    // so the comparisons are byte for byte.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.in_game ? "=" : ": ") + c.value);
        const std::string member = "\"" + std::string(c.key) + "\": ";
        const std::string picked = load_and_save("{" + folder + ", " + member + c.picked + "}", "");
        // In-game cases put the value in ingame-settings.txt as key=value, so it reaches
        // g_settings as an override. For example, game_speed=5000 is clamped to 800 and selects
        // the listed "800%" with no extra item.
        const std::string before =
            c.in_game ? load_and_save("{" + folder + "}", std::string(c.key) + "=" + c.value)
                      : load_and_save("{" + folder + ", " + member + c.value + "}", "");
        std::vector<std::wstring> items = listed_items(c.id);
        // The saved file must still hold the value as written, for example "game_speed": 120,
        // showing that loading kept it instead of falling back.
        if (c.extra) {
            ASSERT_NE(before.find(member + c.value), std::string::npos) << "loaded as it is";
            items.push_back(c.shown);
        }

        // First round: OK without touching the box must leave the file exactly as before.
        HWND w = open();
        EXPECT_EQ(combo_items(w, c.id), items);
        EXPECT_EQ(combo_text(w, c.id), c.shown);
        click(w, kOk);
        EXPECT_EQ(read_user_file("settings.json"), before);

        // Second round: Cancel after a pick must write nothing.
        w = open();
        select(w, c.id, c.pick);
        click(w, kCancel);
        EXPECT_EQ(read_user_file("settings.json"), before);

        // Third round: OK after the pick stores the listed item's value, which is the same file as
        // picked.
        w = open();
        select(w, c.id, c.pick);
        click(w, kOk);
        EXPECT_EQ(read_user_file("settings.json"), picked);
    }
}

// Every settings window keeps the values it was opened with: OK stores what its boxes show,
// whatever another window's OK stored in between.
TEST_F(SettingsWindow, AnExtraItemGivesBackTheValueItsOwnWindowShows) {
    // Loads three values that each become an extra item.
    load_and_save(R"({"display_layout": "diagonal", "game_speed": 120, "backup_count": 7})", "");
    HWND first = open();
    HWND second = open();
    // The second window picks listed items: separate screens, 50% and 10 backups.
    select(second, kLayout, 1);
    select(second, kGameSpeed, 1);
    select(second, kBackups, 2);
    click(second, kOk);
    // Confirms that the second OK reached memory (speed index 1 is 50) before the first window is
    // checked.
    ASSERT_EQ(g_settings.game_speed, 50);
    // The first window still shows its own extra items, and its OK must store them again over the
    // second window's values.
    EXPECT_EQ(combo_text(first, kLayout), L"diagonal");
    EXPECT_EQ(combo_text(first, kGameSpeed), L"120%");
    EXPECT_EQ(combo_text(first, kBackups), L"7 backups");
    click(first, kOk);
    for (const LauncherSettings& after : {g_settings, saved()}) {
        EXPECT_EQ(after.display_layout, "diagonal");
        EXPECT_EQ(after.game_speed, 120);
        EXPECT_EQ(after.backup_count, 7);
    }
}

// The text fields keep at most a fixed number of UTF-16 units: the player name 127, the
// screenshot folder 1023. A text of exactly that length is kept whole; one unit more is cut to it.
TEST_F(SettingsWindow, TextFieldsAreCutToTheirUnitLimits) {
    const struct {
        int id;
        std::string LauncherSettings::*field;
        std::size_t units;
    } cases[] = {
        {kPlayerName, &LauncherSettings::player_name, 127},
        {kScreenshotDir, &LauncherSettings::screenshot_dir, 1023},
    };
    for (const auto& c : cases) {
        // U+00E9 is one UTF-16 unit and two UTF-8 bytes; the last unit tells a cut end from a
        // cut start.
        const std::wstring at_limit = std::wstring(c.units - 1, L'\u00E9') + L"z";
        // Two inputs per field: exactly the limit, and one unit over. Both must store at_limit, so
        // the longer one loses its trailing "y" and keeps "z".
        for (const std::wstring& typed : {at_limit, at_limit + L"y"}) {
            SCOPED_TRACE(std::to_string(c.id) + " with " + std::to_string(typed.size()) + " units");
            HWND w = open();
            SetDlgItemTextW(w, c.id, typed.c_str());
            // The edit control holds every typed unit, so the cut can only come from OK.
            ASSERT_EQ(item_text(w, c.id).size(), typed.size());
            click(w, kOk);
            // Checks memory and disk; on failure the message gives the number of UTF-16 units
            // kept.
            for (const LauncherSettings& after : {g_settings, saved()})
                EXPECT_TRUE(after.*c.field == w2u(at_limit)) << u2w(after.*c.field).size() << " units kept";
        }
    }
}

// Without a mod index the player chose nothing: OK keeps the stored choice for the day the
// index is back, whatever the placeholder's check box shows.
TEST_F(SettingsWindow, NoModsShowsOnlyThePlaceholderAndOkKeepsTheChoice) {
    // Once with stored ids and once with none; in both cases the list shows only its placeholder
    // row.
    for (const Strings& stored : {Strings{"left over", "other"}, Strings{}}) {
        g_settings.mods_enabled = stored;
        HWND w = open();
        ASSERT_EQ(item_count(w), 1);
        EXPECT_EQ(item_label(w, 0), L"(no bundled mods)");
        // Ticking the placeholder must add nothing to the stored choice.
        set_state_image(w, 0, 2);
        click(w, kOk);
        EXPECT_EQ(g_settings.mods_enabled, stored);
        EXPECT_EQ(saved().mods_enabled, stored);
    }
}

// Neither Cancel nor the close box stores the changes, saves settings.json, writes the controller
// database or removes the override file.
TEST_F(SettingsWindow, CancelAndCloseWriteNothing) {
    write_user_file("ingame-settings.txt", "fullscreen=1\n");
    for (bool by_close_box : {false, true}) {
        HWND w = open();
        CheckDlgButton(w, kFullscreen, BST_CHECKED);
        select(w, kGameSpeed, 9);
        if (by_close_box)
            SendMessageW(w, WM_CLOSE, 0, 0);
        else
            click(w, kCancel);
        EXPECT_FALSE(IsWindow(w));
        // The override file is present but never loaded here, so fullscreen keeps its default.
        EXPECT_FALSE(g_settings.fullscreen);
        EXPECT_EQ(g_settings.game_speed, 100);
        EXPECT_FALSE(exists(user_path("settings.json")));
        EXPECT_FALSE(exists(user_path("gamecontrollerdb.txt")));
        EXPECT_TRUE(exists(user_path("ingame-settings.txt")));
    }
}

// OK removes ingame-settings.txt and writes gamecontrollerdb.txt as the installed database
// followed by the player's mapping lines.
TEST_F(SettingsWindow, OkDropsTheOverridesAndRewritesTheControllerDatabase) {
    write_user_file("ingame-settings.txt", "fullscreen=1\n");
    // A stale copy, which OK must replace instead of adding to.
    write_user_file("gamecontrollerdb.txt", "stale\n");
    write_install_file("data/gamecontrollerdb.txt", "installed line\n");
    g_settings.controller_mappings = {"player line"};
    click(open(), kOk);
    EXPECT_FALSE(exists(user_path("ingame-settings.txt")));
    EXPECT_EQ(read_user_file("gamecontrollerdb.txt"), "installed line\nplayer line\n");
    EXPECT_TRUE(exists(user_path("settings.json")));
}

// The player's OK that cannot be saved is told to the player, with the file the settings
// should have gone to; the choice stays in memory for a later save. A save that works shows
// nothing.
TEST_F(SettingsWindow, AnOkThatCannotBeSavedIsShownToThePlayer) {
    // Captures the error box instead of showing it.
    UiCapture ui;
    ASSERT_TRUE(CreateDirectoryW(user_path("settings.json.tmp").c_str(), nullptr));  // no file can go there
    HWND w = open();
    CheckDlgButton(w, kFullscreen, BST_CHECKED);
    click(w, kOk);
    // Exactly one error box, owned by the settings window, with the text settings_not_saved_text
    // gives.
    EXPECT_EQ(ui.boxes, one_box(w, settings_not_saved_text(), L"Tidewell", MB_ICONERROR));
    EXPECT_FALSE(IsWindow(w));
    // The choice stays in memory although the file was not written, and the window still closes.
    EXPECT_TRUE(g_settings.fullscreen);
    EXPECT_FALSE(exists(user_path("settings.json")));
    // The failed save is logged first, and the controller database is written all the same; it
    // reports 0 user mappings because none were set.
    EXPECT_EQ(log_lines(), (Strings{"settings not saved: cannot write settings.json.tmp (error 5)",
                                    "wrote merged gamecontrollerdb (0 user mappings)"}));

    // With the folder gone, the next OK saves without a box and the fullscreen choice from the
    // first OK reaches the disk.
    remove_path(user_path("settings.json.tmp"));
    ui.boxes.clear();
    click(open(), kOk);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_TRUE(saved().fullscreen);
}

TEST_F(SettingsWindow, BrowseFillsTheFolderWithoutSaving) {
    UiCapture ui;
    HWND w = open();
    // One scripted folder answer; the second Browse finds the queue empty and acts as a cancelled
    // dialog.
    ui.folder_choices = {L"E:\\Pictures\\Tide"};
    click(w, kBrowse);
    ASSERT_EQ(ui.folder_dialogs.size(), 1u);
    EXPECT_EQ(ui.folder_dialogs[0].owner, w);
    EXPECT_EQ(ui.folder_dialogs[0].title, L"Choose a folder for screenshots");
    EXPECT_EQ(item_text(w, kScreenshotDir), L"E:\\Pictures\\Tide");
    click(w, kBrowse);  // cancelled: the text stays
    EXPECT_EQ(item_text(w, kScreenshotDir), L"E:\\Pictures\\Tide");
    // Browse only fills the edit control; nothing is saved until OK.
    EXPECT_FALSE(exists(user_path("settings.json")));
    click(w, kOk);
    EXPECT_EQ(g_settings.screenshot_dir, "E:\\Pictures\\Tide");
}

// Groups the import tests under their own name; it adds nothing to SettingsWindow.
class ImportSave : public SettingsWindow {};

TEST_F(ImportSave, OnlyA64KiBFileIsAccepted) {
    UiCapture ui;
    HWND w = open();
    click(w, kImportSave);  // cancelled dialog: nothing at all
    ASSERT_EQ(ui.file_dialogs.size(), 1u);
    EXPECT_EQ(ui.file_dialogs[0].owner, w);
    EXPECT_EQ(ui.file_dialogs[0].title, L"Choose a save file to import");
    using Types = std::vector<std::pair<std::wstring, std::wstring>>;
    EXPECT_EQ(ui.file_dialogs[0].types, (Types{{L"Save file (*.sav)", L"*.sav"}, {L"All files (*.*)", L"*.*"}}));
    EXPECT_TRUE(ui.boxes.empty());

    // One byte under 64 KiB, one byte over, and an empty file: each is refused with the same error
    // box and no question.
    for (size_t size : {65535u, 65537u, 0u}) {
        ui.boxes.clear();
        write_install_file("wrong.sav", std::string(size, 'x'));
        ui.file_choices = {install_path("wrong.sav")};
        click(w, kImportSave);
        EXPECT_EQ(ui.boxes, one_box(w, kNotASave, L"Tidewell", MB_ICONERROR)) << size;
    }
    ui.boxes.clear();
    // A file that does not exist gets the same refusal.
    ui.file_choices = {install_path("missing.sav")};
    click(w, kImportSave);
    EXPECT_EQ(ui.boxes, one_box(w, kNotASave, L"Tidewell", MB_ICONERROR));
    // No refused import writes the default save or settings.json.
    EXPECT_FALSE(exists(user_path("crh-play.sav")));
    EXPECT_FALSE(exists(user_path("settings.json")));
}

TEST_F(ImportSave, GoodFileReplacesTheDefaultSaveAndDetachesTheOldOne) {
    UiCapture ui;
    g_settings.save_path = "C:\\elsewhere.sav";
    write_user_file("crh-play.sav", "old");
    // 65536 bytes, the accepted size.
    const std::string content = repeat("\x01\x02", 32768);
    write_install_file("mine.sav", content);
    HWND w = open();

    ui.file_choices = {install_path("mine.sav")};
    click(w, kImportSave);  // the question answered No
    // Only the question is shown, and the default save keeps its old content.
    EXPECT_EQ(ui.boxes, one_box(w, kImportQuestion, L"Import save", MB_ICONQUESTION | MB_YESNO));
    EXPECT_EQ(read_user_file("crh-play.sav"), "old");

    ui.boxes.clear();
    ui.file_choices = {install_path("mine.sav")};
    // Yes to the question copies the file over the default save, leaves the original as it was,
    // and clears save_path so that it names the default save.
    ui.answers = {IDYES};
    click(w, kImportSave);
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[1], one_box(w, kImported, L"Tidewell", MB_ICONINFORMATION)[0]);
    EXPECT_EQ(read_user_file("crh-play.sav"), content);
    EXPECT_EQ(read_install_file("mine.sav"), content);
    EXPECT_EQ(g_settings.save_path, "");
    // The cleared path is already in settings.json, without an OK.
    EXPECT_EQ(saved().save_path, "");
    click(w, kCancel);  // the import stays
    EXPECT_EQ(saved().save_path, "");
}

TEST_F(ImportSave, CopyFailureChangesNothing) {
    UiCapture ui;
    g_settings.save_path = "C:\\elsewhere.sav";
    CreateDirectoryW(user_path("crh-play.sav").c_str(), nullptr);  // a folder where the save goes
    write_install_file("mine.sav", std::string(65536, 'z'));
    HWND w = open();
    ui.file_choices = {install_path("mine.sav")};
    ui.answers = {IDYES};
    click(w, kImportSave);
    ASSERT_EQ(ui.boxes.size(), 2u);
    // The question box, then an error box; save_path and settings.json stay untouched.
    EXPECT_EQ(ui.boxes[1], one_box(w, L"The save could not be copied.", L"Tidewell", MB_ICONERROR)[0]);
    EXPECT_EQ(g_settings.save_path, "C:\\elsewhere.sav");
    EXPECT_FALSE(exists(user_path("settings.json")));
}

// Fixture for the delete tests; every one starts with a default save in the per-user folder.
class DeleteSave : public SettingsWindow {
protected:
    void SetUp() override {
        SettingsWindow::SetUp();
        write_user_file("crh-play.sav", "default save");
    }
    // Runs Delete save with the question answered Yes; returns the boxes shown.
    std::vector<ShownBox> delete_save(HWND w) {
        UiCapture ui;
        ui.answers = {IDYES};
        click(w, kDeleteSave);
        return ui.boxes;
    }
    // A file beside the test program's folder: outside both of the launcher's folders.
    static std::wstring beside_install(const std::wstring& name) {
        // Cuts the install path at its last backslash and adds name, giving a path in the install
        // folder's parent.
        return install_dir().substr(0, install_dir().rfind(L'\\')) + L"\\" + name;
    }
};

// With no answer queued the question gets No, so nothing is deleted or saved.
TEST_F(DeleteSave, NoKeepsEverything) {
    HWND w = open();
    UiCapture ui;
    click(w, kDeleteSave);
    EXPECT_EQ(ui.boxes, one_box(w, kDeleteQuestion, L"Delete save", kQuestion));
    EXPECT_TRUE(exists(user_path("crh-play.sav")));
    EXPECT_FALSE(exists(user_path("settings.json")));
}

// A chosen save inside the per-user or install folder is deleted together with the default save,
// and the cleared save_path is saved at once.
TEST_F(DeleteSave, InsideSavesAreDeleted) {
    write_user_file("saves/mine.sav", "mine");
    write_install_file("legacy.sav", "legacy");
    for (const std::wstring& save : {user_path("saves/mine.sav"), install_path("legacy.sav")}) {
        write_user_file("crh-play.sav", "default save");
        g_settings.save_path = w2u(save);
        HWND w = open();
        auto boxes = delete_save(w);
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0], one_box(w, kDeleteQuestion, L"Delete save", kQuestion)[0]);
        EXPECT_EQ(boxes[1], one_box(w, kDeleted, L"Tidewell", MB_ICONINFORMATION)[0]);
        EXPECT_FALSE(exists(save));
        EXPECT_FALSE(exists(user_path("crh-play.sav")));
        EXPECT_EQ(g_settings.save_path, "");
        EXPECT_EQ(saved().save_path, "");
    }
}

TEST_F(DeleteSave, DefaultSaveMissingIsNoError) {
    remove_path(user_path("crh-play.sav"));
    HWND w = open();
    auto boxes = delete_save(w);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, kDeleted);
}

// Outside saves are only detached: a foreign folder, a sibling folder whose name begins with
// the installation folder's name, and a path that climbs out of the per-user folder with "..".
TEST_F(DeleteSave, OutsideSavesAreKeptAndDetached) {
    // The install folder's own name, used below to build a sibling folder whose name begins with
    // it.
    const std::wstring leaf = install_dir().substr(install_dir().rfind(L'\\') + 1);
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const struct {
        std::wstring file;     // where the save really is
        std::wstring as_typed; // how settings.json names it
    } cases[] = {
        {std::wstring(temp) + L"tidewell-foreign.sav", std::wstring(temp) + L"tidewell-foreign.sav"},
        {beside_install(leaf + L"-old\\crh.sav"), install_dir() + L"-old\\crh.sav"},
        {beside_install(L"tidewell-climbed.sav"), user_folder() + L"\\..\\..\\tidewell-climbed.sav"},
    };
    for (const auto& c : cases) {
        write_bytes(c.file, "foreign");
        write_user_file("crh-play.sav", "default save");
        g_settings.save_path = w2u(c.as_typed);
        HWND w = open();
        auto boxes = delete_save(w);
        ASSERT_EQ(boxes.size(), 2u);
        // The question carries the outside note, the foreign file keeps its content, and the
        // default save is still deleted.
        EXPECT_EQ(boxes[0].text, std::wstring(kDeleteQuestion) + kOutsideNote);
        EXPECT_EQ(boxes[1].text, kDeleted);
        EXPECT_EQ(read_bytes(c.file), "foreign");
        EXPECT_FALSE(exists(user_path("crh-play.sav")));
        EXPECT_EQ(g_settings.save_path, "");
        EXPECT_EQ(saved().save_path, "");
        remove_path(c.file);
    }
    remove_path(install_dir() + L"-old");
}

// A save that stays on disk is reported, and the settings keep naming it.
TEST_F(DeleteSave, UndeletableSaveIsReportedAndKept) {
    // Three ways of keeping a file in place, each tried for a chosen save and for the default
    // save.
    const struct {
        const char* how;
        bool current_is_default;
    } cases[] = {{"read-only", false}, {"open", false}, {"shared for deletion", false},
                 {"read-only", true},  {"open", true},  {"shared for deletion", true}};
    for (const auto& c : cases) {
        write_user_file("crh-play.sav", "default save");
        write_user_file("mine.sav", "mine");
        const std::wstring locked = c.current_is_default ? user_path("crh-play.sav") : user_path("mine.sav");
        g_settings.save_path = c.current_is_default ? "" : w2u(user_path("mine.sav"));
        // Saves first, so settings.json exists and its bytes can show that a failed delete
        // rewrites nothing.
        save_settings();
        const std::string settings_before = read_user_file("settings.json");

        // Shared for deletion, the file is only marked: DeleteFileW reports success, and the file
        // stays as long as the other program keeps it open.
        HANDLE handle = INVALID_HANDLE_VALUE;
        const std::string how = c.how;
        // Read-only makes the delete fail; a handle opened without FILE_SHARE_DELETE blocks it;
        // with FILE_SHARE_DELETE the file is only marked, as explained above.
        if (how == "read-only")
            SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_READONLY);
        else
            handle = CreateFileW(locked.c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | (how == "open" ? 0 : FILE_SHARE_DELETE), nullptr, OPEN_EXISTING,
                                 0, nullptr);

        HWND w = open();
        auto boxes = delete_save(w);
        ASSERT_EQ(boxes.size(), 2u) << c.how;
        EXPECT_EQ(boxes[1], one_box(w, kNotDeleted, L"Tidewell", MB_ICONERROR)[0]) << c.how;
        EXPECT_TRUE(exists(locked)) << c.how;
        // save_path still names the file that stayed.
        EXPECT_EQ(g_settings.save_path, c.current_is_default ? "" : w2u(user_path("mine.sav")));
        EXPECT_EQ(read_user_file("settings.json"), settings_before) << c.how;

        // Undoes the lock so the next case can rewrite the files, and destroys the window, which
        // stays open after Delete save.
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_NORMAL);
        DestroyWindow(w);
    }
}

// The default save named in other letter case or by its 8.3 short name is still the app's own
// save: no promise to keep it, and it is deleted once, as the fresh start announces.
TEST_F(DeleteSave, TheDefaultSaveUnderAnotherNameIsTheAppsOwnSave) {
    const std::wstring default_save = user_path("crh-play.sav");
    wchar_t short_name[MAX_PATH] = {};
    // Gets the 8.3 name of the default save, which exists since SetUp wrote it.
    ASSERT_NE(GetShortPathNameW(default_save.c_str(), short_name, MAX_PATH), 0u);
    std::wstring upper = default_save;
    // Upper-cases the whole path in place; Windows file names compare without case, so this still
    // names the same file.
    CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    for (const std::wstring& alias : {upper, std::wstring(short_name)}) {
        // Each alias must differ from the plain path as text. Where the volume has no short names,
        // GetShortPathNameW gives the long path back, and this assertion then stops the test.
        ASSERT_NE(alias, default_save);
        write_user_file("crh-play.sav", "default save");
        g_settings.save_path = w2u(alias);
        HWND w = open();
        auto boxes = delete_save(w);
        ASSERT_EQ(boxes.size(), 2u);
        // Not promised to be kept, so deleting it makes the announced fresh start true.
        EXPECT_EQ(boxes[0].text, std::wstring(kDeleteQuestion)) << w2u(alias);
        EXPECT_EQ(boxes[1].text, kDeleted) << w2u(alias);
        EXPECT_FALSE(exists(default_save)) << w2u(alias);
        EXPECT_EQ(g_settings.save_path, "");
        DestroyWindow(w);
    }
}

}  // namespace
