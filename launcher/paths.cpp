#include "paths.h"

#include <windows.h>
#include <shlobj.h>

#include <io.h>

#include <cstdarg>
#include <cstdio>

namespace {

// Cleared by the first log_line of the process, whether or not the log could be opened.
bool g_log_first = true;

}  // namespace

std::wstring exe_dir() {
    wchar_t buf[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, buf, MAX_PATH);
    // A path cut short at the buffer's end may lack its terminating zero.
    const std::wstring path(buf, wcsnlen(buf, MAX_PATH));
    const std::size_t sep = path.find_last_of(L"\\/");
    return sep == std::wstring::npos ? L"." : path.substr(0, sep);
}

std::wstring user_dir() {
    const std::wstring portable_dir = exe_dir() + L"\\data-user";
    const DWORD attrs = GetFileAttributesW((exe_dir() + L"\\portable.txt").c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY)) return portable_dir;
    wchar_t appdata[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appdata) >= 0)
        return std::wstring(appdata) + L"\\Tidewell";
    return portable_dir;
}

std::wstring path_of(const std::string& relative) {
    std::wstring rel = u2w(relative);
    for (wchar_t& c : rel)
        if (c == L'/') c = L'\\';
    return exe_dir() + L"\\" + rel;
}

std::wstring u2w(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string w2u(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string read_text_file(const std::wstring& path) {
    std::string text;
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f) return text;
    char buf[4096];
    std::size_t got;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
    fclose(f);
    return text;
}

bool write_text_file(const std::wstring& path, const std::string& bytes, bool to_disk) {
    FILE* f = _wfopen(path.c_str(), L"wb");
    if (!f) return false;
    bool written = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (to_disk)
        written = written && fflush(f) == 0 &&
                  FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f))));
    return (fclose(f) == 0) && written;
}

void create_user_dir() {
    const std::wstring dir = user_dir();
    if (!dir.empty()) CreateDirectoryW(dir.c_str(), nullptr);
}

std::wstring g_in_game_settings_path() { return user_dir() + L"\\ingame-settings.txt"; }

std::wstring default_save_path() { return user_dir() + L"\\crh-play.sav"; }

std::wstring g_run_config_path() { return user_dir() + L"\\run.toml"; }

void log_line(const char* format, ...) {
    const std::wstring path = user_dir() + L"\\launcher.log";
    create_user_dir();
    FILE* f = _wfopen(path.c_str(), g_log_first ? L"w" : L"a");
    g_log_first = false;
    if (!f) return;
    va_list args;
    va_start(args, format);
    vfprintf(f, format, args);
    va_end(args);
    fputc('\n', f);
    fclose(f);
}
