#pragma once
// Keyboard mapping: asks for one key for each of the twelve console buttons in turn and keeps
// the answers as "id:key name" entries in the settings.
#include <windows.h>

#include <cstdint>
#include <string>

struct KbButton {
    const char* id;        // the button's name in the entries and in run.toml
    const wchar_t* label;  // shown in the prompt
};

constexpr int kKbButtonCount = 12;
extern const KbButton kKbButtons[kKbButtonCount];

struct KbState {
    int32_t step;  // index into kKbButtons; 12 after the last
    bool active;   // key presses, Skip and closing act only while set
    std::string keys[kKbButtonCount];  // empty = skipped
};

extern KbState g_kb;
extern HWND g_kb_dlg;

std::wstring kb_prompt(int index);
void kb_advance(HWND dlg);
// Ends the mapping and saves it: every button asked so far gets its new key, or no entry when it
// was skipped; the buttons not yet asked keep their entries.
void kb_finish(HWND dlg);

// The name of a key by its virtual-key code, or an empty text for a key that cannot be mapped
// (Esc included: it skips instead).
std::string kb_key_name(int vk);

LRESULT CALLBACK kb_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
