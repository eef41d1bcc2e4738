// The main window: its class registration (shared by all four launcher window classes), its
// seven controls and its commands.
#pragma once

#include <windows.h>

// The launcher's one UI font, created at start-up and never deleted.
extern HFONT g_font;
extern HWND g_rom_label;
extern HWND g_play;
extern HWND g_status;

enum MainControlId {
    kIdRomLabel = 100,
    kIdStatus = 101,
    kIdPlay = 102,
    kIdChangeRom = 103,
    kIdSettings = 104,
    kIdHelp = 105,
    kIdOpenLog = 106,
};

// Marks the launcher's own main window with the key of its per-user folder, so a second start
// for the same folder finds the window to bring forward.
constexpr wchar_t kInstanceProp[] = L"TidewellInstance";

HFONT create_ui_font();
// EnumChildWindows callback: hands g_font to every child it visits.
BOOL CALLBACK set_font_proc(HWND child, LPARAM);
void register_window_classes(HINSTANCE instance);
// Creates the 740 x 500 main window; null when that fails.
HWND create_main_window(HINSTANCE instance);
LRESULT CALLBACK main_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
