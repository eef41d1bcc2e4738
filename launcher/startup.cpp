#include "startup.h"

#include <SDL.h>
#include <commctrl.h>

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

}  // namespace

int run_launcher(HINSTANCE instance) {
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
