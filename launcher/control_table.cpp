/*
 * Creates each row of a control table as a visible child of the parent, under the running module's
 * instance.
 */
#include "control_table.h"

#include <cstdint>

void create_controls(HWND parent, const ControlSpec* rows, size_t count) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    for (size_t i = 0; i < count; ++i) {
        const ControlSpec& r = rows[i];
        // A null text becomes an empty caption; the id is widened to pointer size to travel as the
        // menu handle.
        CreateWindowExW(r.ex_style, r.cls, r.text ? r.text : L"", WS_CHILD | WS_VISIBLE | r.style, r.x,
                        r.y, r.w, r.h, parent, reinterpret_cast<HMENU>(static_cast<intptr_t>(r.id)),
                        instance, nullptr);
    }
}
