/*
 * Backs the TempInstall fixture. Each test starts in the test program's own folder, cleared of all
 * but top-level program files and marked portable, with the launcher's settings and mod globals
 * reset. Paths are built from slash-separated UTF-8 relative paths under that folder or its
 * data-user folder. The byte helpers read and write files exactly and report failures to the test
 * instead of throwing.
 */
#include "support/temp_install.h"

#include "mods.h"
#include "settings.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

std::wstring widen(const std::string& utf8) {
    // Going through u8string makes the path read the bytes as UTF-8 rather than in the active code
    // page.
    return fs::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

std::wstring under(const std::wstring& folder, const std::string& relative) {
    std::wstring rel = widen(relative);
    for (wchar_t& c : rel)
        if (c == L'/') c = L'\\';
    // For example, "program/Tidewell.exe" becomes the folder followed by \program\Tidewell.exe.
    return folder + L"\\" + rel;
}

bool is_program_file(const fs::path& p) {
    const std::wstring ext = p.extension().wstring();
    return _wcsicmp(ext.c_str(), L".exe") == 0 || _wcsicmp(ext.c_str(), L".dll") == 0;
}

}  // namespace

void TempInstall::SetUp() {
    const fs::path dir(install_dir());
    for (const auto& entry : fs::directory_iterator(dir)) {
        // Folders are removed even when their name has a program-file extension; only regular .exe
        // and .dll files, compared without regard to case, stay.
        if (entry.is_regular_file() && is_program_file(entry.path())) continue;
        fs::remove_all(entry.path());
    }
    write_bytes(install_path("portable.txt"), "");
    fs::create_directory(user_folder());
    g_settings = LauncherSettings{};
    load_settings();  // no settings.json yet: the defaults stay, and no earlier test's file is kept aside
    g_mods.clear();
}

std::wstring TempInstall::install_dir() {
    wchar_t buf[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
    // n is the count of characters copied, so the string holds the path without its terminator.
    return fs::path(std::wstring(buf, n)).parent_path().wstring();
}

std::wstring TempInstall::user_folder() { return install_dir() + L"\\data-user"; }

std::wstring TempInstall::install_path(const std::string& relative) { return under(install_dir(), relative); }

std::wstring TempInstall::user_path(const std::string& relative) { return under(user_folder(), relative); }

std::wstring TempInstall::settings_not_saved_text() {
    return L"Your settings could not be saved.\n\nThey should have been written to:\n" + user_path("settings.json");
}

void TempInstall::write_install_file(const std::string& relative, const std::string& bytes) {
    write_bytes(install_path(relative), bytes);
}

void TempInstall::write_user_file(const std::string& relative, const std::string& bytes) {
    write_bytes(user_path(relative), bytes);
}

std::string TempInstall::read_install_file(const std::string& relative) { return read_bytes(install_path(relative)); }

std::string TempInstall::read_user_file(const std::string& relative) { return read_bytes(user_path(relative)); }

bool TempInstall::exists(const std::wstring& path) {
    std::error_code ec;
    // The error_code overload makes an unreachable path count as absent instead of throwing.
    return fs::exists(fs::path(path), ec);
}

void TempInstall::write_bytes(const std::wstring& path, const std::string& bytes) {
    const fs::path p(path);
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open also shows up here, since flush on a failed stream leaves it failed.
    if (!out.flush()) ADD_FAILURE() << "cannot write " << p.string();
}

std::string TempInstall::read_bytes(const std::wstring& path) {
    std::ifstream in(fs::path(path), std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot read " << fs::path(path).string();
        return {};
    }
    // Binary mode with stream-buffer iterators keeps every byte, CR and NUL included.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> TempInstall::log_lines() {
    std::vector<std::string> lines;
    if (!exists(user_path("launcher.log"))) return lines;
    const std::string text = read_user_file("launcher.log");
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "launcher.log does not end in CR LF";
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        // For "a\r\nb\r\n" this yields a and b. A last line without CR LF is reported and still
        // kept, and start then passes the end, which ends the loop.
        start = end + 2;
    }
    return lines;
}

void TempInstall::remove_user_folder() { remove_path(user_folder()); }

void TempInstall::remove_path(const std::wstring& path) {
    std::error_code ec;
    // Errors, such as a missing path, are absorbed by the error_code overload.
    fs::remove_all(fs::path(path), ec);
}
