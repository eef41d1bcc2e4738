/*
 * Tests the keyboard-mapping window that the settings window opens: it asks for one key per button
 * in a fixed order of twelve, names each accepted key code with kb_key_name, and writes
 * "button:Key" entries into g_settings.keyboard_mappings and settings.json when it finishes or is
 * closed. The fixture opens a settings window, clicks its map-keyboard button and takes the new
 * window from g_kb_dlg. Tests drive the window with WM_KEYDOWN messages and button clicks, then
 * read the prompt label, the g_kb state (active, step, keys) and the saved file. Loops that
 * destroy the window reopen it through the same click before the next case.
 */
#include "keyboard_window.h"
#include "main_window.h"
#include "settings.h"
#include "settings_window.h"
#include "support/launcher_windows.h"
#include "support/ui_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Control IDs inside the keyboard window: the prompt label and the Skip, Reset and Close buttons,
// placed as the layout test expects.
constexpr int kPrompt = 320, kSkip = 321, kReset = 322, kClose = 323;
// Command ID of the settings window's button that opens, or brings forward, the keyboard window.
constexpr int kMapKeyboard = 208;
// Prompt shown once the twelfth button is answered and the entries were written.
const wchar_t kSaved[] = L"Keyboard mapping saved! Close this window.";
// Prompt shown after a key that has no name; the step stays where it was.
const wchar_t kRefused[] = L"That key can't be mapped \u2014 try another. (Esc = skip)";

using Entries = std::vector<std::string>;

// Each test starts with a freshly opened keyboard window owned by a settings window; kb must be
// refreshed from g_kb_dlg after any reopen.
class KeyboardWindow : public LauncherWindows {
protected:
    void SetUp() override {
        LauncherWindows::SetUp();
        // A failed ASSERT here ends SetUp, and gtest then skips the test body, so later code can
        // rely on both handles.
        settings = open_settings_window(nullptr);
        ASSERT_NE(settings, nullptr);
        click(settings, kMapKeyboard);
        // The window is read from the global the click sets, the same way the looping tests find a
        // reopened window.
        kb = g_kb_dlg;
        ASSERT_NE(kb, nullptr);
    }

    // SendMessageW delivers the key synchronously and straight to the window's procedure, so the
    // result can be checked on the next line whatever has the focus.
    void press(int vk) { SendMessageW(kb, WM_KEYDOWN, static_cast<WPARAM>(vk), 0); }
    std::wstring prompt() { return item_text(kb, kPrompt); }

    // What settings.json holds, read back by the launcher's own loader.
    static Entries saved_entries() {
        // Swapping in a default LauncherSettings before loading means the result can only come
        // from the file; the live settings are restored afterwards so the test keeps its memory
        // state.
        LauncherSettings kept = g_settings;
        g_settings = LauncherSettings{};
        load_settings();
        Entries entries = g_settings.keyboard_mappings;
        g_settings = kept;
        return entries;
    }

    HWND settings = nullptr;
    HWND kb = nullptr;
};

// Each code maps to a fixed name; an empty name means the window refuses the key, e.g. 27 is Esc,
// which skips instead of mapping.
TEST(KeyNames, NamedAndRefusedCodes) {
    const struct {
        int vk;
        const char* name;
    } cases[] = {
        {8, "Backspace"}, {9, "Tab"},         {13, "Return"},      {32, "Space"},     {33, "PageUp"},
        {46, "Delete"},   {48, "0"},          {57, "9"},           {65, "A"},         {90, "Z"},
        {96, "Keypad 0"}, {103, "Keypad 7"},  {105, "Keypad 9"},   {112, "F1"},       {123, "F12"},
        {160, "Left Shift"}, {165, "Right Alt"}, {186, ";"},      {192, "`"},        {220, "\\"},
        {222, "'"},
        // No name: Esc skips instead; Shift and Ctrl arrive under their common codes; Caps Lock,
        // Num Lock, the Windows key, F13 and the keypad operators are not offered.
        {27, ""},         {16, ""},           {17, ""},            {20, ""},          {144, ""},
        {91, ""},         {124, ""},          {106, ""},           {0, ""},           {255, ""},
    };
    // The code is streamed on failure so a mismatch shows which row of the table broke.
    for (const auto& c : cases) EXPECT_EQ(kb_key_name(c.vk), c.name) << "code " << c.vk;
}

// The index is the button's place in the asking order: 0 is A, and 8 is R, the ninth button, which
// is why the ninth key of the twelve-key test lands in an "r:" entry.
TEST(KeyNames, PromptNamesTheButton) {
    EXPECT_EQ(kb_prompt(0), L"Press the key for [A]\n(Esc = skip and keep the default for this button)");
    EXPECT_EQ(kb_prompt(8), L"Press the key for [R (right shoulder)]\n(Esc = skip and keep the default for this button)");
}

// On opening, the window is owned by the settings window, already shows the first prompt, holds
// the focus so keys reach it, and every control uses the shared g_font.
TEST_F(KeyboardWindow, OpensWithTheFirstPromptAndFocus) {
    EXPECT_EQ(text_of(kb), L"Keyboard setup");
    EXPECT_EQ(GetWindow(kb, GW_OWNER), settings);
    EXPECT_EQ(prompt(), kb_prompt(0));
    EXPECT_EQ(GetFocus(), kb);
    for (int id : {kPrompt, kSkip, kReset, kClose})
        EXPECT_EQ(reinterpret_cast<HFONT>(SendDlgItemMessageW(kb, id, WM_GETFONT, 0, 0)), g_font) << id;
    EXPECT_TRUE(g_kb.active);
    EXPECT_EQ(g_kb.step, 0);
}

TEST_F(KeyboardWindow, WindowAndControlsStandWhereTheirTablePutsThem) {
    // The frame is fixed at 480 by 180, and each control's class, ID, text, position, size and
    // button style must match the table.
    expect_fixed_frame(kb, 480, 180);
    // The opening text has already given way to the first prompt.
    expect_controls(kb, {
        {L"Static", kPrompt, kb_prompt(0).c_str(), 20, 15, 430, 40, 0, 0},
        {L"Button", kSkip, L"Skip (Esc)", 340, 60, 110, 24, BS_PUSHBUTTON, 0},
        {L"Button", kReset, L"Reset to defaults", 20, 110, 140, 24, BS_PUSHBUTTON, 0},
        {L"Button", kClose, L"Close", 360, 110, 90, 24, BS_PUSHBUTTON, 0},
    });
}

// Buttons are asked in the order a, b, select, start, right, left, up, down, r, l, x, y; the
// twelve entries come out in that order whatever was stored before.
TEST_F(KeyboardWindow, TwelveKeysGiveTwelveEntriesInButtonOrder) {
    UiCapture ui;
    // The stored "a:P" must be replaced by the new answer for A, not kept beside it.
    g_settings.keyboard_mappings = {"a:P"};
    const int keys[] = {'Z', 'X', VK_BACK, VK_RETURN, VK_RIGHT, VK_LEFT, VK_UP, VK_DOWN, 'W', 'Q', 'S', 'A'};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(prompt(), kb_prompt(i));
        press(keys[i]);
    }
    const Entries expected = {"a:Z",     "b:X",    "select:Backspace", "start:Return", "right:Right", "left:Left",
                              "up:Up",   "down:Down", "r:W",           "l:Q",          "x:S",         "y:A"};
    EXPECT_EQ(g_settings.keyboard_mappings, expected);
    // The same entries must also be on disk, so finishing writes settings.json.
    EXPECT_EQ(saved_entries(), expected);
    EXPECT_EQ(prompt(), kSaved);
    // A save that succeeds shows no message box.
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_FALSE(g_kb.active);
    press('K');  // finished: keys are no longer taken
    EXPECT_EQ(g_settings.keyboard_mappings, expected);
}

// A finished mapping that cannot be saved is told to the player, whether the twelfth button or
// Close finished it; the entries stay in memory for a later save.
TEST_F(KeyboardWindow, AFinishedMappingThatCannotBeSavedIsShownToThePlayer) {
    // With a folder occupying that name the save is expected to fail, which the later check that
    // settings.json does not exist confirms.
    ASSERT_TRUE(CreateDirectoryW(user_path("settings.json.tmp").c_str(), nullptr));  // no file can go there
    const std::wstring not_saved = settings_not_saved_text();
    // The same failure is checked once when the twelfth answer finishes the mapping and once when
    // Close does.
    for (bool by_close : {false, true}) {
        SCOPED_TRACE(by_close ? "Close" : "twelfth button");
        // The previous iteration destroyed its window, so the settings button is clicked again to
        // open a new one.
        if (!g_kb_dlg) click(settings, kMapKeyboard);
        kb = g_kb_dlg;
        ASSERT_NE(kb, nullptr);
        UiCapture ui;
        // 'Z' answers A; the eleven Esc presses that follow skip the remaining buttons, leaving
        // only "a:Z".
        press('Z');
        if (by_close)
            click(kb, kClose);
        else
            for (int i = 1; i < 12; ++i) press(VK_ESCAPE);
        // Exactly one error box, owned by the keyboard window, reports the failed save.
        EXPECT_EQ(ui.boxes, one_box(kb, not_saved, L"Tidewell", MB_ICONERROR));
        EXPECT_EQ(g_settings.keyboard_mappings, Entries{"a:Z"});
        EXPECT_FALSE(exists(user_path("settings.json")));
        if (!by_close) {
            // Finishing by the last answer leaves the window open with a not-saved prompt, so the
            // test destroys it to let the next iteration reopen it.
            EXPECT_EQ(prompt(), L"Keyboard mapping not saved. Close this window.");
            DestroyWindow(kb);
        }
    }
}

// Eleven Esc presses plus the Skip button answer all twelve buttons with "skip", so every stored
// entry is removed and an empty list is written.
TEST_F(KeyboardWindow, EscForEveryButtonStoresNoEntries) {
    g_settings.keyboard_mappings = {"a:P", "b:O"};
    for (int i = 0; i < 11; ++i) press(VK_ESCAPE);
    click(kb, kSkip);  // the Skip button counts like Esc
    EXPECT_TRUE(g_settings.keyboard_mappings.empty());
    EXPECT_NE(read_user_file("settings.json").find("\"keyboard_mappings\": []"), std::string::npos);
    EXPECT_EQ(prompt(), kSaved);
}

// Closed part-way, the mapping changes only the buttons it asked: a key replaces the button's
// entry, Esc removes it, and the buttons not yet asked keep theirs; the entries stay in button order.
TEST_F(KeyboardWindow, ClosingPartWayKeepsTheEntriesOfTheButtonsNotYetAsked) {
    // Both forms of closing are tried: the Close button and WM_CLOSE. Trace of the third case: Z
    // answers a, Esc removes b, X answers select and K replaces "start:Space". Buttons not yet
    // asked (up, r, y) keep their entries, and b stays absent.
    const Entries stored = {"a:P", "b:O", "start:Space", "up:I", "r:E", "y:Y"};
    const struct {
        const char* what;
        std::vector<int> keys;
        bool by_close_box;
        Entries expected;
    } cases[] = {
        {"two keys, Close", {'Z', 'X'}, false, {"a:Z", "b:X", "start:Space", "up:I", "r:E", "y:Y"}},
        {"two keys, close box", {'Z', 'X'}, true, {"a:Z", "b:X", "start:Space", "up:I", "r:E", "y:Y"}},
        {"a key, Esc, two keys, Close", {'Z', VK_ESCAPE, 'X', 'K'}, false,
         {"a:Z", "select:X", "start:K", "up:I", "r:E", "y:Y"}},
        {"Esc and a key, close box", {VK_ESCAPE, 'X'}, true, {"b:X", "start:Space", "up:I", "r:E", "y:Y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!g_kb_dlg) click(settings, kMapKeyboard);
        kb = g_kb_dlg;
        ASSERT_NE(kb, nullptr);
        // The stored entries are set again after each reopen because the previous case changed
        // them.
        g_settings.keyboard_mappings = stored;
        for (int vk : c.keys) press(vk);
        if (c.by_close_box)
            SendMessageW(kb, WM_CLOSE, 0, 0);
        else
            click(kb, kClose);
        // Closing part-way destroys the window and clears g_kb_dlg, and the entries are saved as
        // shown by saved_entries.
        EXPECT_EQ(g_kb_dlg, nullptr);
        EXPECT_FALSE(IsWindow(kb));
        EXPECT_EQ(g_settings.keyboard_mappings, c.expected);
        EXPECT_EQ(saved_entries(), c.expected);
    }
}

// Closed before the first button was answered (a refused key answers nothing), the window keeps
// the stored entries and writes nothing.
TEST_F(KeyboardWindow, CloseBeforeTheFirstKeyKeepsTheStoredEntries) {
    // Four combinations: Close or close box, each with or without a refused key first.
    const Entries stored = {"a:P", "start:Space"};
    for (bool by_close_box : {false, true}) {
        for (bool refused_key_first : {false, true}) {
            if (!g_kb_dlg) click(settings, kMapKeyboard);
            kb = g_kb_dlg;
            ASSERT_NE(kb, nullptr);
            g_settings.keyboard_mappings = stored;
            // Code 20 has no name, so it answers nothing and the window still counts as
            // unanswered.
            if (refused_key_first) press(20);  // Caps Lock
            if (by_close_box)
                SendMessageW(kb, WM_CLOSE, 0, 0);
            else
                click(kb, kClose);
            EXPECT_FALSE(IsWindow(kb));
            EXPECT_EQ(g_settings.keyboard_mappings, stored) << by_close_box << refused_key_first;
            // Nothing was answered, so nothing is written to disk.
            EXPECT_FALSE(exists(user_path("settings.json")));
        }
    }
}

// Esc skips A, which had no entry, and Space answers B; the close box then saves just "b:Space".
TEST_F(KeyboardWindow, CloseBoxSavesLikeClose) {
    press(VK_ESCAPE);
    press(VK_SPACE);
    SendMessageW(kb, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(kb));
    EXPECT_EQ(saved_entries(), Entries{"b:Space"});
}

// Refused keys leave step at 0 and show the refusal prompt; code 103 is then accepted as "Keypad
// 7" and moves the prompt to the second button.
TEST_F(KeyboardWindow, UnnamedKeysAreRefusedAndKeypadSevenIsNamed) {
    for (int vk : {20, 144}) {  // Caps Lock, Num Lock
        press(vk);
        EXPECT_EQ(prompt(), kRefused);
        EXPECT_EQ(g_kb.step, 0);
    }
    press(103);
    EXPECT_EQ(g_kb.keys[0], "Keypad 7");
    EXPECT_EQ(prompt(), kb_prompt(1));
    click(kb, kClose);
    EXPECT_EQ(g_settings.keyboard_mappings, Entries{"a:Keypad 7"});
}

// Reset clears the entries and writes the empty list at once; afterwards keys and Skip are
// ignored, and Close must leave the file byte-for-byte as Reset wrote it.
TEST_F(KeyboardWindow, ResetThenCloseWritesNothingMore) {
    g_settings.keyboard_mappings = {"a:P"};
    press('Z');
    click(kb, kReset);
    EXPECT_TRUE(g_settings.keyboard_mappings.empty());
    EXPECT_EQ(prompt(),
              L"Keyboard defaults restored (Z/X = A/B, A/S = Y/X, Q/W = L/R, arrows, Backspace/Return = "
              L"Select/Start).");
    const std::string after_reset = read_user_file("settings.json");
    EXPECT_NE(after_reset.find("\"keyboard_mappings\": []"), std::string::npos);
    press('X');  // no longer taken
    // Skip is ignored after Reset just as keys are.
    click(kb, kSkip);
    click(kb, kClose);
    EXPECT_FALSE(IsWindow(kb));
    EXPECT_TRUE(g_settings.keyboard_mappings.empty());
    EXPECT_EQ(read_user_file("settings.json"), after_reset);
}

// Destroying the owner also destroys the owned keyboard window; the answer already given is
// dropped, the stored entry stays, and no file is written.
TEST_F(KeyboardWindow, OwnerClosingDropsTheMappingUnsaved) {
    g_settings.keyboard_mappings = {"a:P"};
    press('Z');
    DestroyWindow(settings);
    EXPECT_EQ(g_kb_dlg, nullptr);
    EXPECT_FALSE(IsWindow(kb));
    EXPECT_EQ(g_settings.keyboard_mappings, Entries{"a:P"});
    EXPECT_FALSE(exists(user_path("settings.json")));
}

// While mapping, activation moves the focus back from a child button to the window itself so key
// messages keep reaching its procedure.
TEST_F(KeyboardWindow, ActivationGivesTheFocusBackWhileMapping) {
    SetFocus(GetDlgItem(kb, kSkip));
    SendMessageW(kb, WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(GetFocus(), kb);
}

// A second click must not create another window: exactly one window of the keyboard class exists,
// and it is the same one, brought to the foreground.
TEST_F(KeyboardWindow, SecondMapKeyboardClickBringsTheSameWindowForward) {
    SetForegroundWindow(settings);
    click(settings, kMapKeyboard);
    EXPECT_EQ(g_kb_dlg, kb);
    EXPECT_EQ(windows_of_class(L"CRHKbWnd"), std::vector<HWND>{kb});
    EXPECT_EQ(GetForegroundWindow(), kb);
}

}  // namespace
