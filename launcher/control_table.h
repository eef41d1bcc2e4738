#pragma once
// A window's controls as a table of rows, created in one loop, so the code reads like the
// window's layout: class, id, text, position, size and the styles beyond WS_CHILD | WS_VISIBLE.
#include <windows.h>

#include <cstddef>

struct ControlSpec {
    const wchar_t* cls;
    int id;
    const wchar_t* text;
    int x, y, w, h;
    DWORD style;     // added to WS_CHILD | WS_VISIBLE
    DWORD ex_style;
};

// Creates every row in order; the control id travels as the menu handle.
void create_controls(HWND parent, const ControlSpec* rows, size_t count);

template <size_t N>
void create_controls(HWND parent, const ControlSpec (&rows)[N]) {
    create_controls(parent, rows, N);
}
