/*
 * Helpers for tests that build the launcher's windows on the test thread. SetUp readies the
 * installation and, once per process, the common controls, font and window classes. Tests then
 * drive windows with click or direct messages and check them with expect_fixed_frame and
 * expect_controls. windows_of_class and pump see only this thread's windows and queue, and
 * TearDown uses both to close what a test left open.
 */
#include "support/launcher_windows.h"

#include "main_window.h"

#include <commctrl.h>
#include <gtest/gtest.h>

void LauncherWindows::SetUp() {
    TempInstall::SetUp();
    // The static local initialises once per test process, so the window classes are never
    // registered twice.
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
    // Destroying these windows and then dispatching what that posted keeps one test's windows and
    // messages out of the next.
    for (const wchar_t* cls : {L"CRHKbWnd", L"CRHCaptureWnd", L"CRHSettingsWnd"})
        for (HWND w : windows_of_class(cls)) DestroyWindow(w);
    pump();
}

std::wstring LauncherWindows::text_of(HWND hwnd) {
    int n = GetWindowTextLengthW(hwnd);
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    // Resizing to the count GetWindowTextW reports drops the terminator slot and any shortfall
    // against the reported length.
    text.resize(static_cast<size_t>(GetWindowTextW(hwnd, text.data(), n + 1)));
    return text;
}

std::wstring LauncherWindows::item_text(HWND dlg, int id) { return text_of(GetDlgItem(dlg, id)); }

// SendMessageW runs the handler before returning, so a click's effects can be checked right after
// the call.
void LauncherWindows::click(HWND dlg, int id) { SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

std::vector<HWND> LauncherWindows::windows_of_class(const wchar_t* cls) {
    struct Search {
        const wchar_t* cls;
        std::vector<HWND> found;
    } search{cls, {}};
    // Only this thread's top-level windows are enumerated, not child controls.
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

namespace {

// The bits that tell a control's kind apart, compared whole so that a push button cannot pass
// for a default push button, nor a drop-down list for a drop-down combo box.
DWORD type_bits(const std::wstring& cls) {
    if (_wcsicmp(cls.c_str(), L"Button") == 0) return BS_TYPEMASK;
    if (_wcsicmp(cls.c_str(), L"Static") == 0) return SS_TYPEMASK;
    // Combo box kinds share these bits with no mask of their own; compared whole, they tell a
    // drop-down list from a drop-down.
    if (_wcsicmp(cls.c_str(), L"ComboBox") == 0) return CBS_DROPDOWNLIST | CBS_DROPDOWN | CBS_SIMPLE;
    if (_wcsicmp(cls.c_str(), WC_LISTVIEWW) == 0) return LVS_TYPEMASK;
    return 0;
}

}  // namespace

void LauncherWindows::expect_fixed_frame(HWND window, int width, int height) {
    RECT r{};
    GetWindowRect(window, &r);
    EXPECT_EQ(r.right - r.left, width);
    EXPECT_EQ(r.bottom - r.top, height);
    const DWORD frame = WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME;
    // Visible, caption and system menu must be set, and sizing border, minimise and maximise boxes
    // must be clear.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)) & frame,
              static_cast<DWORD>(WS_VISIBLE | WS_CAPTION | WS_SYSMENU));
}

void LauncherWindows::expect_controls(HWND parent, const std::vector<ControlRow>& rows) {
    std::vector<HWND> children;
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) children.push_back(c);
    ASSERT_EQ(children.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const ControlRow& r = rows[i];
        HWND c = children[i];
        SCOPED_TRACE(testing::Message() << "row " << i << " (id " << r.id << ")");
        wchar_t cls[64] = {};
        GetClassNameW(c, cls, 64);
        EXPECT_EQ(_wcsicmp(cls, r.cls), 0) << cls;
        EXPECT_EQ(GetDlgCtrlID(c), r.id);
        if (r.text) {
            EXPECT_EQ(text_of(c), r.text);
        }
        RECT rc;
        GetWindowRect(c, &rc);
        // The two corners are mapped from screen coordinates into the parent's client coordinates,
        // the units of ControlRow.
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rc), 2);
        EXPECT_EQ(rc.left, r.x);
        EXPECT_EQ(rc.top, r.y);
        EXPECT_EQ(rc.right - rc.left, r.w);
        // Closed, a combo box shows its edit part only; the height with its list is not read back.
        if (_wcsicmp(cls, L"ComboBox") != 0) {
            EXPECT_EQ(rc.bottom - rc.top, r.h);
        }
        const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(c, GWL_STYLE));
        const DWORD compared = WS_CHILD | WS_VISIBLE | WS_TABSTOP | type_bits(cls) | r.style;
        // WS_TABSTOP is in the mask but not in the expected value, so a row fails unless r.style
        // holds it. A BS_DEFPUSHBUTTON control also fails a row expecting BS_PUSHBUTTON, because
        // BS_TYPEMASK keeps the bit that differs.
        EXPECT_EQ(style & compared, WS_CHILD | WS_VISIBLE | r.style) << std::hex << style;
        const DWORD ex_style = static_cast<DWORD>(GetWindowLongPtrW(c, GWL_EXSTYLE));
        EXPECT_EQ(ex_style & WS_EX_CLIENTEDGE, r.ex_style & WS_EX_CLIENTEDGE) << std::hex << ex_style;
    }
}
