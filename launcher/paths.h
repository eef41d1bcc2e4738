// Folders, UTF-8/UTF-16 conversion, whole-file reads and the log. No folder is cached: every
// call works its answer out again, so a portable.txt created at run time takes effect at once.
#pragma once

#include <string>

#ifdef __MINGW_PRINTF_FORMAT
#define TIDEWELL_PRINTF(fmt, args) __attribute__((format(__MINGW_PRINTF_FORMAT, fmt, args)))
#else
#define TIDEWELL_PRINTF(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#endif

// The folder that holds the running executable ("." when its path has no separator).
std::wstring exe_dir();
// "data-user" beside the executable when a file portable.txt is there, otherwise the roaming
// application-data folder + "\Tidewell". Not created.
std::wstring user_dir();
// The installation folder, a backslash and `relative` ("/" separated UTF-8) with backslashes.
std::wstring path_of(const std::string& relative);

std::wstring u2w(const std::string& utf8);
std::string w2u(const std::wstring& wide);

// The whole file, byte for byte; the empty string when it cannot be opened.
std::string read_text_file(const std::wstring& path);
// Replaces the file with `bytes` (binary mode). True only when every byte was written and the
// file closed cleanly; callers of generated files ignore the answer. With `to_disk` the data is
// also flushed to the disk before the file is closed, and a failed flush counts as a failure.
// After a failure GetLastError tells the first thing that failed; a write that a full disk cut
// short tells ERROR_DISK_FULL.
bool write_text_file(const std::wstring& path, const std::string& bytes, bool to_disk = false);

// Creates the per-user folder (one level) when user_dir() is not empty; an existing folder or
// a failure is ignored. Every writer into the per-user folder calls it first.
void create_user_dir();

// Per-user file paths, formed anew on every call despite the g_ prefix of two of them.
std::wstring g_in_game_settings_path();
std::wstring default_save_path();
std::wstring g_run_config_path();

// One printf-formatted UTF-8 line in the per-user launcher.log (text mode, so CR LF on disk).
// The first call of a process truncates the log, later calls append. Control characters of the
// formatted line are written as \n, \r and \xNN, so one call is always one line; a backslash
// stays as it is.
void log_line(const char* format, ...) TIDEWELL_PRINTF(1, 2);
// The log's escaping of control bytes. A text that may hold a zero byte is escaped with it before
// it goes to log_line, where a %s argument would end at the zero.
std::string escape_controls(const std::string& text);
