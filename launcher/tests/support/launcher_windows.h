// Test fixture for the launcher's own windows: a clean portable installation (TempInstall), the
// shared font and the window classes as start-up makes them, and no launcher window left open
// after a test.
#pragma once

#include "support/temp_install.h"

#include <windows.h>

#include <string>
#include <vector>

// One row of a window's control table: what the player should find, in creation order.
struct ControlRow {
    const wchar_t* cls;   // compared without regard to letter case
    int id;
    const wchar_t* text;  // null: filled from the settings, not compared
    int x, y, w, h;       // client pixels; a combo box's height (with its list) is not compared
    DWORD style;          // beyond WS_CHILD | WS_VISIBLE; the control's type bits are compared whole
    DWORD ex_style;       // WS_EX_CLIENTEDGE or nothing
};

class LauncherWindows : public TempInstall {
protected:
    void SetUp() override;
    void TearDown() override;

public:
    // The text of a window or of a dialog item.
    static std::wstring text_of(HWND hwnd);
    static std::wstring item_text(HWND dlg, int id);
    // A button click as the window receives it: WM_COMMAND with the id in the low word.
    static void click(HWND dlg, int id);
    // The visible top-level windows of this thread with the class name.
    static std::vector<HWND> windows_of_class(const wchar_t* cls);
    // Dispatches every pending message of the thread.
    static void pump();
    // A window of the given outer size with a caption and a system menu, but no sizing border
    // and no minimise or maximise box.
    static void expect_fixed_frame(HWND window, int width, int height);
    // The children of `parent` in creation order against `rows`: class, id, text, position,
    // size and styles; no control has the tab-stop style.
    static void expect_controls(HWND parent, const std::vector<ControlRow>& rows);
};
