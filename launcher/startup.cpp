#include "startup.h"

#include <SDL.h>
#include <commctrl.h>

#include <cstdint>
#include <cwchar>
#include <string>

#include "main_window.h"
#include "mods.h"
#include "paths.h"
#include "settings.h"
#include "ui.h"
#include "version.h"

namespace {

// Looked up at run time: older Windows versions do not offer it, and then nothing is done.
void enable_per_monitor_dpi_awareness() {
    using SetContextFn = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (!user32) return;
    auto set_context =
        reinterpret_cast<SetContextFn>(reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
    if (set_context) set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
}

// Names this installation's per-user folder: one launcher may run per folder, since a second
// would share its log and settings files; portable installations do not block each other.
std::uint64_t instance_key() {
    std::wstring dir = user_dir();
    CharUpperBuffW(dir.data(), static_cast<DWORD>(dir.size()));  // one folder whatever its letter case
    std::uint64_t key = 14695981039346656037ull;  // FNV-1a
    for (wchar_t c : dir) {
        key ^= static_cast<std::uint16_t>(c);
        key *= 1099511628211ull;
    }
    return key;
}

// The main window of the launcher that runs for this folder, restored when minimised, comes to
// the front. Before that launcher has made its window there is nothing to show.
void bring_running_launcher_forward(std::uint64_t key) {
    for (HWND w = FindWindowExW(nullptr, nullptr, L"CRHMainWnd", nullptr); w;
         w = FindWindowExW(nullptr, w, L"CRHMainWnd", nullptr)) {
        if (reinterpret_cast<std::uintptr_t>(GetPropW(w, kInstanceProp)) != key) continue;
        if (IsIconic(w)) ShowWindow(w, SW_RESTORE);
        SetForegroundWindow(w);
        return;
    }
}

}  // namespace

int run_launcher(HINSTANCE instance) {
    // First of all, before any file is touched. The mutex stays held until the process ends.
    const std::uint64_t key = instance_key();
    wchar_t mutex_name[64];
    swprintf(mutex_name, 64, L"Local\\Tidewell-%016llx", static_cast<unsigned long long>(key));
    if (CreateMutexW(nullptr, FALSE, mutex_name) && GetLastError() == ERROR_ALREADY_EXISTS) {
        bring_running_launcher_forward(key);
        return 0;
    }

    enable_per_monitor_dpi_awareness();
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    g_font = create_ui_font();
    create_user_dir();
    log_line("===== Tidewell %s started =====", kVersion);
    load_settings();
    load_modindex();
    if (SDL_Init(SDL_INIT_JOYSTICK) != 0) log_line("SDL joystick init failed: %s", SDL_GetError());
    register_window_classes(instance);

    HWND main = create_main_window(instance);
    if (!main) {
        g_message_box(nullptr, L"Could not create the main window.", L"Tidewell", MB_ICONERROR);
        return 1;
    }
    SetPropW(main, kInstanceProp, reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(key)));
    SendMessageW(main, WM_SETFONT, reinterpret_cast<WPARAM>(g_font), TRUE);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }

    save_settings();
    SDL_Quit();
    log_line("===== Tidewell exiting =====");
    return 0;
}
