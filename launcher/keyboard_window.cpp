#include "keyboard_window.h"

#include "control_table.h"
#include "main_window.h"
#include "settings.h"
#include "settings_window.h"

#include <utility>
#include <vector>

const KbButton kKbButtons[kKbButtonCount] = {
    {"a", L"A"},
    {"b", L"B"},
    {"select", L"Select"},
    {"start", L"Start"},
    {"right", L"Right"},
    {"left", L"Left"},
    {"up", L"Up"},
    {"down", L"Down"},
    {"r", L"R (right shoulder)"},
    {"l", L"L (left shoulder)"},
    {"x", L"X"},
    {"y", L"Y"},
};

KbState g_kb{};
HWND g_kb_dlg = nullptr;

namespace {

enum : int { kIdKbPrompt = 320, kIdKbSkip = 321, kIdKbReset = 322, kIdKbClose = 323 };
constexpr int kVkEscape = 27;

const ControlSpec kKeyboardControls[] = {
    {L"STATIC", kIdKbPrompt, L"Map the keyboard: 12 buttons, one key each.", 20, 15, 430, 40, 0, 0},
    {L"BUTTON", kIdKbSkip, L"Skip (Esc)", 340, 60, 110, 24, 0, 0},
    {L"BUTTON", kIdKbReset, L"Reset to defaults", 20, 110, 140, 24, 0, 0},
    {L"BUTTON", kIdKbClose, L"Close", 360, 110, 90, 24, 0, 0},
};

struct KeyName {
    int vk;
    const char* name;
};
// Keys whose names are not derived from their code (digits, letters, keypad and F keys are).
const KeyName kKeyNames[] = {
    {8, "Backspace"},    {9, "Tab"},           {13, "Return"},      {32, "Space"},
    {33, "PageUp"},      {34, "PageDown"},     {35, "End"},         {36, "Home"},
    {37, "Left"},        {38, "Up"},           {39, "Right"},       {40, "Down"},
    {45, "Insert"},      {46, "Delete"},       {160, "Left Shift"}, {161, "Right Shift"},
    {162, "Left Ctrl"},  {163, "Right Ctrl"},  {164, "Left Alt"},   {165, "Right Alt"},
    {186, ";"},          {187, "="},           {188, ","},          {189, "-"},
    {190, "."},          {191, "/"},           {192, "`"},          {219, "["},
    {220, "\\"},         {221, "]"},           {222, "'"},
};

void show_prompt_text(HWND dlg, const wchar_t* text) { SetDlgItemTextW(dlg, kIdKbPrompt, text); }

void key_down(HWND dlg, int vk) {
    if (vk == kVkEscape) {
        kb_advance(dlg);
        return;
    }
    std::string name = kb_key_name(vk);
    if (name.empty()) {
        show_prompt_text(dlg, L"That key can't be mapped \u2014 try another. (Esc = skip)");
        return;
    }
    g_kb.keys[g_kb.step] = name;
    kb_advance(dlg);
}

void reset_to_defaults(HWND dlg) {
    g_settings.keyboard_mappings.clear();
    save_settings();
    g_kb.active = false;
    show_prompt_text(dlg,
                     L"Keyboard defaults restored (Z/X = A/B, A/S = Y/X, Q/W = L/R, arrows, "
                     L"Backspace/Return = Select/Start).");
}

// Closing saves the answers given so far. Closed before the first answer, nothing has changed
// and nothing is written.
void finish_on_close(HWND dlg) {
    if (g_kb.active && g_kb.step > 0) kb_finish(dlg);
}

void create_keyboard_controls(HWND dlg) {
    g_kb_dlg = dlg;
    create_controls(dlg, kKeyboardControls);
    EnumChildWindows(dlg, set_font_proc, 0);
    for (std::string& key : g_kb.keys) key.clear();
    g_kb.step = 0;
    g_kb.active = true;
    // Key-down messages go to the window with the focus: the window itself, not a button.
    SetFocus(dlg);
    show_prompt_text(dlg, kb_prompt(0).c_str());
}

}  // namespace

std::string kb_key_name(int vk) {
    if (vk >= '0' && vk <= '9') return std::string(1, static_cast<char>(vk));
    if (vk >= 'A' && vk <= 'Z') return std::string(1, static_cast<char>(vk));
    if (vk >= 96 && vk <= 105) return "Keypad " + std::to_string(vk - 96);
    if (vk >= 112 && vk <= 123) return "F" + std::to_string(vk - 111);
    for (const KeyName& k : kKeyNames)
        if (k.vk == vk) return k.name;
    return {};
}

std::wstring kb_prompt(int index) {
    return std::wstring(L"Press the key for [") + kKbButtons[index].label +
           L"]\n(Esc = skip and keep the default for this button)";
}

void kb_advance(HWND dlg) {
    ++g_kb.step;
    if (g_kb.step > kKbButtonCount - 1) {
        kb_finish(dlg);
        return;
    }
    show_prompt_text(dlg, kb_prompt(g_kb.step).c_str());
}

void kb_finish(HWND dlg) {
    g_kb.active = false;
    // The buttons asked take their new key, or none when skipped; the ones not yet asked keep
    // their entries, so closing part-way changes only what the player answered.
    std::vector<std::string> entries;
    for (int i = 0; i < kKbButtonCount; ++i) {
        const std::string prefix = std::string(kKbButtons[i].id) + ":";
        if (i < g_kb.step) {
            if (!g_kb.keys[i].empty()) entries.push_back(prefix + g_kb.keys[i]);
            continue;
        }
        for (const std::string& entry : g_settings.keyboard_mappings)
            if (entry.rfind(prefix, 0) == 0) entries.push_back(entry);
    }
    g_settings.keyboard_mappings = std::move(entries);
    // The window's own text must not call a mapping saved that the box has just called lost.
    show_prompt_text(dlg, save_settings_or_tell(dlg) ? L"Keyboard mapping saved! Close this window."
                                                     : L"Keyboard mapping not saved. Close this window.");
}

LRESULT CALLBACK kb_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
    case WM_CREATE:
        create_keyboard_controls(hwnd);
        break;
    case WM_KEYDOWN:
        if (g_kb.active) key_down(hwnd, static_cast<int>(wparam));
        break;
    case WM_SYSKEYDOWN:
        // F10 comes as a system key. While mapping it is a key like any other, and it stays away
        // from the default handling, which would open the system menu when F10 is released.
        if (g_kb.active && wparam == VK_F10) {
            key_down(hwnd, VK_F10);
            return 0;
        }
        break;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case kIdKbSkip:
            if (g_kb.active) kb_advance(hwnd);
            break;
        case kIdKbReset: reset_to_defaults(hwnd); break;
        case kIdKbClose:
            finish_on_close(hwnd);
            DestroyWindow(hwnd);
            break;
        }
        // A clicked button keeps the keyboard focus, and would take the next keys for itself
        // (Space and Return press it): while mapping, the focus goes back to the window.
        if (g_kb.active && g_kb_dlg == hwnd) SetFocus(hwnd);
        break;
    case WM_CLOSE:
        // The default handling that follows destroys the window.
        finish_on_close(hwnd);
        break;
    case WM_ACTIVATE:
        if (LOWORD(wparam) != WA_INACTIVE && g_kb.active) SetFocus(hwnd);
        break;
    case WM_DESTROY:
        g_kb_dlg = nullptr;
        break;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}
