#include "support/launcher_windows.h"

#include "main_window.h"

#include <commctrl.h>

void LauncherWindows::SetUp() {
    TempInstall::SetUp();
    static const bool ready = [] {
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&icc);
        g_font = create_ui_font();
        register_window_classes(GetModuleHandleW(nullptr));
        return true;
    }();
    (void)ready;
}

void LauncherWindows::TearDown() {
    for (const wchar_t* cls : {L"CRHKbWnd", L"CRHCaptureWnd", L"CRHSettingsWnd"})
        for (HWND w : windows_of_class(cls)) DestroyWindow(w);
    pump();
}

std::wstring LauncherWindows::text_of(HWND hwnd) {
    int n = GetWindowTextLengthW(hwnd);
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(hwnd, text.data(), n + 1)));
    return text;
}

std::wstring LauncherWindows::item_text(HWND dlg, int id) { return text_of(GetDlgItem(dlg, id)); }

void LauncherWindows::click(HWND dlg, int id) { SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

std::vector<HWND> LauncherWindows::windows_of_class(const wchar_t* cls) {
    struct Search {
        const wchar_t* cls;
        std::vector<HWND> found;
    } search{cls, {}};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            wchar_t name[64] = {};
            GetClassNameW(w, name, 64);
            if (lstrcmpW(name, s->cls) == 0 && IsWindow(w)) s->found.push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void LauncherWindows::pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}
