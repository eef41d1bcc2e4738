// Files the launcher tests need beyond the portable installation: the build's demo cartridge and
// files of a given size made without writing their content.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// The demo cartridge image of this build, as the test program sees it.
std::wstring demo_cartridge_path();
// True when the build accepts the demo image (the digest was not set to another image's).
bool build_accepts_demo_cartridge();
// Creates or replaces `path` with `size` zero bytes; the file system allocates nothing up front.
void make_zero_file(const std::wstring& path, std::int64_t size);
// Sets a file's last-write time to `filetime` (100 ns units since 1601-01-01 UTC).
void set_last_write_time(const std::wstring& path, std::int64_t filetime);
