#include "game_start.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "controller_db.h"
#include "paths.h"
#include "rom_check.h"
#include "run_config.h"
#include "settings.h"
#include "ui.h"

namespace {

// CreateProcessW's writable command-line buffer, terminator included.
constexpr std::size_t kCommandLineCapacity = 4096;

std::wstring save_file_path() {
    return g_settings.save_path.empty() ? default_save_path() : u2w(g_settings.save_path);
}
std::wstring backup_folder() { return user_dir() + L"\\backups"; }
std::wstring screenshot_folder() {
    return g_settings.screenshot_dir.empty() ? user_dir() + L"\\screenshots" : u2w(g_settings.screenshot_dir);
}
std::wstring engine_path() { return exe_dir() + L"\\app\\corehost.exe"; }
std::wstring firmware_state_path() { return user_dir() + L"\\crh.fwstate"; }
std::wstring stage_module_folder() { return exe_dir() + L"\\app\\live-cache"; }
std::wstring controller_db_path() { return user_dir() + L"\\gamecontrollerdb.txt"; }

bool is_file(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Inheritable, so the engine receives them as its standard handles; null when it cannot be opened.
HANDLE open_inheritable(const std::wstring& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE h = CreateFileW(path.c_str(), access, FILE_SHARE_READ, &inherit, disposition, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

void close_if_open(HANDLE h) {
    if (h) CloseHandle(h);
}

// Clicks, wheel turns and keys, client and non-client; moves, painting and timers stay queued.
constexpr UINT kHeldInput[][2] = {
    {WM_KEYFIRST, WM_KEYLAST},
    {WM_LBUTTONDOWN, WM_MOUSELAST},
    {WM_NCLBUTTONDOWN, WM_NCXBUTTONDBLCLK},
};

// Input that reached the launcher's windows while the game ran was meant for a window that could
// not react: handled now, the second click of a double-click on Play would start the game again.
// Removing it also pulls in what the display system still holds for the thread.
void drop_held_input() {
    MSG msg;
    for (const auto& range : kHeldInput)
        while (PeekMessageW(&msg, nullptr, range[0], range[1], PM_REMOVE)) {
        }
}

}  // namespace

void back_up_save(const SYSTEMTIME& local_time) {
    const std::wstring save = save_file_path();
    if (g_settings.backup_count <= 0 || !is_file(save)) return;
    const std::wstring folder = backup_folder();
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring name = backup_file_name(local_time);
    if (CopyFileW(save.c_str(), (folder + L"\\" + name).c_str(), FALSE))
        log_line("save backup created: %ls", name.c_str());
    prune_save_backups(folder, g_settings.backup_count);
}

std::wstring backup_file_name(const SYSTEMTIME& t) {
    wchar_t name[80];
    std::swprintf(name, 80, L"crh-play-%04d%02d%02d-%02d%02d%02d.sav", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
    return name;
}

void prune_save_backups(const std::wstring& folder, int keep) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\crh-play-*.sav").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    std::vector<BackupFile> backups;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const std::int64_t time =
            static_cast<std::int64_t>(static_cast<std::uint64_t>(found.ftLastWriteTime.dwHighDateTime) << 32 |
                                      found.ftLastWriteTime.dwLowDateTime);
        backups.push_back({time, found.cFileName});
    } while (FindNextFileW(search, &found));
    FindClose(search);

    // A copy keeps the save's time, so the backups of an unchanged save all carry the same one;
    // among them the name, which holds the time of the backup, puts the newest first.
    std::sort(backups.begin(), backups.end(), [](const BackupFile& a, const BackupFile& b) {
        if (a.last_write_time != b.last_write_time) return a.last_write_time > b.last_write_time;
        return a.file_name > b.file_name;
    });
    for (std::size_t i = static_cast<std::size_t>(std::max(keep, 0)); i < backups.size(); ++i)
        DeleteFileW((folder + L"\\" + backups[i].file_name).c_str());
}

std::wstring quote_argument(const std::wstring& argument) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote: there they are doubled, and one more escapes it.
        if (c == L'"')
            out.append(backslashes * 2 + 1, L'\\');
        else
            out.append(backslashes, L'\\');
        out += c;
        backslashes = 0;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

std::wstring compose_command_line() {
    std::wstring cmd = quote_argument(engine_path());
    cmd += L" " + quote_argument(exe_dir() + L"\\app\\bios");
    cmd += L" --interactive --port 19888";
    cmd += L" --rom " + quote_argument(u2w(g_settings.rom_path));
    cmd += L" --config " + quote_argument(g_run_config_path());
    cmd += L" --startup-mode automatic --freebios --generated-firmware --boot direct";
    cmd += L" --save-path " + quote_argument(save_file_path());
    if (g_settings.online_mode) {
        cmd += L" --network on --wfc on --wfc-provider wiimmfi";
        if (!g_settings.player_name.empty()) cmd += L" --player-name " + quote_argument(u2w(g_settings.player_name));
        cmd += L" --firmware-state-path " + quote_argument(firmware_state_path());
        cmd += L" --live-overlay-enable --live-overlay-auto";
        cmd += L" --live-overlay-activation-delay-ms 15000";
        cmd += L" --live-overlay-auto-delay-ms 15000";
        cmd += L" --live-overlay-auto-cooldown-ms 20000";
        cmd += L" --live-overlay-cache " + quote_argument(stage_module_folder());
    }
    return cmd;
}

void launch_game(HWND main) {
    if (g_settings.rom_path.empty() || g_rom_status != RomOk) {
        g_message_box(main, L"Please select a valid Comet Rally Heroes ROM first.", L"Tidewell", MB_ICONERROR);
        return;
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    back_up_save(now);
    if (g_settings.screenshots_enabled) CreateDirectoryW(screenshot_folder().c_str(), nullptr);
    const std::wstring engine = engine_path();
    if (GetFileAttributesW(engine.c_str()) == INVALID_FILE_ATTRIBUTES) {
        g_message_box(main,
                      L"The game engine could not be found.\n\nThe application seems to be installed incompletely. "
                      L"Please reinstall Tidewell.",
                      L"Tidewell", MB_ICONERROR);
        return;
    }
    create_user_dir();
    write_text_file(g_run_config_path(), compose_run_config());
    write_merged_controller_db();

    const std::wstring cmd = compose_command_line();
    if (g_settings.online_mode)
        log_line("online mode enabled (player '%s', fwstate '%s', live-cache '%s')", g_settings.player_name.c_str(),
                 w2u(firmware_state_path()).c_str(), w2u(stage_module_folder()).c_str());
    log_line("launch: %s", w2u(cmd).c_str());
    SetEnvironmentVariableW(L"NDS_GAMECONTROLLERDB", controller_db_path().c_str());

    HANDLE output = open_inheritable(user_dir() + L"\\game.log", GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE input = open_inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION process{};
    BOOL started = FALSE;
    if (cmd.size() < kCommandLineCapacity) {
        std::vector<wchar_t> buffer(kCommandLineCapacity, L'\0');
        std::copy(cmd.begin(), cmd.end(), buffer.begin());
        started = CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                 exe_dir().c_str(), &startup, &process);
    } else {
        // Too long for the buffer: a failed start, with a code that says why.
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
    }
    if (!started) {
        const DWORD error = GetLastError();
        close_if_open(output);
        close_if_open(input);
        g_message_box(main, L"The game could not be started. Please reinstall Tidewell and try again.", L"Tidewell",
                      MB_ICONERROR);
        log_line("CreateProcess failed: %lu", static_cast<unsigned long>(error));
        return;
    }

    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    // Before the report: a queued click or key must not answer the abnormal-end box either.
    drop_held_input();
    DWORD exit_code = 1;  // a code that cannot be read counts as an abnormal end
    if (!GetExitCodeProcess(process.hProcess, &exit_code)) exit_code = 1;
    CloseHandle(process.hProcess);
    close_if_open(output);
    close_if_open(input);

    if (exit_code == 0) {
        log_line("game exited cleanly");
        return;
    }
    log_line("game exited with code %lu", static_cast<unsigned long>(exit_code));
    g_message_box(main,
                  L"The game stopped unexpectedly.\n\nYour progress is saved automatically. If this keeps happening, "
                  L"use the \"Open log\" button on the main window and include the log when asking for help.",
                  L"Tidewell", MB_ICONERROR);
}
