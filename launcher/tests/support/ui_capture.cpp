/*
 * Routes the launcher's modal UI through test code while a UiCapture exists. Its constructor
 * stores the object in g_capture and points the three seams at the capturing functions here; its
 * destructor restores the system functions. Each captured call records its arguments in the
 * object's vectors and takes its answer from the front of the matching queue. g_capture holds a
 * single object, the last one constructed.
 */
#include "support/ui_capture.h"

#include "ui.h"

namespace {

UiCapture* g_capture = nullptr;

int captured_message_box(HWND owner, const wchar_t* text, const wchar_t* title, UINT type) {
    UiCapture& c = *g_capture;
    // A null text or title is recorded as an empty string.
    c.boxes.push_back({owner, text ? text : L"", title ? title : L"", type});
    if (c.on_box) c.on_box(c.boxes.back());
    // Only the button bits are compared: MB_YESNO | MB_ICONQUESTION masks to MB_YESNO and gets
    // IDNO.
    if (c.answers.empty()) return (type & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;
    const int answer = c.answers.front();
    c.answers.pop_front();
    return answer;
}

std::wstring take_front(std::deque<std::wstring>& queue) {
    // An empty queue gives an empty path, the seam's sign for a cancelled dialog.
    if (queue.empty()) return {};
    std::wstring front = queue.front();
    queue.pop_front();
    return front;
}

std::wstring captured_open_file(HWND owner, const wchar_t* title, const std::vector<FileType>& types) {
    FileDialogCall call{owner, title, {}};
    // The names and patterns are copied into wide strings, so the record keeps them after the
    // caller's vector is gone.
    for (const FileType& t : types) call.types.emplace_back(t.name, t.pattern);
    g_capture->file_dialogs.push_back(call);
    return take_front(g_capture->file_choices);
}

std::wstring captured_browse_folder(HWND owner, const wchar_t* title) {
    g_capture->folder_dialogs.push_back({owner, title});
    return take_front(g_capture->folder_choices);
}

}  // namespace

void PrintTo(const ShownBox& box, std::ostream* out) {
    const auto narrow = [](const std::wstring& w) {
        std::string n;
        // Characters outside ASCII print as '?', so an em dash shows as one question mark.
        for (wchar_t c : w) n += c < 0x80 ? static_cast<char>(c) : '?';
        return n;
    };
    *out << "{owner " << box.owner << ", \"" << narrow(box.text) << "\", \"" << narrow(box.title) << "\", type 0x"
         << std::hex << box.type << std::dec << "}";
}

std::vector<ShownBox> one_box(HWND owner, const std::wstring& text, const std::wstring& title, UINT type) {
    return {{owner, text, title, type}};
}

UiCapture::UiCapture() {
    g_capture = this;
    g_message_box = captured_message_box;
    g_open_file_dialog = captured_open_file;
    g_browse_folder = captured_browse_folder;
}

UiCapture::~UiCapture() {
    g_message_box = system_message_box;
    g_open_file_dialog = system_open_file_dialog;
    g_browse_folder = system_browse_folder;
    g_capture = nullptr;
}
