// Replaces the launcher's UI seams for the lifetime of one object: every message box, file-open
// dialog and folder picker is recorded instead of shown, and answered from queues the test fills.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

struct ShownBox {
    HWND owner;
    std::wstring text;
    std::wstring title;
    UINT type;
    bool operator==(const ShownBox&) const = default;
};
// Lets a failed comparison show the boxes.
void PrintTo(const ShownBox& box, std::ostream* out);
// What UiCapture::boxes holds after exactly this one box.
std::vector<ShownBox> one_box(HWND owner, const std::wstring& text, const std::wstring& title, UINT type);

struct FileDialogCall {
    HWND owner;
    std::wstring title;
    std::vector<std::pair<std::wstring, std::wstring>> types;  // name, pattern
};

struct FolderDialogCall {
    HWND owner;
    std::wstring title;
};

class UiCapture {
public:
    UiCapture();
    ~UiCapture();
    UiCapture(const UiCapture&) = delete;
    UiCapture& operator=(const UiCapture&) = delete;

    std::vector<ShownBox> boxes;
    // Answers for the message boxes in order; when empty, IDOK (IDNO for a yes/no question).
    std::deque<int> answers;
    // Runs when a box is shown, before it is answered (to look at the windows at that moment).
    std::function<void(const ShownBox&)> on_box;

    std::vector<FileDialogCall> file_dialogs;
    // Paths "chosen" in the file dialogs in order; when empty, the dialog is cancelled.
    std::deque<std::wstring> file_choices;

    std::vector<FolderDialogCall> folder_dialogs;
    std::deque<std::wstring> folder_choices;
};
