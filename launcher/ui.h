// The launcher's only seams: what the player is shown modally (message boxes, the file-open
// dialog, the folder picker) goes through these pointers, so tests can see and answer it without
// a modal loop blocking them. Everything else the launcher does is called for real.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct FileType {
    const wchar_t* name;
    const wchar_t* pattern;
};

using MessageBoxFn = int (*)(HWND owner, const wchar_t* text, const wchar_t* title, UINT type);
// Returns the chosen file's path, or an empty string when nothing was chosen or the dialog failed.
using OpenFileFn = std::wstring (*)(HWND owner, const wchar_t* title, const std::vector<FileType>& types);
// Returns the chosen folder's path, or an empty string when nothing was chosen.
using BrowseFolderFn = std::wstring (*)(HWND owner, const wchar_t* title);

extern MessageBoxFn g_message_box;
extern OpenFileFn g_open_file_dialog;
extern BrowseFolderFn g_browse_folder;

int system_message_box(HWND owner, const wchar_t* text, const wchar_t* title, UINT type);
std::wstring system_open_file_dialog(HWND owner, const wchar_t* title, const std::vector<FileType>& types);
std::wstring system_browse_folder(HWND owner, const wchar_t* title);
