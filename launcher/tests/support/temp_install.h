// Test fixture: turns the test program's own folder into a clean portable installation, so
// exe_dir() is the installation folder and user_dir() its "data-user" folder; nothing touches
// the real roaming folder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

class TempInstall : public ::testing::Test {
protected:
    // Removes everything beside the test program except top-level .exe and .dll files, writes
    // portable.txt, creates an empty data-user folder and resets g_settings (loaded from that
    // empty folder) and g_mods.
    void SetUp() override;

public:
    // The test program's folder, found independently of the code under test.
    static std::wstring install_dir();
    // install_dir() + "\data-user".
    static std::wstring user_folder();
    // A file under either folder from a "/" separated UTF-8 relative path.
    static std::wstring install_path(const std::string& relative);
    static std::wstring user_path(const std::string& relative);

    // Write `bytes` exactly (binary), creating missing parent folders.
    static void write_install_file(const std::string& relative, const std::string& bytes);
    static void write_user_file(const std::string& relative, const std::string& bytes);
    // The file's bytes; ADD_FAILURE and "" when it cannot be read.
    static std::string read_install_file(const std::string& relative);
    static std::string read_user_file(const std::string& relative);

    static bool exists(const std::wstring& path);
    static void write_bytes(const std::wstring& path, const std::string& bytes);
    static std::string read_bytes(const std::wstring& path);

    // The lines of data-user\launcher.log without their CR LF; empty when there is no log.
    static std::vector<std::string> log_lines();
    // The box text that tells the player the settings of this installation were not saved.
    static std::wstring settings_not_saved_text();

    // Removes the per-user folder with its content (for tests of who creates it).
    static void remove_user_folder();
    // Removes a file or a whole folder; absent paths are fine.
    static void remove_path(const std::wstring& path);
};
