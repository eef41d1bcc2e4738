// The cartridge image check: size, then the SHA-1 of the whole file against the cartridge digest,
// with progress in a verification window while a newly chosen image is hashed.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

enum RomStatus : std::int32_t {
    RomOk = 0,
    RomOpenFailed = 1,
    RomWrongSize = 3,
    RomDigestMismatch = 4,
    RomReadFailed = 5,
    RomNotSelected = 6,
};

// The state of one verification window; lives on Change ROM's stack for one check.
struct ProgressCtx {
    HWND bar;
    HWND progress_label;
    wchar_t progress_text[128];
};

// Status of the image the launcher will play; written only by the stored-image check and Change ROM.
extern RomStatus g_rom_status;
// The digest of the last file hashed to its end, matching or not.
extern std::string g_rom_sha1;
// The open verification window's context; null whenever there is none.
extern ProgressCtx* g_progress_ctx;

// Checks one file; sets g_rom_sha1 when the file was hashed to its end, never g_rom_status.
RomStatus validate_rom_file(const std::wstring& path);
// qk::Sha1::hash_file's callback: label text, bar position, and a drained message queue.
void hash_progress_global(std::int64_t done, std::int64_t total);
// Status line text for g_rom_status; Play enabled exactly when it is RomOk.
void refresh_status();

// Main window pieces: the check of the stored image while the window is created (no progress,
// no box) and the Change ROM command.
void check_stored_rom();
void change_rom(HWND main);
