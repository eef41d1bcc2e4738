// The keyboard window with real input: keys typed and buttons clicked through SendInput, so the
// window sees what the system makes of them (system keys, focus moved by a click).
#include "keyboard_window.h"
#include "settings.h"
#include "settings_window.h"
#include "support/launcher_windows.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

constexpr int kSkip = 321;
constexpr int kMapKeyboard = 208;

// Set by the watch timer: whether the thread was found in a menu's modal loop, and that the
// input sent before has been handled.
bool g_menu_seen = false;
bool g_settled = false;

// Runs from the thread's message loop, or from a menu's own loop when a key opened one: notes
// the menu and leaves it with Esc, as a player would.
void CALLBACK watch(HWND, UINT, UINT_PTR timer, DWORD) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (GetGUIThreadInfo(GetCurrentThreadId(), &info) && (info.flags & GUI_INMENUMODE)) {
        g_menu_seen = true;
        keybd_event(VK_ESCAPE, 0, 0, 0);
        keybd_event(VK_ESCAPE, 0, KEYEVENTF_KEYUP, 0);
        return;
    }
    KillTimer(nullptr, timer);
    g_settled = true;
}

class KeyboardInput : public LauncherWindows {
protected:
    void SetUp() override {
        LauncherWindows::SetUp();
        g_menu_seen = false;
        settings = open_settings_window(nullptr);
        ASSERT_NE(settings, nullptr);
        click(settings, kMapKeyboard);
        kb = g_kb_dlg;
        ASSERT_NE(kb, nullptr);
        SetForegroundWindow(kb);
        settle();
        ASSERT_EQ(GetForegroundWindow(), kb);
        ASSERT_EQ(GetFocus(), kb);
    }

    // Dispatches messages until the input sent so far has been handled.
    static void settle() {
        g_settled = false;
        SetTimer(nullptr, 0, 50, watch);
        MSG msg;
        while (!g_settled && GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    // Each key pressed and released, in order.
    static void type(std::initializer_list<WORD> keys) {
        for (WORD vk : keys) {
            INPUT in[2] = {};
            in[0].type = in[1].type = INPUT_KEYBOARD;
            in[0].ki.wVk = in[1].ki.wVk = vk;
            in[1].ki.dwFlags = KEYEVENTF_KEYUP;
            SendInput(2, in, sizeof(INPUT));
        }
        settle();
    }

    // A left click in the middle of a control, with the mouse.
    void click_with_mouse(int id) {
        RECT r;
        GetWindowRect(GetDlgItem(kb, id), &r);
        SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        INPUT in[2] = {};
        in[0].type = in[1].type = INPUT_MOUSE;
        in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
        SendInput(2, in, sizeof(INPUT));
        settle();
    }

    HWND settings = nullptr;
    HWND kb = nullptr;
};

// F10 arrives as WM_SYSKEYDOWN; it is mapped like any key and opens no system menu, so the next
// key is mapped too.
TEST_F(KeyboardInput, F10IsMappedAndOpensNoMenu) {
    type({VK_F10});
    EXPECT_FALSE(g_menu_seen);
    EXPECT_EQ(g_kb.keys[0], "F10");
    type({'Z'});
    EXPECT_EQ(g_kb.keys[1], "Z");
    EXPECT_EQ(g_kb.step, 2);
}

// Keys with Alt stay system keys: Alt+F4 still closes the window, saving what was mapped and
// keeping the entries of the buttons not yet asked.
TEST_F(KeyboardInput, AltF4StillClosesTheWindow) {
    g_settings.keyboard_mappings = {"a:P", "y:Y"};
    type({'Q'});
    INPUT in[4] = {};
    const WORD keys[4] = {VK_MENU, VK_F4, VK_F4, VK_MENU};
    for (int i = 0; i < 4; ++i) {
        in[i].type = INPUT_KEYBOARD;
        in[i].ki.wVk = keys[i];
        in[i].ki.dwFlags = i < 2 ? 0 : KEYEVENTF_KEYUP;
    }
    SendInput(4, in, sizeof(INPUT));
    settle();
    EXPECT_FALSE(IsWindow(kb));
    EXPECT_EQ(g_settings.keyboard_mappings, (std::vector<std::string>{"a:Q", "y:Y"}));
}

// A clicked button would keep the focus: the next letter would be lost and Space would press it
// again. The keys reach the mapping instead, Space and Return included.
TEST_F(KeyboardInput, KeysAfterAClickOnSkipAreMapped) {
    click_with_mouse(kSkip);
    EXPECT_EQ(g_kb.step, 1);
    EXPECT_EQ(GetFocus(), kb);
    type({'Z', VK_SPACE});
    click_with_mouse(kSkip);
    type({VK_RETURN});
    EXPECT_EQ(g_kb.keys[0], "");
    EXPECT_EQ(g_kb.keys[1], "Z");
    EXPECT_EQ(g_kb.keys[2], "Space");
    EXPECT_EQ(g_kb.keys[3], "");
    EXPECT_EQ(g_kb.keys[4], "Return");
    EXPECT_EQ(g_kb.step, 5);
}

}  // namespace
