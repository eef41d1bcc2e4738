// The Play command: back up the save, prepare what the engine reads, start corehost with its
// fixed command line, wait for it and report an abnormal end.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// One save backup found while pruning.
struct BackupFile {
    std::int64_t last_write_time;  // FILETIME: 100 ns intervals since 1601-01-01 UTC
    std::wstring file_name;        // without folder
};

void launch_game(HWND main);
// The first step of a start: copies the save into the backup folder under the name made from
// `local_time` and prunes; nothing when backups are off or there is no save file.
void back_up_save(const SYSTEMTIME& local_time);
// Keeps the `keep` newest "crh-play-*.sav" files of the folder by last-write time, and among equal
// times by name (newest first), and deletes the rest.
void prune_save_backups(const std::wstring& folder, int keep);

// "crh-play-YYYYMMDD-hhmmss.sav" for the given local time.
std::wstring backup_file_name(const SYSTEMTIME& local_time);
// One argument written so that CommandLineToArgvW and the C runtime read it back unchanged.
std::wstring quote_argument(const std::wstring& argument);
// The engine's whole command line for the current settings.
std::wstring compose_command_line();
