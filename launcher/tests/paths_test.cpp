#include "paths.h"
#include "support/temp_install.h"

#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

class Paths : public TempInstall {};

TEST_F(Paths, ExeDirIsTheProgramFolder) { EXPECT_EQ(exe_dir(), install_dir()); }

std::wstring roaming_tidewell() {
    const wchar_t* appdata = _wgetenv(L"APPDATA");
    return appdata ? std::wstring(appdata) + L"\\Tidewell" : L"";
}

TEST_F(Paths, UserDirFollowsThePortableMarker) {
    ASSERT_NE(roaming_tidewell(), L"");
    EXPECT_EQ(user_dir(), install_dir() + L"\\data-user");

    // A folder of that name is no marker.
    remove_path(install_path("portable.txt"));
    ASSERT_TRUE(CreateDirectoryW(install_path("portable.txt").c_str(), nullptr));
    EXPECT_EQ(user_dir(), roaming_tidewell());

    remove_path(install_path("portable.txt"));
    EXPECT_EQ(user_dir(), roaming_tidewell());

    // Nothing is cached: a marker created now counts from the next call on.
    write_install_file("portable.txt", "");
    EXPECT_EQ(user_dir(), install_dir() + L"\\data-user");
}

TEST_F(Paths, PerUserFilesAreFormedOnEveryCall) {
    EXPECT_EQ(g_in_game_settings_path(), user_folder() + L"\\ingame-settings.txt");
    EXPECT_EQ(default_save_path(), user_folder() + L"\\crh-play.sav");
    EXPECT_EQ(g_run_config_path(), user_folder() + L"\\run.toml");
    remove_path(install_path("portable.txt"));
    EXPECT_EQ(g_run_config_path(), roaming_tidewell() + L"\\run.toml");
}

TEST_F(Paths, PathOfTurnsSlashesIntoBackslashesAndNormalisesNothing) {
    const struct {
        const char* relative;
        std::wstring expected;
    } cases[] = {
        {"mods/modindex.json", L"\\mods\\modindex.json"},
        {"data/gamecontrollerdb.txt", L"\\data\\gamecontrollerdb.txt"},
        {"a//b/../c", L"\\a\\\\b\\..\\c"},
        {"/lead", L"\\\\lead"},
        {"", L"\\"},
        {"mods/caf\xC3\xA9.json", L"\\mods\\caf\u00E9.json"},
    };
    for (const auto& c : cases) EXPECT_EQ(path_of(c.relative), install_dir() + c.expected) << c.relative;
}

TEST_F(Paths, TextConversionBothWays) {
    const struct {
        std::string utf8;
        std::wstring wide;
    } cases[] = {
        {"", L""},
        {"plain", L"plain"},
        {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", L"caf\u00E9 \u65E5\u672C"},
        {"\xF0\x9F\x8E\xAE", L"\U0001F3AE"},  // a surrogate pair in UTF-16
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(u2w(c.utf8), c.wide) << c.utf8;
        EXPECT_EQ(w2u(c.wide), c.utf8) << c.utf8;
    }
}

TEST_F(Paths, MalformedTextBecomesReplacementCharacters) {
    EXPECT_EQ(u2w("a\xFF" "b"), L"a\uFFFDb");
    EXPECT_EQ(u2w("\xC3"), L"\uFFFD");  // cut short at the end
    EXPECT_EQ(w2u(std::wstring(1, static_cast<wchar_t>(0xD800)) + L"x"), "\xEF\xBF\xBDx");  // lone surrogate
}

TEST_F(Paths, ReadTextFileGivesTheExactBytesOrNothing) {
    std::string big;
    for (int i = 0; i < 10000; ++i) big += static_cast<char>(i * 7);  // several 4096-byte pieces
    const std::string odd("\xEF\xBB\xBF" "bom\r\nzero\0byte\n", 17);
    write_user_file("big.bin", big);
    write_user_file("odd.txt", odd);
    write_user_file("empty.txt", "");

    EXPECT_EQ(read_text_file(user_path("big.bin")), big);
    EXPECT_EQ(read_text_file(user_path("odd.txt")), odd);
    EXPECT_EQ(read_text_file(user_path("empty.txt")), "");
    EXPECT_EQ(read_text_file(user_path("missing.txt")), "");
    EXPECT_EQ(read_text_file(user_folder()), "");  // a folder
}

TEST_F(Paths, WriteTextFileReplacesTheFileInBinaryMode) {
    write_user_file("out.txt", "an older and longer text");
    EXPECT_TRUE(write_text_file(user_path("out.txt"), "a\nb\r\n"));
    EXPECT_EQ(read_user_file("out.txt"), "a\nb\r\n");
    EXPECT_FALSE(write_text_file(user_path("no-such-folder\\out.txt"), "x"));
}

TEST_F(Paths, CreateUserDirMakesOneLevelAndToleratesAnExistingFolder) {
    remove_user_folder();
    create_user_dir();
    EXPECT_TRUE(exists(user_folder()));
    create_user_dir();
    EXPECT_TRUE(exists(user_folder()));
}

// The first log line of a process truncates, so the log is examined across real processes:
// this test program runs itself with the child test below selected.
enum class LogChild { WriteLines = 1, FirstOpenFails = 2 };

DWORD run_log_child(LogChild mode) {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring cmd = L"\"" + std::wstring(exe) +
                       L"\" --gtest_brief=1 --gtest_also_run_disabled_tests --gtest_filter=DISABLED_LogChild.Run";
    SetEnvironmentVariableW(L"TIDEWELL_LOG_CHILD", std::to_wstring(static_cast<int>(mode)).c_str());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    DWORD code = 99;
    if (CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        WaitForSingleObject(pi.hProcess, INFINITE);
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    SetEnvironmentVariableW(L"TIDEWELL_LOG_CHILD", nullptr);
    return code;
}

TEST(DISABLED_LogChild, Run) {
    const char* mode = std::getenv("TIDEWELL_LOG_CHILD");
    ASSERT_NE(mode, nullptr);
    if (std::atoi(mode) == static_cast<int>(LogChild::WriteLines)) {
        log_line("first %d", 1);
        log_line("two\nlines");
        log_line("%s|%zu|%lu|%ls", "caf\xC3\xA9", static_cast<std::size_t>(7), 8ul, L"wide");
    } else {
        // Held open without sharing, the log cannot be opened by the first line.
        const std::wstring log = user_dir() + L"\\launcher.log";
        HANDLE h = CreateFileW(log.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        log_line("lost");
        CloseHandle(h);
        log_line("kept");
    }
}

TEST_F(Paths, LogTruncatesOnTheFirstLineOfARunAndAppendsAfterwards) {
    write_user_file("launcher.log", "previous run\r\n");
    const std::string expected = "first 1\r\ntwo\\nlines\r\ncaf\xC3\xA9|7|8|wide\r\n";
    ASSERT_EQ(run_log_child(LogChild::WriteLines), 0u);
    EXPECT_EQ(read_user_file("launcher.log"), expected);
    ASSERT_EQ(run_log_child(LogChild::WriteLines), 0u);  // the next run starts afresh
    EXPECT_EQ(read_user_file("launcher.log"), expected);
}

TEST_F(Paths, LogFirstLineThatCannotOpenMakesTheSecondAppend) {
    write_user_file("launcher.log", "previous run\r\n");
    ASSERT_EQ(run_log_child(LogChild::FirstOpenFails), 0u);
    EXPECT_EQ(read_user_file("launcher.log"), "previous run\r\nkept\r\n");
}

// Outside text (a mod id, a path, a key name) cannot split a line or pose as one of the
// launcher's own: control characters are escaped, everything else is written as it is.
TEST_F(Paths, LogEscapesControlCharactersSoOneCallIsOneLine) {
    const struct {
        const char* text;
        const char* logged;
    } cases[] = {
        {"a\r\n===== Tidewell exiting =====", "a\\r\\n===== Tidewell exiting ====="},
        {"tab\there\vand\fform", "tab\\x09here\\x0Band\\x0Cform"},
        {"\x01\x1B[31m\x1F\x7F", "\\x01\\x1B[31m\\x1F\\x7F"},
        {"C:\\Games\\new\\roms.nds", "C:\\Games\\new\\roms.nds"},  // a backslash stays as it is
        {" ~caf\xC3\xA9 \xE2\x80\x94 \xFF", " ~caf\xC3\xA9 \xE2\x80\x94 \xFF"},
    };
    for (const auto& c : cases) {
        remove_path(user_path("launcher.log"));
        log_line("text: %s", c.text);
        EXPECT_EQ(log_lines(), std::vector<std::string>{std::string("text: ") + c.logged}) << c.text;
    }
}

// A %s argument ends at a zero byte: a text that may hold one is escaped before it is formatted,
// and the log's own escaping leaves the escaped text as it is.
TEST_F(Paths, ATextEscapedBeforeFormattingIsLoggedWhole) {
    const std::string text("a\0b\n\\x", 6);
    EXPECT_EQ(escape_controls(text), "a\\x00b\\n\\x");
    log_line("text: %s", escape_controls(text).c_str());
    EXPECT_EQ(log_lines(), std::vector<std::string>{"text: a\\x00b\\n\\x"});
}

TEST_F(Paths, LogCreatesTheUserFolder) {
    remove_user_folder();
    log_line("hello %s", "there");
    EXPECT_EQ(log_lines(), std::vector<std::string>{"hello there"});
}

}  // namespace
