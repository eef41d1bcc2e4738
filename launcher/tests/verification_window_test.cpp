// The verification window as the player first sees it: the display's pixels at the first
// progress report of a check, before anything has dispatched a message to it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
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

// A window's client area, one 0x00RRGGBB value per pixel.
struct Pixels {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;
    std::uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

// A binary PPM as ImageMagick writes it; empty until the file holds all its pixels.
Pixels read_ppm(const std::string& bytes) {
    Pixels p;
    int width = 0, height = 0, max = 0, header = 0;
    if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &width, &height, &max, &header) != 3 || max != 255) return p;
    const size_t data = static_cast<size_t>(header) + 1;  // one white-space character ends the header
    if (width <= 0 || height <= 0 || bytes.size() < data + static_cast<size_t>(width) * height * 3) return p;
    p.width = width;
    p.height = height;
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
        const auto* c = reinterpret_cast<const unsigned char*>(bytes.data() + data + 3 * i);
        p.rgb.push_back((std::uint32_t{c[0]} << 16) | (std::uint32_t{c[1]} << 8) | c[2]);
    }
    return p;
}

// What the display shows of a window's client area: Wine paints into a window surface of its
// own and shows it on the X display when it flushes, so the picture is taken from the display
// with ImageMagick's import (a Unix program, which Wine starts). Nothing is dispatched while it
// runs, as during the read of a piece of the file.
Pixels displayed_client(HWND window) {
    RECT rc;
    GetClientRect(window, &rc);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    const std::wstring file = TempInstall::install_path("first-frame.ppm");
    DeleteFileW(file.c_str());
    std::wstring unix_file = file.substr(2);  // the build tree is reached through drive Z:, the root
    for (wchar_t& c : unix_file)
        if (c == L'\\') c = L'/';
    std::wstring command = L"import -window root -crop " + std::to_wstring(rc.right) + L"x" +
                           std::to_wstring(rc.bottom) + L"+" + std::to_wstring(origin.x) + L"+" +
                           std::to_wstring(origin.y) + L" +repage -depth 8 ppm:" + unix_file;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(L"Z:\\usr\\bin\\import", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &si, &pi)) {
        ADD_FAILURE() << "ImageMagick's import could not be started (scripts/setup.sh installs it)";
        return {};
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // The handle may stand for Wine's launcher of the Unix program: wait for the whole picture.
    Pixels p;
    for (int i = 0; i < 300 && p.rgb.empty(); ++i) {
        Sleep(100);
        if (TempInstall::exists(file)) p = read_ppm(TempInstall::read_bytes(file));
    }
    EXPECT_FALSE(p.rgb.empty()) << "no picture from import";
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

// The first progress report sets the label's text before it dispatches any message: take the
// display's picture then, as it stood while the first piece of the file was read.
LRESULT CALLBACK grab_first_frame(int code, WPARAM wp, LPARAM lp) {
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lp);
    if (code == HC_ACTION && call->message == WM_SETTEXT && GetDlgCtrlID(call->hwnd) == kLabel && !g_first.seen) {
        HWND verify = GetParent(call->hwnd);
        if (verify == verification_window()) {
            g_first.seen = true;
            g_first.pixels = displayed_client(verify);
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

// Before the first read the whole window is on the display: the face colour around its controls,
// the label's text and the bar, nothing left blank or black.
TEST_F(VerificationWindow, TheFirstFrameShowsTheBackgroundTheLabelAndTheBar) {
    g_first = FirstFrame{};
    main = create_main_window(GetModuleHandleW(nullptr));
    ASSERT_NE(main, nullptr);
    pump();
    make_zero_file(install_path("zeros.nds"), kRomSize);
    ui.file_choices.push_back(install_path("zeros.nds"));
    g_hook = SetWindowsHookExW(WH_CALLWNDPROC, grab_first_frame, nullptr, GetCurrentThreadId());
    ASSERT_NE(g_hook, nullptr);
    // A message waits in the queue as the window is made, as after the file dialog.
    PostMessageW(main, WM_NULL, 0, 0);
    click(main, kIdChangeRom);
    ASSERT_TRUE(g_first.seen);
    ASSERT_FALSE(g_first.pixels.rgb.empty());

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
