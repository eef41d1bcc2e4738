// Every text of the four launcher windows fits its control, measured with the control's own font
// on its own device context: one line of a label, a button or an edit box within the control's
// width less what the control keeps for itself (a check box's box, a push button's border, an
// edit box's frame and margins); a label that wraps within its height. A wider fallback font, as
// on a machine without the fonts the windows are laid out for, shows here as a failure.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "capture_window.h"
#include "keyboard_window.h"
#include "main_window.h"
#include "rom_check.h"
#include "settings_window.h"
#include "support/launcher_windows.h"

namespace {

enum class Window { Main, Settings, Capture, Keyboard };

const char* name_of(Window w) {
    switch (w) {
    case Window::Main: return "main";
    case Window::Settings: return "settings";
    case Window::Capture: return "capture";
    case Window::Keyboard: return "keyboard";
    }
    return "?";
}

struct ControlRef {
    Window window;
    int id;
};

// Labels that wrap: their texts run over several lines within the control's height.
const ControlRef kMultiLine[] = {
    {Window::Capture, 303},
    {Window::Keyboard, 320},
};

// Texts that cannot fit the size their control is given, with the reason. The test checks that
// each still overflows, so an entry that has come to fit is noticed and dropped.
struct Overflow {
    ControlRef control;
    const char* reason;
};
const Overflow kOverflows[] = {
    {{Window::Settings, 506},
     "the screenshot folder's default is a full path, in a 110-pixel box beside Browse; the box "
     "scrolls (ES_AUTOHSCROLL)"},
};

bool listed(const ControlRef& c, const ControlRef* table, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (table[i].window == c.window && table[i].id == c.id) return true;
    return false;
}

const Overflow* overflow_entry(const ControlRef& c) {
    for (const Overflow& o : kOverflows)
        if (o.control.window == c.window && o.control.id == c.id) return &o;
    return nullptr;
}

// Further texts that a control shows later, besides the one it opens with.
std::vector<std::wstring> later_texts(const ControlRef& c) {
    std::vector<std::wstring> texts;
    if (c.window == Window::Main && c.id == kIdStatus) {
        for (RomStatus s : {RomOk, RomNotSelected, RomDigestMismatch}) {
            g_rom_status = s;
            refresh_status();
            texts.push_back(LauncherWindows::text_of(g_status));
        }
        g_rom_status = RomNotSelected;
        refresh_status();
    }
    if (c.window == Window::Capture && c.id == 303) {
        for (int s = CapA; s < CapDone; ++s) texts.push_back(step_label(static_cast<CapStep>(s)));
        texts.push_back(L"Mapping saved! Close this window.");
        texts.push_back(L"Mapping saved! Close this window.\n\nNote: some buttons were left unassigned \u2014 you can "
                        L"reconfigure any time.");
        texts.push_back(L"Mapping not saved. Close this window.\n\nNote: some buttons were left unassigned \u2014 you "
                        L"can reconfigure any time.");
    }
    if (c.window == Window::Keyboard && c.id == 320) {
        for (int i = 0; i < kKbButtonCount; ++i) texts.push_back(kb_prompt(i));
        texts.push_back(L"That key can't be mapped \u2014 try another. (Esc = skip)");
        texts.push_back(L"Keyboard mapping saved! Close this window.");
        texts.push_back(L"Keyboard mapping not saved. Close this window.");
        texts.push_back(L"Keyboard defaults restored (Z/X = A/B, A/S = Y/X, Q/W = L/R, arrows, "
                        L"Backspace/Return = Select/Start).");
    }
    return texts;
}

std::string narrow(const std::wstring& w) {
    std::string n;
    for (wchar_t ch : w) n += ch < 0x80 ? static_cast<char>(ch) : '?';
    return n;
}

std::wstring class_of(HWND w) {
    wchar_t name[64] = {};
    GetClassNameW(w, name, 64);
    return name;
}

bool is_class(HWND w, const wchar_t* cls) { return _wcsicmp(class_of(w).c_str(), cls) == 0; }

// The pixels of a control's width that its text cannot use.
int kept_by_control(HWND control, HDC dc) {
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
    if (is_class(control, L"Button")) {
        switch (style & BS_TYPEMASK) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE:
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: {
            // The box, then a gap of half a digit's width before the text.
            SIZE digit{};
            GetTextExtentPoint32W(dc, L"0", 1, &digit);
            return GetSystemMetrics(SM_CXMENUCHECK) + digit.cx / 2;
        }
        default:
            // The raised edge and the focus rectangle on either side.
            return 2 * (GetSystemMetrics(SM_CXEDGE) + GetSystemMetrics(SM_CXFOCUSBORDER));
        }
    }
    if (is_class(control, L"Edit")) {
        RECT outer, client;
        GetWindowRect(control, &outer);
        GetClientRect(control, &client);
        const DWORD margins = static_cast<DWORD>(SendMessageW(control, EM_GETMARGINS, 0, 0));
        return (outer.right - outer.left - client.right) + LOWORD(margins) + HIWORD(margins);
    }
    return 0;
}

struct Measure {
    int need = 0;   // single line: text width plus what the control keeps; wrapped: text height
    int room = 0;   // the control's width, or its height for wrapped text
};

Measure measure(HWND control, const std::wstring& text, bool wrapped) {
    RECT r;
    GetWindowRect(control, &r);
    HDC dc = GetDC(control);
    // Without a font of its own a control draws with the device context's (the system font).
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    Measure m;
    if (wrapped) {
        RECT calc{0, 0, r.right - r.left, 0};
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &calc, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS);
        m.need = calc.bottom;
        m.room = r.bottom - r.top;
    } else {
        SIZE extent{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
        m.need = extent.cx + kept_by_control(control, dc);
        m.room = r.right - r.left;
    }
    if (old) SelectObject(dc, old);
    ReleaseDC(control, dc);
    return m;
}

class TextFit : public LauncherWindows {
protected:
    void SetUp() override {
        LauncherWindows::SetUp();
        g_rom_status = RomNotSelected;
        main = create_main_window(GetModuleHandleW(nullptr));
        ASSERT_NE(main, nullptr);
        settings = open_settings_window(main);
        ASSERT_NE(settings, nullptr);
        click(settings, 206);
        click(settings, 208);
        ASSERT_NE(g_cap_dlg, nullptr);
        ASSERT_NE(g_kb_dlg, nullptr);
    }
    void TearDown() override {
        DestroyWindow(main);
        pump();
        LauncherWindows::TearDown();
    }

    HWND window(Window w) const {
        switch (w) {
        case Window::Main: return main;
        case Window::Settings: return settings;
        case Window::Capture: return g_cap_dlg;
        case Window::Keyboard: return g_kb_dlg;
        }
        return nullptr;
    }

    HWND main = nullptr;
    HWND settings = nullptr;
};

TEST_F(TextFit, EveryTextOfTheFourWindowsFitsItsControl) {
    {
        HDC dc = GetDC(main);
        HGDIOBJ old = SelectObject(dc, g_font);
        wchar_t face[LF_FACESIZE] = {};
        GetTextFaceW(dc, LF_FACESIZE, face);
        SelectObject(dc, old);
        ReleaseDC(main, dc);
        std::printf("the shared font is drawn with \"%s\"\n", narrow(face).c_str());
    }
    for (Window w : {Window::Main, Window::Settings, Window::Capture, Window::Keyboard}) {
        int measured = 0;
        for (HWND c = GetWindow(window(w), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            if (!is_class(c, L"Static") && !is_class(c, L"Button") && !is_class(c, L"Edit")) continue;
            const ControlRef ref{w, GetDlgCtrlID(c)};
            const bool wrapped = listed(ref, kMultiLine, std::size(kMultiLine));
            const Overflow* overflow = overflow_entry(ref);
            std::vector<std::wstring> texts = later_texts(ref);
            texts.insert(texts.begin(), text_of(c));
            for (const std::wstring& text : texts) {
                if (text.empty()) continue;
                const Measure m = measure(c, text, wrapped);
                ++measured;
                SCOPED_TRACE(testing::Message() << name_of(w) << " window, control " << ref.id << ", \""
                                                << narrow(text) << "\"");
                if (overflow) {
                    EXPECT_GT(m.need, m.room) << "fits now: drop it from the overflow table";
                } else {
                    EXPECT_LE(m.need, m.room) << (wrapped ? "too tall" : "too wide");
                }
            }
        }
        EXPECT_GT(measured, 0) << name_of(w) << " window: no text was measured";
    }
}

}  // namespace
