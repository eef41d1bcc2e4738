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

// Bytes below 0x20 and 0x7F as \n, \r or \xNN (two capital hex digits); everything else,
// the backslash included, as it is: Windows paths keep their look, and the log is read by people,
// not parsed back.
std::string escape_controls(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            char hex[5];
            snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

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
    if (!f) return false;  // the system's error of the failed open is still the last error
    // Cleared before each step, so a failure's code is its own and not one that an earlier call
    // left behind on success (opening an existing file leaves one).
    SetLastError(ERROR_SUCCESS);
    bool written = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (written && to_disk)
        written = fflush(f) == 0 && FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f))));
    // The first failure's error, kept across the close that follows it.
    DWORD error = written ? ERROR_SUCCESS : GetLastError();
    SetLastError(ERROR_SUCCESS);
    if (fclose(f) != 0 && written) {
        written = false;
        error = GetLastError();
    }
    // A full disk may take part of a write and refuse the rest without a system error; the
    // runtime counts such a short write as a full disk (ENOSPC), and it is reported as one.
    if (!written) SetLastError(error != ERROR_SUCCESS ? error : ERROR_DISK_FULL);
    return written;
}

void create_user_dir() {
    const std::wstring dir = user_dir();
    if (!dir.empty()) CreateDirectoryW(dir.c_str(), nullptr);
}

std::wstring g_in_game_settings_path() { return user_dir() + L"\\ingame-settings.txt"; }

std::wstring default_save_path() { return user_dir() + L"\\crh-play.sav"; }

std::wstring g_run_config_path() { return user_dir() + L"\\run.toml"; }

void log_line(const char* format, ...) {
    // Formatted whole and escaped whole: whatever a mod id, a path or a key name holds, one call
    // writes one line, and no text can pose as a line of the launcher's own.
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    const int length = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string message(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) vsnprintf(message.data(), message.size() + 1, format, args);
    va_end(args);

    const std::wstring path = user_dir() + L"\\launcher.log";
    create_user_dir();
    FILE* f = _wfopen(path.c_str(), g_log_first ? L"w" : L"a");
    g_log_first = false;
    if (!f) return;
    fputs(escape_controls(message).c_str(), f);
    fputc('\n', f);
    fclose(f);
}
