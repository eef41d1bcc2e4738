// The verification window as the player first sees it: its pixels, read from the window at the
// first progress report of a check, before anything has dispatched a message to it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "main_window.h"
#include "rom_check.h"
#include "support/launcher_windows.h"
#include "support/test_files.h"
#include "support/ui_capture.h"

namespace {

constexpr std::int64_t kRomSize = 64ll << 20;
constexpr int kLabel = 400, kBar = 401;

// The client area of a window as it stands on screen, one 0x00RRGGBB value per pixel.
struct Pixels {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;
    std::uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

Pixels grab_client(HWND window) {
    Pixels p;
    RECT rc;
    GetClientRect(window, &rc);
    p.width = rc.right;
    p.height = rc.bottom;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = p.width;
    bi.bmiHeader.biHeight = -p.height;  // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC window_dc = GetDC(window);
    POINT origin{0, 0};
    HDC mem = CreateCompatibleDC(window_dc);
    HBITMAP bitmap = CreateDIBSection(window_dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, bitmap);
    BitBlt(mem, 0, 0, p.width, p.height, window_dc, origin.x, origin.y, SRCCOPY);
    GdiFlush();
    const auto* px = static_cast<const std::uint32_t*>(bits);
    p.rgb.assign(px, px + static_cast<size_t>(p.width) * p.height);
    for (std::uint32_t& v : p.rgb) v &= 0xFFFFFF;
    SelectObject(mem, old);
    DeleteObject(bitmap);
    DeleteDC(mem);
    ReleaseDC(window, window_dc);
    return p;
}

std::uint32_t rgb_of(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

// A control's rectangle in its parent's client coordinates.
RECT child_rect(HWND parent, int id) {
    RECT r;
    GetWindowRect(GetDlgItem(parent, id), &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

struct FirstFrame {
    bool seen = false;
    Pixels pixels;
    RECT label{}, bar{};
};
FirstFrame g_first;
HHOOK g_hook = nullptr;

HWND verification_window() {
    for (HWND w : LauncherWindows::windows_of_class(L"Static"))
        if (LauncherWindows::text_of(w) == L"Verifying ROM...") return w;
    return nullptr;
}

// The first progress report sets the label's text before it dispatches any message: read the
// window then, as it stood while the first piece of the file was read.
LRESULT CALLBACK grab_first_frame(int code, WPARAM wp, LPARAM lp) {
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lp);
    if (code == HC_ACTION && call->message == WM_SETTEXT && GetDlgCtrlID(call->hwnd) == kLabel && !g_first.seen) {
        HWND verify = GetParent(call->hwnd);
        if (verify == verification_window()) {
            g_first.seen = true;
            g_first.pixels = grab_client(verify);
            g_first.label = child_rect(verify, kLabel);
            g_first.bar = child_rect(verify, kBar);
        }
    }
    return CallNextHookEx(g_hook, code, wp, lp);
}

bool inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// Red, green and blue each below half: the ink of text.
bool dark(std::uint32_t v) { return ((v >> 16) & 0xFF) < 0x80 && ((v >> 8) & 0xFF) < 0x80 && (v & 0xFF) < 0x80; }

class VerificationWindow : public LauncherWindows {
protected:
    void TearDown() override {
        if (g_hook) UnhookWindowsHookEx(g_hook);
        g_hook = nullptr;
        if (main) DestroyWindow(main);
        pump();
        LauncherWindows::TearDown();
    }
    HWND main = nullptr;
    UiCapture ui;
};

// Before the first read the whole window is painted: the face colour around its controls, the
// label's text and the bar, nothing left black.
TEST_F(VerificationWindow, TheFirstFrameShowsTheBackgroundTheLabelAndTheBar) {
    g_first = FirstFrame{};
    main = create_main_window(GetModuleHandleW(nullptr));
    ASSERT_NE(main, nullptr);
    pump();
    make_zero_file(install_path("zeros.nds"), kRomSize);
    ui.file_choices.push_back(install_path("zeros.nds"));
    g_hook = SetWindowsHookExW(WH_CALLWNDPROC, grab_first_frame, nullptr, GetCurrentThreadId());
    ASSERT_NE(g_hook, nullptr);
    click(main, kIdChangeRom);
    ASSERT_TRUE(g_first.seen);

    const Pixels& p = g_first.pixels;
    const std::uint32_t face = rgb_of(GetSysColor(COLOR_BTNFACE));
    int background_wrong = 0, label_ink = 0, bar_black = 0, bar_drawn = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const std::uint32_t v = p.at(x, y);
            if (inside(g_first.bar, x, y)) {
                bar_black += v == 0;
                bar_drawn += v != face;
            } else if (inside(g_first.label, x, y)) {
                label_ink += dark(v);
            } else {
                background_wrong += v != face;
            }
        }
    EXPECT_EQ(background_wrong, 0);
    EXPECT_GT(label_ink, 20);  // "Reading file..."
    EXPECT_EQ(bar_black, 0);
    // Its frame at least: the bar's outline differs from the window's face.
    EXPECT_GE(bar_drawn, 2 * (g_first.bar.right - g_first.bar.left));
}

}  // namespace
