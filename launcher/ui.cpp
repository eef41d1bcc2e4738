#include "ui.h"

#include <shlobj.h>
#include <shobjidl.h>

MessageBoxFn g_message_box = system_message_box;
OpenFileFn g_open_file_dialog = system_open_file_dialog;
BrowseFolderFn g_browse_folder = system_browse_folder;

int system_message_box(HWND owner, const wchar_t* text, const wchar_t* title, UINT type) {
    return MessageBoxW(owner, text, title, type);
}

namespace {

// The shell's dialogs need COM on the thread as a single-threaded apartment. com_leave undoes
// com_enter only when it succeeded, so COM is left as it was found.
HRESULT com_enter() { return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }

void com_leave(HRESULT entered) {
    if (entered == S_OK || entered == S_FALSE) CoUninitialize();
}

}  // namespace

// The common file-open dialog: the first file type is preselected; no folder, file name or option
// flags are set.
std::wstring system_open_file_dialog(HWND owner, const wchar_t* title, const std::vector<FileType>& types) {
    const HRESULT com = com_enter();
    std::wstring path;
    IFileOpenDialog* dialog = nullptr;
    IShellItem* item = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                   reinterpret_cast<void**>(&dialog)))) {
        std::vector<COMDLG_FILTERSPEC> specs;
        for (const FileType& t : types) specs.push_back({t.name, t.pattern});
        dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
        dialog->SetFileTypeIndex(1);
        dialog->SetTitle(title);
        PWSTR chosen = nullptr;
        if (SUCCEEDED(dialog->Show(owner)) && SUCCEEDED(dialog->GetResult(&item)) &&
            SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &chosen))) {
            path = chosen;
            CoTaskMemFree(chosen);
        }
    }
    if (item) item->Release();
    if (dialog) dialog->Release();
    com_leave(com);
    return path;
}

// The new dialog style (an edit box and a "Make New Folder" button) runs on COM.
std::wstring system_browse_folder(HWND owner, const wchar_t* title) {
    const HRESULT com = com_enter();
    BROWSEINFOW info{};
    info.hwndOwner = owner;
    info.lpszTitle = title;
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    std::wstring path;
    if (PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&info)) {
        wchar_t buffer[MAX_PATH] = {};
        if (SHGetPathFromIDListW(list, buffer)) path = buffer;
        IMalloc* shell_alloc = nullptr;
        if (SUCCEEDED(SHGetMalloc(&shell_alloc))) {
            shell_alloc->Free(list);
            shell_alloc->Release();
        }
    }
    com_leave(com);
    return path;
}
