/*
 * Starts a program as a child process, with the program's own folder as its working folder, and
 * watches it from outside through Win32. LauncherProcess owns the process and thread handles that
 * CreateProcessW returns, and its destructor kills a process that is still running before it
 * closes them. wait_for_window polls EnumWindows through wait_until until a matching window
 * appears, and the free functions read the text of windows and dialog items with a time limit.
 */
#include "launcher_process.h"

#include <stdexcept>
#include <thread>

namespace e2e {

LauncherProcess::LauncherProcess(const fs::path &exe) {
    // The path is quoted so that spaces in it do not split the command line; the buffer is mutable
    // because CreateProcessW may write into it.
    std::wstring command = L"\"" + exe.wstring() + L"\"";
    const std::wstring folder = exe.parent_path().wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                        &process_))
        throw std::runtime_error("cannot start " + utf8(exe) + ": error " + std::to_string(GetLastError()));
}

LauncherProcess::~LauncherProcess() {
    // A zero timeout only tests whether the process has ended; if it still runs, it is ended with
    // code 99 and given up to 10 s to finish.
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_.hProcess, 99);
        WaitForSingleObject(process_.hProcess, 10000);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
}

HWND LauncherProcess::wait_for_window(const wchar_t *window_class, std::chrono::seconds timeout) const {
    struct Search {
        DWORD pid;
        const wchar_t *window_class;
        HWND found;
    } search{process_.dwProcessId, window_class, nullptr};
    wait_until(
        [&search] {
            EnumWindows(
                [](HWND window, LPARAM param) -> BOOL {
                    auto *s = reinterpret_cast<Search *>(param);
                    DWORD pid = 0;
                    GetWindowThreadProcessId(window, &pid);
                    wchar_t name[64] = {};
                    GetClassNameW(window, name, 64);
                    if (pid == s->pid && IsWindowVisible(window) && std::wstring(name) == s->window_class) {
                        s->found = window;
                        // Returning FALSE stops the enumeration at the first matching window.
                        return FALSE;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&search));
            return search.found != nullptr;
        },
        timeout);
    return search.found;
}

int LauncherProcess::wait_for_exit(std::chrono::seconds timeout) const {
    // WaitForSingleObject takes milliseconds, for example 30 s becomes 30000.
    const DWORD ms = DWORD(std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count());
    if (WaitForSingleObject(process_.hProcess, ms) != WAIT_OBJECT_0)
        return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return int(code);
}

std::wstring window_text(HWND window) {
    wchar_t text[1024] = {};
    // WM_GETTEXT with a time limit: a window of a blocked process must not hang the test.
    DWORD_PTR copied = 0;
    // The result is ignored: on a failure or a timeout the zero-filled buffer yields an empty
    // string.
    SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, &copied);
    return text;
}

std::wstring item_text(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    // A missing item reads as empty text rather than failing.
    return item != nullptr ? window_text(item) : L"";
}

std::wstring message_box_text(HWND box) { return item_text(box, 0xFFFF); }

bool wait_until(const std::function<bool()> &check, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!check()) {
        // The deadline is checked only after a failed check, so check runs at least once even with
        // a zero timeout.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

}  // namespace e2e
