/*
 * Builds the launcher's main window and the window classes it shares with its companion windows.
 * At start-up the four classes are registered from one class record; the main window is then
 * created, and its WM_CREATE lays out the controls from a table, stores the ROM label, Play button
 * and status line in globals, and gives every child the shared font. Clicks reach main_proc as
 * WM_COMMAND and are dispatched by control id to starting the game, changing the ROM, settings,
 * the user guide or the log. Destroying the main window posts the quit message that ends the
 * message loop.
 */
#include "main_window.h"

#include <shellapi.h>

#include <string>

#include "capture_window.h"
#include "control_table.h"
#include "game_start.h"
#include "keyboard_window.h"
#include "paths.h"
#include "rom_check.h"
#include "settings_window.h"
#include "ui.h"
#include "version.h"

// Sent to every child by set_font_proc; while null, WM_SETFONT leaves the controls with the system
// font.
HFONT g_font = nullptr;
// Filled by on_create from the control ids once the controls exist; null before WM_CREATE.
HWND g_rom_label = nullptr;
HWND g_play = nullptr;
HWND g_status = nullptr;

namespace {

// Pairs a class name with its procedure; the rest of the class record is shared.
struct WindowClass {
    const wchar_t* name;
    WNDPROC proc;
};

// Registered in this order at start-up, all from one class record.
const WindowClass kWindowClasses[] = {
    {L"CRHMainWnd", main_proc},
    {L"CRHSettingsWnd", settings_proc},
    {L"CRHCaptureWnd", capture_proc},
    {L"CRHKbWnd", kb_proc},
};

const ControlSpec kMainControls[] = {
    {L"STATIC", kIdRomLabel, L"ROM: (none selected)", 20, 20, 700, 24, 0, 0},
    {L"BUTTON", kIdPlay, L"Play Comet Rally Heroes", 240, 200, 240, 44, BS_DEFPUSHBUTTON, 0},
    {L"BUTTON", kIdChangeRom, L"Change ROM...", 300, 260, 120, 28, 0, 0},
    {L"BUTTON", kIdSettings, L"Settings", 300, 300, 120, 28, 0, 0},
    {L"BUTTON", kIdHelp, L"Help", 300, 340, 120, 28, 0, 0},
    {L"BUTTON", kIdOpenLog, L"Open log", 620, 400, 90, 24, 0, 0},
    // The status line overlaps the bottom of "Open log"; clipping siblings keeps it from painting
    // over the button.
    {L"STATIC", kIdStatus, L"", 20, 420, 700, 24, WS_CLIPSIBLINGS, 0},
};

void on_create(HWND hwnd) {
    create_controls(hwnd, kMainControls);
    g_rom_label = GetDlgItem(hwnd, kIdRomLabel);
    g_play = GetDlgItem(hwnd, kIdPlay);
    // Font and ROM check come after the handles are stored, so both see the controls in place.
    g_status = GetDlgItem(hwnd, kIdStatus);
    EnumChildWindows(hwnd, set_font_proc, 0);
    check_stored_rom();
    SetWindowTextW(hwnd, (L"Tidewell " + u2w(kVersion)).c_str());
}

// Text files open in Notepad; the path is quoted because it may hold blanks.
void open_in_notepad(HWND hwnd, const std::wstring& path) {
    ShellExecuteW(hwnd, L"open", L"notepad.exe", (L"\"" + path + L"\"").c_str(), nullptr, SW_SHOWNORMAL);
}

void show_user_guide(HWND hwnd) {
    const std::wstring guide = exe_dir() + L"\\docs\\USER_GUIDE.txt";
    // A missing guide gets a message of its own instead of an empty or failing Notepad.
    if (GetFileAttributesW(guide.c_str()) == INVALID_FILE_ATTRIBUTES) {
        g_message_box(hwnd, L"The user guide could not be found.", L"Tidewell", MB_ICONINFORMATION);
        return;
    }
    open_in_notepad(hwnd, guide);
}

// Ids not listed, such as the labels', are ignored.
void on_command(HWND hwnd, int id) {
    switch (id) {
    case kIdPlay:
        launch_game(hwnd);
        break;
    case kIdChangeRom:
        change_rom(hwnd);
        break;
    case kIdSettings:
        open_settings_window(hwnd);
        break;
    case kIdHelp:
        show_user_guide(hwnd);
        break;
    case kIdOpenLog:
        open_in_notepad(hwnd, user_dir() + L"\\launcher.log");
        break;
    default:
        break;
    }
}

}  // namespace

HFONT create_ui_font() {
    // A negative height asks for a character height of 13 pixels rather than a cell height.
    return CreateFontW(-13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI");
}

BOOL CALLBACK set_font_proc(HWND child, LPARAM) {
    // TRUE redraws the control with the new font; returning TRUE keeps the enumeration going over
    // every descendant.
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(g_font), TRUE);
    return TRUE;
}

void register_window_classes(HINSTANCE instance) {
    WNDCLASSW wc{};
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A system colour index plus one is accepted as a class background brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    for (const WindowClass& c : kWindowClasses) {
        wc.lpfnWndProc = c.proc;
        wc.lpszClassName = c.name;
        RegisterClassW(&wc);
    }
}

HWND create_main_window(HINSTANCE instance) {
    // Without a sizing border or maximize box the window keeps its 740 by 500 outer size.
    return CreateWindowExW(0, L"CRHMainWnd", L"Tidewell", WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                           CW_USEDEFAULT, CW_USEDEFAULT, 740, 500, nullptr, nullptr, instance, nullptr);
}

LRESULT CALLBACK main_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
    case WM_CREATE:
        on_create(hwnd);
        break;
    case WM_COMMAND:
        on_command(hwnd, LOWORD(wparam));
        break;
    case WM_DESTROY:
        // A window property must be removed before its window is gone; PostQuitMessage(0) makes
        // the loop end with code 0.
        RemovePropW(hwnd, kInstanceProp);
        PostQuitMessage(0);
        break;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}
