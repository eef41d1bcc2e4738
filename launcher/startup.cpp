#include "startup.h"

#include <commctrl.h>

#include "main_window.h"
#include "ui.h"

int run_launcher(HINSTANCE instance) {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    g_font = create_ui_font();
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
    return 0;
}
