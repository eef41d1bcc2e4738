/*
 * Helpers for launcher tests, built on Win32 file calls. They give the demo cartridge's path as a
 * wide string and tell whether the build's digest matches the demo image's. They also create
 * zero-filled files of a given length and set a file's last-write time.
 */
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <cstring>

#include "version.h"

std::wstring demo_cartridge_path() {
    const std::string narrow = TIDEWELL_DEMO_CARTRIDGE;
    return std::wstring(narrow.begin(), narrow.end());
}

bool build_accepts_demo_cartridge() { return std::strcmp(kCartridgeSha1, TIDEWELL_DEMO_CARTRIDGE_SHA1) == 0; }

void make_zero_file(const std::wstring& path, std::int64_t size) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE) << "cannot create test file";
    LARGE_INTEGER end;
    end.QuadPart = size;
    // Moving the file pointer to `size` and setting the end of file there gives the file that
    // length without writing; the new bytes read as zero.
    EXPECT_TRUE(SetFilePointerEx(f, end, nullptr, FILE_BEGIN) && SetEndOfFile(f));
    CloseHandle(f);
}

void set_last_write_time(const std::wstring& path, std::int64_t filetime) {
    HANDLE f = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE) << "cannot open test file";
    // FILETIME takes the 64-bit count as a low and a high DWORD, in that order.
    FILETIME ft{static_cast<DWORD>(filetime), static_cast<DWORD>(static_cast<std::uint64_t>(filetime) >> 32)};
    // The two null arguments leave the creation and last-access times unchanged.
    EXPECT_TRUE(SetFileTime(f, nullptr, nullptr, &ft));
    CloseHandle(f);
}
