// The real Tidewell.exe driven from outside, as a player would: started as a process,
// its windows found among the desktop's top-level windows, commands posted to them and
// its message boxes read and dismissed.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>

#include "files.h"

namespace e2e {

class LauncherProcess {
public:
    explicit LauncherProcess(const fs::path &exe);
    ~LauncherProcess();  // kills the process if it still runs
    LauncherProcess(const LauncherProcess &) = delete;
    LauncherProcess &operator=(const LauncherProcess &) = delete;

    // A visible top-level window of this process with the class ("#32770" for message
    // boxes), or null after the timeout.
    HWND wait_for_window(const wchar_t *window_class, std::chrono::seconds timeout) const;
    // Waits for the end of the process; its exit code, or -1 after the timeout.
    int wait_for_exit(std::chrono::seconds timeout) const;

private:
    PROCESS_INFORMATION process_{};
};

std::wstring window_text(HWND window);
std::wstring item_text(HWND dialog, int id);
// The text of a message box (its static control 0xFFFF).
std::wstring message_box_text(HWND box);
// Repeats check every 100 ms until it answers true; false after the timeout.
bool wait_until(const std::function<bool()> &check, std::chrono::seconds timeout);

}  // namespace e2e
