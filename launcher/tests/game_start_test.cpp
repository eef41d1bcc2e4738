// The game start against a real process: the stand-in engine records what it was handed.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "game_start.h"
#include "paths.h"
#include "rom_check.h"
#include "run_config.h"
#include "settings.h"
#include "support/temp_install.h"
#include "support/test_files.h"
#include "support/ui_capture.h"

namespace {

// launch_game receives this handle, and each message box recorded in ui.boxes is expected to carry
// it as its owner.
const HWND kMain = reinterpret_cast<HWND>(0x1234);

// Reported when app/corehost.exe is absent, after the save backup has already been made.
const wchar_t kEngineMissing[] =
    L"The game engine could not be found.\n\nThe application seems to be installed incompletely. Please reinstall "
    L"Tidewell.";
const wchar_t kStartFailed[] = L"The game could not be started. Please reinstall Tidewell and try again.";
const wchar_t kStoppedUnexpectedly[] =
    L"The game stopped unexpectedly.\n\nYour progress is saved automatically. If this keeps happening, use the "
    L"\"Open log\" button on the main window and include the log when asking for help.";

// What the stand-in engine wrote about its start.
struct EngineRecord {
    std::map<std::string, std::string> values;
    std::vector<std::string> args;
    // Non-const and backed by std::map::operator[], so asking for a key the engine never wrote
    // inserts and returns an empty string instead of failing; this is why record()["cmdline"]
    // works on a temporary.
    const std::string& operator[](const std::string& key) { return values[key]; }
};

// Lists only the direct entries of the folder, files and subfolders alike, without recursing; a
// missing folder gives an empty set, which lets the no-backup checks compare against an empty or
// fixed set.
std::set<std::wstring> names_in(const std::wstring& folder) {
    std::set<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    // A do-while because FindFirstFileW has already filled found with the first entry.
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.insert(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

class GameStart : public TempInstall {
protected:
    // Every start is set up to pass the image check: rom_path names the demo cartridge and
    // g_rom_status says RomOk, and clearing TIDEWELL_FAKE_ENGINE_EXIT leaves the engine's exit
    // code at its own default, which the offline case expects to be a clean end.
    void SetUp() override {
        TempInstall::SetUp();
        CreateDirectoryW(install_path("app").c_str(), nullptr);
        ASSERT_TRUE(CopyFileW(u2w(TIDEWELL_FAKE_ENGINE).c_str(), install_path("app/corehost.exe").c_str(), FALSE));
        SetEnvironmentVariableW(L"TIDEWELL_FAKE_ENGINE_EXIT", nullptr);
        g_settings.rom_path = w2u(demo_cartridge_path());
        g_rom_status = RomOk;
    }

    // Wine's console host for the engine can hold the inherited game.log handle a moment after
    // the engine has ended; the next test's clean-up needs the file free.
    void TearDown() override { wait_until_output_released(); }
    // Opening with share mode 0 succeeds only when no other handle is open; a missing file or any
    // error but a sharing violation also ends the wait, and after 250 tries of 20 ms, about five
    // seconds, it gives up without failing.
    static void wait_until_output_released() {
        for (int i = 0; i < 250; ++i) {
            HANDLE f = CreateFileW(user_path("game.log").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
            if (f != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION) return;
            Sleep(20);
        }
    }

    static bool engine_ran() { return exists(install_path("app/engine-record.txt")); }

    // Reads app/engine-record.txt as key=value lines; every "arg" line is kept in order in args,
    // and for any other key a later line overwrites an earlier one.
    static EngineRecord record() {
        EngineRecord r;
        const std::string text = read_install_file("app/engine-record.txt");
        std::size_t start = 0;
        // Only lines ended by a newline are read, so an unterminated last line is ignored.
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = text.substr(start, end - start);
            const std::size_t eq = line.find('=');
            // Without '=', eq is npos and npos + 1 wraps to 0, so both key and value become the
            // whole line.
            const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
            if (key == "arg")
                r.args.push_back(value);
            else
                r.values[key] = value;
        }
        return r;
    }

    // Whole-line match, while logged_starting below only needs the prefix at position 0.
    static bool logged(const std::string& line) {
        const auto lines = log_lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    static bool logged_starting(const std::string& prefix) {
        for (const std::string& line : log_lines())
            if (line.rfind(prefix, 0) == 0) return true;
        return false;
    }

    // The fixed part of every command line, up to and including the save path.
    static std::wstring offline_command_line(const std::wstring& save) {
        const std::wstring inst = install_dir();
        return L"\"" + inst + L"\\app\\corehost.exe\" \"" + inst + L"\\app\\bios\" --interactive --port 19888 --rom \"" +
               demo_cartridge_path() + L"\" --config \"" + user_folder() +
               L"\\run.toml\" --startup-mode automatic --freebios --generated-firmware --boot direct --save-path \"" +
               save + L"\"";
    }
    // player_argument is either empty or begins with a space, and sits between the provider and
    // the firmware state path; with a name the tail adds 20 arguments to the offline 17.
    static std::wstring online_tail(const std::wstring& player_argument) {
        const std::wstring inst = install_dir();
        return L" --network on --wfc on --wfc-provider wiimmfi" + player_argument + L" --firmware-state-path \"" +
               user_folder() +
               L"\\crh.fwstate\" --live-overlay-enable --live-overlay-auto --live-overlay-activation-delay-ms 15000 "
               L"--live-overlay-auto-delay-ms 15000 --live-overlay-auto-cooldown-ms 20000 --live-overlay-cache \"" +
               inst + L"\\app\\live-cache\"";
    }

    // Message boxes raised by launch_game are collected in ui.boxes, compared against
    // one_box(owner, text, caption, icon).
    UiCapture ui;
};

// online_mode is cleared here, so the online tail is left off, and launch_game returns only after
// the engine has ended, which the final log line shows.
TEST_F(GameStart, OfflineStartHandsOverTheFixedCommandLineAndWaitsForACleanEnd) {
    g_settings.online_mode = false;
    launch_game(kMain);
    ASSERT_TRUE(engine_ran());
    EngineRecord r = record();
    const std::wstring expected = offline_command_line(user_folder() + L"\\crh-play.sav");
    EXPECT_EQ(r["cmdline"], w2u(expected));
    EXPECT_EQ(r["argc"], "17");
    EXPECT_EQ(r["cwd"], w2u(install_dir()));
    EXPECT_EQ(r["gamecontrollerdb"], w2u(user_folder() + L"\\gamecontrollerdb.txt"));
    EXPECT_EQ(r["config_existed"], "1");
    EXPECT_EQ(r["gamecontrollerdb_existed"], "1");
    EXPECT_EQ(r["stdin"], "char,eof");
    EXPECT_EQ(read_user_file("game.log"), "fake engine: standard output\nfake engine: standard error\n");
    EXPECT_EQ(read_user_file("run.toml"), compose_run_config());

    // The command line logged before the start is the exact string handed to the engine.
    EXPECT_TRUE(logged("launch: " + w2u(expected)));
    EXPECT_FALSE(logged_starting("online mode enabled"));
    EXPECT_EQ(log_lines().back(), "game exited cleanly");
    EXPECT_TRUE(ui.boxes.empty());
}

// online_mode is not set, so the online arguments follow from its value after SetUp.
TEST_F(GameStart, OnlineStartAppendsTheOnlineArgumentsWithAndWithoutPlayerName) {
    const std::wstring save = user_folder() + L"\\crh-play.sav";
    for (const std::string name : {"", "Mira"}) {
        SCOPED_TRACE(name);
        g_settings.player_name = name;
        launch_game(kMain);
        // An empty name leaves --player-name out entirely, while the log line still shows player
        // '' for it.
        const std::wstring player = name.empty() ? L"" : L" --player-name \"" + u2w(name) + L"\"";
        const std::wstring expected = offline_command_line(save) + online_tail(player);
        EXPECT_EQ(record()["cmdline"], w2u(expected));
        EXPECT_TRUE(logged("launch: " + w2u(expected)));
        EXPECT_TRUE(logged("online mode enabled (player '" + name + "', fwstate '" + w2u(user_folder()) +
                           "\\crh.fwstate', live-cache '" + w2u(install_dir()) + "\\app\\live-cache')"));
    }
}

// Each name must come back as the single argument after --player-name, byte for byte, however the
// quoting treats quotes, backslashes, tabs and trailing backslashes.
TEST_F(GameStart, PlayerNamesArriveAsOneUnchangedArgument) {
    const std::string names[] = {
        "Ann Lee", "say \"hi\"", "back\\slash", "ends in backslash\\", "two\\\\\"quoted\\\"",
        "\"", "\\\\server\\share name\\", "tab\there", "Zo\xc3\xab \xe6\x97\xa5\xe6\x9c\xac",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        g_settings.player_name = name;
        launch_game(kMain);
        const EngineRecord r = record();
        const auto at = std::find(r.args.begin(), r.args.end(), "--player-name");
        ASSERT_NE(at, r.args.end());
        ASSERT_NE(at + 1, r.args.end());
        EXPECT_EQ(*(at + 1), name);
        // 17 offline plus 20 online arguments; a name split into pieces by bad quoting would push
        // the count past 37.
        EXPECT_EQ(r.args.size(), 37u);
    }
}

TEST_F(GameStart, QuotingLeavesPathsAsTheyAreBetweenQuotes) {
    // Backslashes stay as they are unless a quote follows them; here the path only gains
    // surrounding quotes because of its space.
    EXPECT_EQ(quote_argument(L"C:\\Games\\Tide well\\app"), L"\"C:\\Games\\Tide well\\app\"");
    EXPECT_EQ(quote_argument(L""), L"\"\"");
    // Input a\"b: the backslash before the quote is doubled and the quote escaped, giving three
    // backslashes and then the quote.
    EXPECT_EQ(quote_argument(L"a\\\"b"), L"\"a\\\\\\\"b\"");
    // A trailing backslash is doubled so that it does not escape the closing quote.
    EXPECT_EQ(quote_argument(L"end\\"), L"\"end\\\\\"");
}

TEST_F(GameStart, ExitCodesOtherThanZeroAreLoggedAndReported) {
    // Codes 1 and 3 give the same error box; only the logged code differs.
    for (const int code : {1, 3}) {
        SCOPED_TRACE(code);
        ui.boxes.clear();
        SetEnvironmentVariableW(L"TIDEWELL_FAKE_ENGINE_EXIT", std::to_wstring(code).c_str());
        launch_game(kMain);
        ASSERT_TRUE(engine_ran());
        EXPECT_EQ(log_lines().back(), "game exited with code " + std::to_string(code));
        EXPECT_EQ(ui.boxes, one_box(kMain, kStoppedUnexpectedly, L"Tidewell", MB_ICONERROR));
    }
}

// A 64 KiB save is present in each case, so a missing backup or run.toml shows the start stopped
// before those steps, even with RomOk and an empty path.
TEST_F(GameStart, NothingHappensWithoutAVerifiedImage) {
    struct Case {
        const char* rom_path;
        RomStatus status;
    };
    for (const Case c : {Case{"", RomOk}, Case{"x.nds", RomWrongSize}, Case{"x.nds", RomNotSelected}}) {
        SCOPED_TRACE(c.rom_path);
        ui.boxes.clear();
        g_settings.rom_path = c.rom_path;
        g_rom_status = c.status;
        write_user_file("crh-play.sav", std::string(65536, 's'));
        launch_game(kMain);
        EXPECT_EQ(ui.boxes, one_box(kMain, L"Please select a valid Comet Rally Heroes ROM first.",
                                    L"Tidewell", MB_ICONERROR));
        EXPECT_FALSE(engine_ran());
        EXPECT_FALSE(exists(user_path("backups")));
        EXPECT_FALSE(exists(user_path("run.toml")));
    }
}

// Order of steps shown here: backup first, then the engine check, then run.toml and the launch
// line, which never come.
TEST_F(GameStart, AMissingEngineIsReportedAfterTheBackup) {
    remove_path(install_path("app/corehost.exe"));
    write_user_file("crh-play.sav", std::string(65536, 's'));
    launch_game(kMain);
    EXPECT_EQ(ui.boxes, one_box(kMain, kEngineMissing, L"Tidewell", MB_ICONERROR));
    EXPECT_EQ(names_in(user_path("backups")).size(), 1u);
    EXPECT_FALSE(exists(user_path("run.toml")));
    EXPECT_FALSE(logged_starting("launch: "));
}

// The folder case's error code is not fixed, so only the prefix and a code other than 0 are
// checked.
TEST_F(GameStart, StartFailuresCloseTheirHandlesAndLogTheErrorCode) {
    struct Case {
        const char* what;
        std::string player_name;
        bool engine_is_folder;
        std::string logged;
    };
    const Case cases[] = {
        {"engine path is a folder", "", true, ""},
        // 4,096 characters or more do not fit CreateProcessW's buffer.
        {"command line too long", std::string(4000, 'n'), false, "CreateProcess failed: 122"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui.boxes.clear();
        if (c.engine_is_folder) {
            remove_path(install_path("app/corehost.exe"));
            CreateDirectoryW(install_path("app/corehost.exe").c_str(), nullptr);
        }
        g_settings.player_name = c.player_name;
        launch_game(kMain);
        EXPECT_EQ(ui.boxes, one_box(kMain, kStartFailed, L"Tidewell", MB_ICONERROR));
        EXPECT_FALSE(engine_ran());
        const std::string last = log_lines().back();
        if (c.logged.empty()) {
            EXPECT_EQ(last.rfind("CreateProcess failed: ", 0), 0u) << last;
            EXPECT_NE(last, "CreateProcess failed: 0");
        } else {
            EXPECT_EQ(last, c.logged);
        }
        // Both handles were closed: game.log can go.
        EXPECT_TRUE(DeleteFileW(user_path("game.log").c_str()));
    }
}

// before and after bracket the backup, so its name must sort between the names made from those two
// times.
TEST_F(GameStart, BackupIsNamedAfterTheLocalTimeAndKeepsTheSaveBytes) {
    const std::string save(65536, '\x5a');
    write_user_file("crh-play.sav", save);
    SYSTEMTIME before, after;
    GetLocalTime(&before);
    launch_game(kMain);
    GetLocalTime(&after);
    const auto names = names_in(user_path("backups"));
    ASSERT_EQ(names.size(), 1u);
    const std::wstring name = *names.begin();
    // The fixed-width name orders like the time it was made from.
    EXPECT_GE(name, backup_file_name(before));
    EXPECT_LE(name, backup_file_name(after));
    // SYSTEMTIME fields are year, month, weekday, day, hour, minute, second, milliseconds:
    // 2026-03-07 04:05:09 gives 20260307-040509, with weekday and milliseconds unused.
    EXPECT_EQ(backup_file_name(SYSTEMTIME{2026, 3, 0, 7, 4, 5, 9, 0}), L"crh-play-20260307-040509.sav");
    EXPECT_EQ(read_user_file("backups/" + w2u(name)), save);
    EXPECT_TRUE(logged("save backup created: " + w2u(name)));
    EXPECT_TRUE(engine_ran());
}

// None of the three cases may add a backup or log one, yet the engine still starts with the right
// save path.
TEST_F(GameStart, NoBackupWhenBackupsAreOffOrTheSaveIsMissingOrAFolder) {
    struct Case {
        const char* what;
        int backup_count;
        bool save_exists;
        std::string save_path;
    };
    const std::string folder = w2u(user_path("save-folder"));
    const Case cases[] = {
        {"backups off", 0, true, ""},
        {"no save yet", 10, false, ""},
        {"save path is a folder", 10, false, folder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Re-running SetUp inside the loop gives each case the start state of a new run, after
        // game.log has been let go.
        wait_until_output_released();
        SetUp();
        CreateDirectoryW(u2w(folder).c_str(), nullptr);
        write_user_file("backups/crh-play-20200101-000000.sav", "old");
        if (c.save_exists) write_user_file("crh-play.sav", std::string(65536, 's'));
        g_settings.backup_count = c.backup_count;
        g_settings.save_path = c.save_path;
        g_settings.online_mode = false;
        launch_game(kMain);
        EXPECT_EQ(names_in(user_path("backups")), std::set<std::wstring>{L"crh-play-20200101-000000.sav"});
        EXPECT_FALSE(logged_starting("save backup created"));
        ASSERT_TRUE(engine_ran());
        // With online_mode off the save path is the last argument, and a custom save_path replaces
        // the default file.
        EXPECT_EQ(record().args.back(), c.save_path.empty() ? w2u(user_folder() + L"\\crh-play.sav") : c.save_path);
    }
}

// Only files named crh-play-*.sav count as backups; pruning keeps backup_count of them by write
// time.
TEST_F(GameStart, PruningKeepsTheNewestBackupsByLastWriteTimeAndNothingElse) {
    const std::int64_t day = 864000000000ll;
    const std::int64_t base = 133000000000000000ll;
    // Five older backups, named so that name order and time order disagree.
    const char* existing[] = {"crh-play-20990101-000000.sav", "crh-play-20000101-000000.sav",
                              "crh-play-20500101-000000.sav", "crh-play-x.sav", "crh-play-20100101-000000.sav"};
    for (int i = 0; i < 5; ++i) {
        write_user_file(std::string("backups/") + existing[i], "old");
        // Write times rise with the index, from base for the 2099 name to base + 4 days for the
        // 2010 name.
        set_last_write_time(user_path(std::string("backups/") + existing[i]), base + i * day);
    }
    // Left alone whatever their age: other names, and a folder that matches.
    for (const char* other : {"backups/notes.txt", "backups/crh-play-1.bak", "backups/my-crh-play-1.sav"}) {
        write_user_file(other, "keep");
        set_last_write_time(user_path(other), base - day);
    }
    CreateDirectoryW(user_path("backups/crh-play-folder.sav").c_str(), nullptr);
    write_user_file("crh-play.sav", std::string(65536, 's'));
    set_last_write_time(user_path("crh-play.sav"), base + 10 * day);
    g_settings.backup_count = 3;

    launch_game(kMain);

    // Keeping 3: the new backup (base + 10 days), then the 2010 name (index 4) and crh-play-x.sav
    // (index 3); the 2099, 2000 and 2050 names go despite 2099 sorting last by name.
    std::set<std::wstring> expected = {L"crh-play-x.sav",       L"crh-play-20100101-000000.sav",
                                       L"notes.txt",            L"crh-play-1.bak",
                                       L"my-crh-play-1.sav",    L"crh-play-folder.sav"};
    auto names = names_in(user_path("backups"));
    // The new backup carries the save's own time, so it is the newest.
    std::wstring made;
    for (const std::wstring& n : names)
        if (!expected.count(n)) made = n;
    // The new name comes from the current local time, so only its fixed prefix and a year
    // beginning with 2 are checked.
    EXPECT_EQ(made.rfind(L"crh-play-2", 0), 0u);
    expected.insert(made);
    EXPECT_EQ(names, expected);
}

// A copy keeps the save's time, so the backups of an unchanged save all carry the same one; their
// names, which hold the time of each backup, decide, and every start keeps the copy it has made.
TEST_F(GameStart, BackupsOfAnUnchangedSaveKeepTheNewestByName) {
    write_user_file("crh-play.sav", std::string(65536, 's'));
    // All three copies then carry this one write time, so the time alone cannot choose between
    // them.
    set_last_write_time(user_path("crh-play.sav"), 133000000000000000ll);
    g_settings.backup_count = 2;
    // Three starts a second apart, across a minute.
    const SYSTEMTIME starts[] = {
        {2026, 3, 0, 7, 4, 5, 59, 0}, {2026, 3, 0, 7, 4, 6, 0, 0}, {2026, 3, 0, 7, 4, 6, 1, 0}};
    std::vector<std::wstring> made;
    for (const SYSTEMTIME& now : starts) {
        made.push_back(backup_file_name(now));
        SCOPED_TRACE(w2u(made.back()));
        // back_up_save takes the time as an argument, so the names are fixed here without waiting
        // for real seconds.
        back_up_save(now);
        EXPECT_EQ(log_lines().back(), "save backup created: " + w2u(made.back()));
        EXPECT_TRUE(exists(user_path("backups/" + w2u(made.back()))));
    }
    // The first start, 04:05:59, is pruned; the fixed-width name 040559 sorts below 040600 across
    // the minute change.
    EXPECT_EQ(names_in(user_path("backups")), (std::set<std::wstring>{made[1], made[2]}));
}

// Equal times are ordered by name, newest first; different times keep their order, whatever the
// names say. Pruning one more each time shows the whole order.
TEST_F(GameStart, PruningOrdersEqualTimesByNameNewestFirst) {
    // Offsets here are one day apart, so every newer file is strictly newer than every older one.
    const std::int64_t older = 133000000000000000ll, newer = older + 864000000000ll;
    const struct {
        const char* name;
        std::int64_t time;
    } files[] = {
        {"crh-play-20260101-000001.sav", newer}, {"crh-play-20260101-000003.sav", older},
        {"crh-play-20260101-000000.sav", newer}, {"crh-play-20260101-000004.sav", older},
        {"crh-play-20260101-000002.sav", newer},
    };
    for (const auto& f : files) {
        write_user_file(std::string("backups/") + f.name, "old");
        set_last_write_time(user_path(std::string("backups/") + f.name), f.time);
    }
    const wchar_t* newest_first[] = {L"crh-play-20260101-000002.sav", L"crh-play-20260101-000001.sav",
                                     L"crh-play-20260101-000000.sav", L"crh-play-20260101-000004.sav",
                                     L"crh-play-20260101-000003.sav"};
    // Pruning one file at a time removes 000003 first, then 000004, then 000000 and 000001,
    // leaving 000002 alone at keep 1.
    for (int keep = 4; keep >= 1; --keep) {
        prune_save_backups(user_path("backups"), keep);
        EXPECT_EQ(names_in(user_path("backups")), std::set<std::wstring>(newest_first, newest_first + keep))
            << "keep " << keep;
    }
}

// Keeping at least as many as exist deletes nothing, a missing folder is not an error, and keep 0
// deletes every matching backup.
TEST_F(GameStart, PruningAFolderWithFewBackupsOrNoneDeletesNothing) {
    write_user_file("backups/crh-play-a.sav", "a");
    write_user_file("backups/crh-play-b.sav", "b");
    prune_save_backups(user_path("backups"), 2);
    prune_save_backups(user_path("missing"), 0);
    EXPECT_EQ(names_in(user_path("backups")), (std::set<std::wstring>{L"crh-play-a.sav", L"crh-play-b.sav"}));
    prune_save_backups(user_path("backups"), 0);
    EXPECT_TRUE(names_in(user_path("backups")).empty());
}

// Screenshots are expected off after SetUp; a custom screenshot_dir is created in place of the
// user folder's screenshots.
TEST_F(GameStart, ScreenshotFolderIsCreatedOnlyWhenScreenshotsAreOn) {
    launch_game(kMain);
    EXPECT_FALSE(exists(user_path("screenshots")));
    g_settings.screenshots_enabled = true;
    launch_game(kMain);
    EXPECT_TRUE(exists(user_path("screenshots")));
    g_settings.screenshot_dir = w2u(install_path("shots"));
    launch_game(kMain);
    EXPECT_TRUE(exists(install_path("shots")));
}

}  // namespace
