#include "settings_window.h"

#include "capture_window.h"
#include "control_table.h"
#include "controller_db.h"
#include "keyboard_window.h"
#include "main_window.h"
#include "mods.h"
#include "paths.h"
#include "settings.h"
#include "ui.h"

#include <commctrl.h>

#include <cwchar>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum : int {
    kIdModList = 200,
    kIdLayout = 201,
    kIdImportSave = 203,
    kIdDeleteSave = 204,
    kIdConfigureController = 206,
    kIdMapKeyboard = 208,
    kIdPlayerName = 209,
    kIdOnlineMode = 210,
    kIdOk = 211,
    kIdCancel = 212,
    kIdWindowSize = 500,
    kIdFullscreen = 501,
    kIdBorderless = 502,
    kIdOverlay = 503,
    kIdGameSpeed = 504,
    kIdScreenshots = 505,
    kIdScreenshotDir = 506,
    kIdBrowse = 507,
    kIdBackups = 508,
    kIdInternalRes = 509,
    kIdTexUpscale = 510,
    kIdAntiAlias = 511,
    kIdSupersampling = 512,
};

// Shared by filling and by OK: the listed items of the combo boxes, in item order.
const std::string layouts[] = {"stacked", "separate"};
const int scales[] = {1, 2, 3, 4};  // window size, internal resolution and supersampling
const int speeds[] = {25, 50, 75, 100, 150, 200, 300, 400, 600, 800};
const int counts[] = {0, 5, 10, 20, 50};
const int texup[] = {1, 2, 4};
const int aaopts[] = {0, 2, 4, 8};

constexpr size_t kPlayerNameUnits = 127;
constexpr size_t kScreenshotDirUnits = 1023;
constexpr int kModColumnWidth = 300;
constexpr DWORD kEdit = ES_AUTOHSCROLL;
constexpr DWORD kList = CBS_DROPDOWNLIST;
constexpr DWORD kCheck = BS_AUTOCHECKBOX;
constexpr DWORD kPush = BS_PUSHBUTTON;

const ControlSpec kSettingsControls[] = {
    {L"STATIC", 0, L"Mods (take effect next launch)", 20, 10, 240, 18, 0, 0},
    {L"SysListView32", kIdModList, L"", 20, 30, 330, 150, LVS_REPORT | LVS_SINGLESEL | LVS_NOCOLUMNHEADER,
     WS_EX_CLIENTEDGE},
    {L"STATIC", 0, L"Screen layout", 380, 10, 150, 18, 0, 0},
    {L"COMBOBOX", kIdLayout, L"", 380, 30, 140, 120, kList, 0},
    {L"STATIC", 0, L"Controller", 380, 65, 150, 18, 0, 0},
    {L"BUTTON", kIdConfigureController, L"Configure controller...", 380, 85, 150, 24, kPush, 0},
    {L"STATIC", 0, L"Keyboard", 380, 120, 150, 18, 0, 0},
    {L"BUTTON", kIdMapKeyboard, L"Map keyboard...", 380, 140, 150, 24, kPush, 0},
    {L"STATIC", 0, L"Player name (online)", 380, 172, 150, 18, 0, 0},
    {L"EDIT", kIdPlayerName, L"", 380, 192, 150, 22, kEdit, WS_EX_CLIENTEDGE},
    {L"BUTTON", kIdOnlineMode, L"Online mode (Wiimmfi)", 380, 219, 150, 20, kCheck, 0},
    {L"STATIC", 0, L"Display (QOL)", 380, 245, 150, 18, 0, 0},
    {L"STATIC", 0, L"Window size", 380, 268, 80, 18, 0, 0},
    {L"COMBOBOX", kIdWindowSize, L"", 465, 266, 70, 120, kList, 0},
    {L"BUTTON", kIdFullscreen, L"Fullscreen", 380, 292, 140, 20, kCheck, 0},
    {L"BUTTON", kIdBorderless, L"Borderless window", 380, 315, 140, 20, kCheck, 0},
    {L"BUTTON", kIdOverlay, L"On-screen overlay (F11)", 380, 338, 160, 20, kCheck, 0},
    {L"STATIC", 0, L"Game speed", 380, 363, 90, 18, 0, 0},
    {L"COMBOBOX", kIdGameSpeed, L"", 465, 361, 90, 160, kList, 0},
    {L"BUTTON", kIdScreenshots, L"Screenshots (F12)", 380, 392, 150, 20, kCheck, 0},
    {L"EDIT", kIdScreenshotDir, L"", 380, 415, 110, 22, kEdit, WS_EX_CLIENTEDGE},
    {L"BUTTON", kIdBrowse, L"Browse...", 495, 415, 80, 22, kPush, 0},
    {L"STATIC", 0, L"Save backups", 380, 444, 90, 18, 0, 0},
    {L"COMBOBOX", kIdBackups, L"", 465, 442, 110, 120, kList, 0},
    {L"STATIC", 0, L"Internal res", 380, 470, 90, 18, 0, 0},
    {L"COMBOBOX", kIdInternalRes, L"", 465, 468, 110, 120, kList, 0},
    {L"STATIC", 0, L"Tex upscale", 380, 496, 90, 18, 0, 0},
    {L"COMBOBOX", kIdTexUpscale, L"", 465, 494, 110, 120, kList, 0},
    {L"STATIC", 0, L"Anti-alias", 380, 522, 90, 18, 0, 0},
    {L"COMBOBOX", kIdAntiAlias, L"", 465, 520, 110, 120, kList, 0},
    {L"STATIC", 0, L"Supersamp.", 380, 548, 90, 18, 0, 0},
    {L"COMBOBOX", kIdSupersampling, L"", 465, 546, 110, 120, kList, 0},
    {L"STATIC", 0, L"Save data", 20, 200, 150, 18, 0, 0},
    {L"BUTTON", kIdImportSave, L"Import save file...", 20, 220, 150, 24, kPush, 0},
    {L"BUTTON", kIdDeleteSave, L"Delete save (fresh start)", 180, 220, 170, 24, kPush, 0},
    {L"BUTTON", kIdOk, L"OK", 380, 580, 90, 26, BS_DEFPUSHBUTTON, 0},
    {L"BUTTON", kIdCancel, L"Cancel", 480, 580, 90, 26, kPush, 0},
};

const wchar_t kTitle[] = L"Tidewell";

// The index of `value` in `table`, N when it is not there.
template <typename T, size_t N>
int index_of(const T (&table)[N], const T& value) {
    for (size_t i = 0; i < N; ++i)
        if (table[i] == value) return static_cast<int>(i);
    return static_cast<int>(N);
}

std::wstring format_int(const wchar_t* format, int value) {
    wchar_t buf[32];
    swprintf(buf, 32, format, value);
    return buf;
}

// "Off" for 0, otherwise the formatted number.
std::wstring off_or(const wchar_t* format, int value) {
    return value == 0 ? std::wstring(L"Off") : format_int(format, value);
}

// The labelled items of `listed`, then the stored value as one more item when it is none of
// them: a value set elsewhere (by hand, by the engine's in-game changes) is shown as it is, and
// OK keeps it, instead of turning into another item.
template <typename T, size_t N, typename Label>
void fill_choice_combo(HWND dlg, int id, const T (&listed)[N], Label label, const T& stored) {
    HWND combo = GetDlgItem(dlg, id);
    auto add = [combo, label](const T& value) {
        const std::wstring item = label(value);
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    };
    for (const T& value : listed) add(value);
    const int selected = index_of(listed, stored);
    if (selected == static_cast<int>(N)) add(stored);
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

int selected_index(HWND dlg, int id) {
    return static_cast<int>(SendDlgItemMessageW(dlg, id, CB_GETCURSEL, 0, 0));
}

// The value of a box filled by fill_choice_combo: the selected listed item, `stored` for the
// item after them (there only when `stored` is not listed), `fallback` when nothing is selected.
template <typename T, size_t N>
T chosen(HWND dlg, int id, const T (&listed)[N], const T& stored, const T& fallback) {
    const int index = selected_index(dlg, id);
    if (index >= 0 && index < static_cast<int>(N)) return listed[index];
    return index == static_cast<int>(N) ? stored : fallback;
}

bool is_checked(HWND dlg, int id) { return IsDlgButtonChecked(dlg, id) == BST_CHECKED; }

void set_checked(HWND dlg, int id, bool on) { CheckDlgButton(dlg, id, on ? BST_CHECKED : BST_UNCHECKED); }

// At most `units` UTF-16 units of a control's text, as UTF-8.
std::string control_text(HWND dlg, int id, size_t units) {
    std::vector<wchar_t> buf(units + 1, L'\0');
    GetDlgItemTextW(dlg, id, buf.data(), static_cast<int>(buf.size()));
    return w2u(buf.data());
}

// The id a mod-list item carries, or null for the placeholder.
const char* item_mod_id(HWND list, int index) {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = index;
    if (!SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return nullptr;
    return reinterpret_cast<const char*>(item.lParam);
}

void insert_mod_item(HWND list, int index, const std::wstring& text, char* id) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = index;
    item.pszText = const_cast<wchar_t*>(text.c_str());
    item.lParam = reinterpret_cast<LPARAM>(id);
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

bool mod_enabled(const std::string& id) {
    for (const std::string& enabled : g_settings.mods_enabled)
        if (enabled == id) return true;
    return false;
}

void fill_mod_list(HWND dlg) {
    HWND list = GetDlgItem(dlg, kIdModList);
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = kModColumnWidth;
    column.pszText = const_cast<wchar_t*>(L"mod");
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    if (g_mods.empty()) {
        insert_mod_item(list, 0, L"(no bundled mods)", nullptr);
        return;
    }
    int index = 0;
    for (const ModInfo& mod : g_mods) {
        char* id = new char[mod.id.size() + 1];
        std::memcpy(id, mod.id.c_str(), mod.id.size() + 1);
        insert_mod_item(list, index, u2w(mod.name + "  (v" + mod.version + ")"), id);
        LVITEMW state{};
        state.stateMask = LVIS_STATEIMAGEMASK;
        state.state = INDEXTOSTATEIMAGEMASK(mod_enabled(mod.id) ? 2 : 1);
        SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&state));
        ++index;
    }
}

void free_mod_ids(HWND dlg) {
    HWND list = GetDlgItem(dlg, kIdModList);
    int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) delete[] item_mod_id(list, i);
}

std::wstring layout_label(const std::string& layout) {
    if (layout == "stacked") return L"Stacked screens";
    if (layout == "separate") return L"Separate screens";
    return u2w(layout);  // a layout set elsewhere, by its stored name
}
std::wstring speed_label(int speed) { return format_int(L"%d%%", speed); }
// One backup is no item of the list, but a stored count of 1 is shown as one.
std::wstring backup_label(int count) { return count == 1 ? L"1 backup" : off_or(L"%d backups", count); }
std::wstring scale_label(int factor) { return format_int(L"%dx", factor); }
std::wstring aa_label(int level) { return off_or(L"%dx", level); }

// The settings the window was filled from, kept with it until it is destroyed: OK gives back a
// box's extra item as exactly the value it shows, even after another window's OK.
const LauncherSettings& shown_settings(HWND dlg) {
    return *reinterpret_cast<const LauncherSettings*>(GetWindowLongPtrW(dlg, GWLP_USERDATA));
}

void fill_controls(HWND dlg, const LauncherSettings& s) {
    fill_mod_list(dlg);
    fill_choice_combo(dlg, kIdLayout, layouts, layout_label, s.display_layout);
    if (!s.player_name.empty()) SetDlgItemTextW(dlg, kIdPlayerName, u2w(s.player_name).c_str());
    set_checked(dlg, kIdOnlineMode, s.online_mode);
    fill_choice_combo(dlg, kIdWindowSize, scales, scale_label, s.window_scale);
    set_checked(dlg, kIdFullscreen, s.fullscreen);
    set_checked(dlg, kIdBorderless, s.borderless);
    set_checked(dlg, kIdOverlay, s.overlay_enabled);
    fill_choice_combo(dlg, kIdGameSpeed, speeds, speed_label, s.game_speed);
    set_checked(dlg, kIdScreenshots, s.screenshots_enabled);
    std::wstring dir = s.screenshot_dir.empty() ? user_dir() + L"\\screenshots" : u2w(s.screenshot_dir);
    SetDlgItemTextW(dlg, kIdScreenshotDir, dir.c_str());
    fill_choice_combo(dlg, kIdBackups, counts, backup_label, s.backup_count);
    fill_choice_combo(dlg, kIdInternalRes, scales, scale_label, s.internal_resolution);
    fill_choice_combo(dlg, kIdTexUpscale, texup, scale_label, s.texture_upscale);
    fill_choice_combo(dlg, kIdAntiAlias, aaopts, aa_label, s.antialiasing);
    fill_choice_combo(dlg, kIdSupersampling, scales, scale_label, s.supersampling);
}

void read_enabled_mods(HWND dlg) {
    // Only the placeholder is listed when the mod index is missing or unreadable: the player
    // chose nothing, so the stored choice stays for the day the index is back.
    if (g_mods.empty()) return;
    g_settings.mods_enabled.clear();
    HWND list = GetDlgItem(dlg, kIdModList);
    int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        const char* id = item_mod_id(list, i);
        if (!id) continue;
        UINT image = static_cast<UINT>(SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(i),
                                                    LVIS_STATEIMAGEMASK)) >> 12;
        // Anything but the unticked image counts as ticked, an item without a check box too.
        if (image != 1) g_settings.mods_enabled.push_back(id);
    }
}

bool file_exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void browse_screenshot_dir(HWND dlg) {
    std::wstring folder = g_browse_folder(dlg, L"Choose a folder for screenshots");
    if (!folder.empty()) SetDlgItemTextW(dlg, kIdScreenshotDir, folder.c_str());
}

void import_save(HWND dlg) {
    std::wstring path = g_open_file_dialog(dlg, L"Choose a save file to import",
                                           {{L"Save file (*.sav)", L"*.sav"}, {L"All files (*.*)", L"*.*"}});
    if (path.empty()) return;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) || data.nFileSizeHigh != 0 ||
        data.nFileSizeLow != 0x10000) {
        g_message_box(dlg, L"That file is not a Comet Rally Heroes save (expected a 64 KiB .sav file).", kTitle,
                      MB_ICONERROR);
        return;
    }
    if (g_message_box(dlg,
                      L"Replace the app's current save with this file?\n\nA copy is made inside the app; the "
                      L"original file is never modified or deleted.",
                      L"Import save", MB_ICONQUESTION | MB_YESNO) != IDYES)
        return;
    create_user_dir();
    if (!CopyFileW(path.c_str(), default_save_path().c_str(), FALSE)) {
        g_message_box(dlg, L"The save could not be copied.", kTitle, MB_ICONERROR);
        return;
    }
    g_settings.save_path.clear();
    save_settings();
    g_message_box(dlg,
                  L"Save imported \u2014 a copy is now the app's working save.\n\nNote: importing saves is "
                  L"experimental \u2014 the game may still show the first-boot sequence even with a valid save (a "
                  L"known issue we are investigating).",
                  kTitle, MB_ICONINFORMATION);
}

// The path with "." and ".." segments resolved, so a typed "..\" cannot lead out of a folder
// while its text still begins with that folder.
std::wstring full_path(const std::wstring& path) {
    DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return path;
    std::wstring full(needed, L'\0');
    DWORD written = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (written == 0 || written >= needed) return path;
    full.resize(written);
    return full;
}

bool starts_with_folder(const std::wstring& path, const std::wstring& folder) {
    std::wstring prefix = full_path(folder);
    if (prefix.empty() || prefix.back() != L'\\') prefix += L'\\';
    return path.compare(0, prefix.size(), prefix) == 0;
}

// Deletes an existing file; false only when it is still there afterwards, whatever DeleteFileW
// answered (it can report success for a file that stays).
bool delete_existing(const std::wstring& path) {
    if (file_exists(path)) DeleteFileW(path.c_str());
    return !file_exists(path);
}

// The volume serial number and file index of an existing file or folder.
bool file_identity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool known = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    return known;
}

// One file under two names (other letter case, an 8.3 short name) is one file; paths of which
// one does not exist are compared as text.
bool same_file(const std::wstring& a, const std::wstring& b) {
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    if (file_identity(a, ia) && file_identity(b, ib))
        return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
               ia.nFileIndexLow == ib.nFileIndexLow;
    return a == b;
}

void delete_save(HWND dlg) {
    std::wstring current =
        full_path(g_settings.save_path.empty() ? default_save_path() : u2w(g_settings.save_path));
    // The default save under another name (other letter case, an 8.3 short name) is the app's
    // own save: calling it outside would promise to keep a file whose loss the player asked for.
    std::wstring default_save = full_path(default_save_path());
    bool default_is_current = same_file(default_save, current);
    bool inside = default_is_current || starts_with_folder(current, user_dir()) ||
                  starts_with_folder(current, exe_dir());
    std::wstring question = L"Delete the app's save file?\n\nThis resets all in-game progress and cannot be undone.";
    if (!inside)
        question += L"\n\nThe save file currently in use is outside this app's folders \u2014 it will only be "
                    L"detached, NOT deleted from disk.";
    if (g_message_box(dlg, question.c_str(), L"Delete save", MB_ICONWARNING | MB_YESNO) != IDYES) return;
    // A save that stays on disk is reported, and the settings keep naming it, rather than
    // announcing a fresh start that will not happen. The identity was taken before anything
    // was deleted, so one file is never deleted twice.
    bool kept =
        (inside && !delete_existing(current)) || (!default_is_current && !delete_existing(default_save));
    if (kept) {
        g_message_box(dlg, L"The save file could not be deleted.", kTitle, MB_ICONERROR);
        return;
    }
    g_settings.save_path.clear();
    save_settings();
    g_message_box(dlg, L"Save file deleted. The game will start fresh next time.", kTitle, MB_ICONINFORMATION);
}

// The capture and keyboard windows exist at most once: a second request brings the open one
// forward. Owned by the settings window, they close with it.
void open_unique_window(HWND existing, const wchar_t* cls, const wchar_t* title, HWND owner) {
    if (existing) {
        SetForegroundWindow(existing);
        return;
    }
    CreateWindowExW(0, cls, title, WS_VISIBLE | WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT, CW_USEDEFAULT, 480, 180,
                    owner, nullptr, GetModuleHandleW(nullptr), nullptr);
}

void on_command(HWND dlg, int id) {
    switch (id) {
    case kIdOk: settings_apply(dlg); break;
    case kIdCancel: DestroyWindow(dlg); break;
    case kIdBrowse: browse_screenshot_dir(dlg); break;
    case kIdImportSave: import_save(dlg); break;
    case kIdDeleteSave: delete_save(dlg); break;
    case kIdConfigureController: open_unique_window(g_cap_dlg, L"CRHCaptureWnd", L"Controller setup", dlg); break;
    case kIdMapKeyboard: open_unique_window(g_kb_dlg, L"CRHKbWnd", L"Keyboard setup", dlg); break;
    }
}

}  // namespace

bool save_settings_or_tell(HWND owner) {
    if (save_settings()) return true;
    const std::wstring text =
        L"Your settings could not be saved.\n\nThey should have been written to:\n" + settings_path();
    g_message_box(owner, text.c_str(), kTitle, MB_ICONERROR);
    return false;
}

void settings_apply(HWND dlg) {
    LauncherSettings& s = g_settings;
    read_enabled_mods(dlg);
    const LauncherSettings& shown = shown_settings(dlg);
    s.display_layout = chosen(dlg, kIdLayout, layouts, shown.display_layout, std::string("separate"));
    s.window_scale = chosen(dlg, kIdWindowSize, scales, shown.window_scale, 2);
    s.fullscreen = is_checked(dlg, kIdFullscreen);
    s.borderless = is_checked(dlg, kIdBorderless);
    s.overlay_enabled = is_checked(dlg, kIdOverlay);
    s.game_speed = chosen(dlg, kIdGameSpeed, speeds, shown.game_speed, 100);
    s.screenshots_enabled = is_checked(dlg, kIdScreenshots);
    s.screenshot_dir = control_text(dlg, kIdScreenshotDir, kScreenshotDirUnits);
    s.backup_count = chosen(dlg, kIdBackups, counts, shown.backup_count, 10);
    s.internal_resolution = chosen(dlg, kIdInternalRes, scales, shown.internal_resolution, 1);
    s.texture_upscale = chosen(dlg, kIdTexUpscale, texup, shown.texture_upscale, 1);
    s.antialiasing = chosen(dlg, kIdAntiAlias, aaopts, shown.antialiasing, 0);
    s.supersampling = chosen(dlg, kIdSupersampling, scales, shown.supersampling, 1);
    s.player_name = control_text(dlg, kIdPlayerName, kPlayerNameUnits);
    s.online_mode = is_checked(dlg, kIdOnlineMode);
    save_settings_or_tell(dlg);
    write_merged_controller_db();
    DeleteFileW(g_in_game_settings_path().c_str());
    DestroyWindow(dlg);
}

LRESULT CALLBACK settings_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
    case WM_CREATE:
        create_controls(hwnd, kSettingsControls);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new LauncherSettings(g_settings)));
        fill_controls(hwnd, shown_settings(hwnd));
        EnumChildWindows(hwnd, set_font_proc, 0);
        break;
    case WM_COMMAND:
        on_command(hwnd, LOWORD(wparam));
        break;
    case WM_DESTROY:
        // The list items own their id copies; the list itself goes after this message.
        free_mod_ids(hwnd);
        delete reinterpret_cast<LauncherSettings*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        break;
    }
    // WM_CLOSE included: the default handling destroys the window, writing nothing.
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

HWND open_settings_window(HWND owner) {
    return CreateWindowExW(0, L"CRHSettingsWnd", L"Settings \u2014 Tidewell", WS_VISIBLE | WS_CAPTION | WS_SYSMENU,
                           CW_USEDEFAULT, CW_USEDEFAULT, 600, 640, owner, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
}
