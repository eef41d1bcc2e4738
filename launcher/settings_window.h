#pragma once
// The settings window: mods, layout, online and display options, save backups, the controller
// and keyboard windows, and save import and deletion. Its controls reach g_settings only through
// OK; save import and deletion act at once.
#include <windows.h>

LRESULT CALLBACK settings_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// The OK action: reads every control back into g_settings, saves (a failure shown to the player),
// rewrites the merged controller database, drops the engine's in-game overrides and destroys the
// window.
void settings_apply(HWND dlg);
// Saves the settings for a choice the player just made: a failure is also shown to the player,
// in a box owned by `owner` that names where the file should have gone. True when saved.
bool save_settings_or_tell(HWND owner);
// The main window's Settings command: a new settings window on every call.
HWND open_settings_window(HWND owner);
