#include "game_start.h"
#include "paths.h"
#include "settings.h"
#include "support/temp_install.h"

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

using namespace std::string_literals;

// The program's import slots: the launcher's code is linked into this program, so its calls go
// through them.
extern "C" decltype(&FlushFileBuffers) __imp_FlushFileBuffers;
extern "C" decltype(&MoveFileExW) __imp_MoveFileExW;

namespace {

class Settings : public TempInstall {};

// What the program asked of the file system, in call order.
struct FileCall {
    std::string what;     // "flush" or "move"
    std::wstring path;    // the flushed file; for a move, "from -> to"
    DWORD flags;          // of a move
};
std::vector<FileCall> g_file_calls;
decltype(&FlushFileBuffers) g_real_flush = nullptr;
decltype(&MoveFileExW) g_real_move = nullptr;

BOOL WINAPI spy_flush(HANDLE file) {
    wchar_t name[MAX_PATH] = {};
    GetFinalPathNameByHandleW(file, name, MAX_PATH, 0);
    g_file_calls.push_back({"flush", name, 0});
    return g_real_flush(file);
}

BOOL WINAPI spy_move(const wchar_t* from, const wchar_t* to, DWORD flags) {
    g_file_calls.push_back({"move", std::wstring(from) + L" -> " + to, flags});
    return g_real_move(from, to, flags);
}

// Records the program's FlushFileBuffers and MoveFileExW calls while it lives; every call still
// reaches the real function.
class FileCallSpy {
public:
    FileCallSpy() {
        g_file_calls.clear();
        g_real_flush = std::exchange(__imp_FlushFileBuffers, spy_flush);
        g_real_move = std::exchange(__imp_MoveFileExW, spy_move);
    }
    ~FileCallSpy() {
        __imp_FlushFileBuffers = g_real_flush;
        __imp_MoveFileExW = g_real_move;
    }
    FileCallSpy(const FileCallSpy&) = delete;
    FileCallSpy& operator=(const FileCallSpy&) = delete;
};

bool ends_with(const std::wstring& text, const std::wstring& tail) {
    return text.size() >= tail.size() && _wcsicmp(text.c_str() + text.size() - tail.size(), tail.c_str()) == 0;
}

using Lines = std::vector<std::string>;

const char kDefaultFile[] =
    "{\n"
    "  \"antialiasing\": 0,\n"
    "  \"backup_count\": 10,\n"
    "  \"borderless\": false,\n"
    "  \"controller_mappings\": [],\n"
    "  \"display_layout\": \"stacked\",\n"
    "  \"fullscreen\": false,\n"
    "  \"game_speed\": 100,\n"
    "  \"internal_resolution\": 1,\n"
    "  \"keyboard_mappings\": [],\n"
    "  \"mods_enabled\": [],\n"
    "  \"online_mode\": true,\n"
    "  \"overlay_enabled\": false,\n"
    "  \"player_name\": \"\",\n"
    "  \"rom_path\": \"\",\n"
    "  \"save_path\": \"\",\n"
    "  \"screenshot_dir\": \"\",\n"
    "  \"screenshots_enabled\": false,\n"
    "  \"supersampling\": 1,\n"
    "  \"texture_upscale\": 1,\n"
    "  \"version\": 1,\n"
    "  \"window_scale\": 2\n"
    "}";

TEST_F(Settings, FirstStartSavesTheDefaultsByteForByte) {
    remove_user_folder();  // save_settings creates it
    load_settings();
    EXPECT_TRUE(save_settings());
    EXPECT_EQ(read_user_file("settings.json"), kDefaultFile);
    EXPECT_EQ(log_lines(), Lines{"settings saved"});
    EXPECT_FALSE(exists(user_path("settings.json.tmp")));
}

TEST_F(Settings, EveryFieldSurvivesSaveAndLoad) {
    LauncherSettings& s = g_settings;
    s.rom_path = "C:\\Games\\crh \"1\".nds";
    s.mods_enabled = {"b", "a", "b"};
    s.display_layout = "separate";
    s.save_path = "D:\\saves\\\xE6\x97\xA5\xE6\x9C\xAC.sav";
    s.player_name = "tab\there";
    s.online_mode = false;
    s.controller_mappings = {"030000005e0400008e02000000000000,X-Box,a:b0,platform:Windows,"};
    s.keyboard_mappings = {"select:Backspace", "l:\\"};
    s.window_scale = 4;
    s.fullscreen = s.borderless = s.overlay_enabled = s.screenshots_enabled = true;
    s.game_speed = 25;
    s.screenshot_dir = "E:\\shots";
    s.backup_count = 0;
    s.internal_resolution = 3;
    s.texture_upscale = 4;
    s.antialiasing = 8;
    s.supersampling = 2;
    const LauncherSettings saved = s;
    save_settings();
    const std::string first = read_user_file("settings.json");

    g_settings = LauncherSettings{};
    load_settings();
    EXPECT_EQ(g_settings.rom_path, saved.rom_path);
    EXPECT_EQ(g_settings.mods_enabled, saved.mods_enabled);
    EXPECT_EQ(g_settings.display_layout, saved.display_layout);
    EXPECT_EQ(g_settings.save_path, saved.save_path);
    EXPECT_EQ(g_settings.player_name, saved.player_name);
    EXPECT_EQ(g_settings.online_mode, saved.online_mode);
    EXPECT_EQ(g_settings.controller_mappings, saved.controller_mappings);
    EXPECT_EQ(g_settings.keyboard_mappings, saved.keyboard_mappings);
    EXPECT_EQ(g_settings.window_scale, saved.window_scale);
    EXPECT_EQ(g_settings.fullscreen, saved.fullscreen);
    EXPECT_EQ(g_settings.borderless, saved.borderless);
    EXPECT_EQ(g_settings.overlay_enabled, saved.overlay_enabled);
    EXPECT_EQ(g_settings.game_speed, saved.game_speed);
    EXPECT_EQ(g_settings.screenshots_enabled, saved.screenshots_enabled);
    EXPECT_EQ(g_settings.screenshot_dir, saved.screenshot_dir);
    EXPECT_EQ(g_settings.backup_count, saved.backup_count);
    EXPECT_EQ(g_settings.internal_resolution, saved.internal_resolution);
    EXPECT_EQ(g_settings.texture_upscale, saved.texture_upscale);
    EXPECT_EQ(g_settings.antialiasing, saved.antialiasing);
    EXPECT_EQ(g_settings.supersampling, saved.supersampling);

    // Saving again gives the same bytes; lists stay on their line, backslashes come out doubled.
    save_settings();
    EXPECT_EQ(read_user_file("settings.json"), first);
    EXPECT_NE(first.find("  \"mods_enabled\": [\"b\",\"a\",\"b\"],\n"), std::string::npos);
    EXPECT_NE(first.find("  \"screenshot_dir\": \"E:\\\\shots\",\n"), std::string::npos);
}

TEST_F(Settings, AHandAddedKeyIsDroppedByTheNextSave) {
    write_user_file("settings.json", "{\"zz_extra\": 5, \"version\": 7, \"display_layout\": \"my own\"}");
    load_settings();
    EXPECT_EQ(g_settings.display_layout, "my own");  // any stored layout is kept
    save_settings();
    const std::string text = read_user_file("settings.json");
    EXPECT_EQ(text.find("zz_extra"), std::string::npos);
    EXPECT_NE(text.find("  \"version\": 1,\n"), std::string::npos);
}

struct IntCase {
    const char* json;  // a settings.json
    std::int32_t LauncherSettings::*field;
    std::int32_t expected;
};

TEST_F(Settings, IntegerFieldsOutOfRangeOrOfTheWrongKindGetTheirDefaults) {
    using S = LauncherSettings;
    const IntCase cases[] = {
        {R"({"window_scale": 0})", &S::window_scale, 2},
        {R"({"window_scale": 5})", &S::window_scale, 2},
        {R"({"window_scale": -1})", &S::window_scale, 2},
        {R"({"window_scale": 4})", &S::window_scale, 4},
        {R"({"window_scale": 3.7})", &S::window_scale, 3},
        {R"({"window_scale": 4294967299})", &S::window_scale, 3},  // 2^32 + 3 keeps its low 32 bits
        {R"({"window_scale": 1e300})", &S::window_scale, 2},
        {R"({"window_scale": "3"})", &S::window_scale, 2},
        {R"({"window_scale": true})", &S::window_scale, 2},
        {R"({"game_speed": 24})", &S::game_speed, 100},
        {R"({"game_speed": 25})", &S::game_speed, 25},
        {R"({"game_speed": 800})", &S::game_speed, 800},
        {R"({"game_speed": 801})", &S::game_speed, 100},
        {R"({"backup_count": -1})", &S::backup_count, 10},
        {R"({"backup_count": 101})", &S::backup_count, 10},
        {R"({"backup_count": 0})", &S::backup_count, 0},
        {R"({"backup_count": 100})", &S::backup_count, 100},
        {R"({"internal_resolution": 5})", &S::internal_resolution, 1},
        {R"({"internal_resolution": 4})", &S::internal_resolution, 4},
        {R"({"supersampling": 0})", &S::supersampling, 1},
        {R"({"supersampling": 3})", &S::supersampling, 3},
        {R"({"texture_upscale": 3})", &S::texture_upscale, 1},
        {R"({"texture_upscale": 2})", &S::texture_upscale, 2},
        {R"({"texture_upscale": 4})", &S::texture_upscale, 4},
        {R"({"antialiasing": 6})", &S::antialiasing, 0},
        {R"({"antialiasing": 8})", &S::antialiasing, 8},
        {R"({"antialiasing": 4})", &S::antialiasing, 4},
    };
    for (const IntCase& c : cases) {
        g_settings = LauncherSettings{};
        write_user_file("settings.json", c.json);
        load_settings();
        EXPECT_EQ(g_settings.*c.field, c.expected) << c.json;
    }
    EXPECT_EQ(log_lines(), Lines{});
}

TEST_F(Settings, OtherKindsAndListsFollowTheLookupRules) {
    write_user_file("settings.json",
                    R"({"online_mode": 0, "fullscreen": true, "rom_path": 5, "player_name": "p",
                        "mods_enabled": ["a", 1, null, "b", "a"], "keyboard_mappings": "x:y",
                        "controller_mappings": [["nested"]]})");
    load_settings();
    EXPECT_TRUE(g_settings.online_mode);
    EXPECT_TRUE(g_settings.fullscreen);
    EXPECT_EQ(g_settings.rom_path, "");
    EXPECT_EQ(g_settings.player_name, "p");
    EXPECT_EQ(g_settings.mods_enabled, (Lines{"a", "b", "a"}));
    EXPECT_EQ(g_settings.keyboard_mappings, Lines{});
    EXPECT_EQ(g_settings.controller_mappings, Lines{});
}

TEST_F(Settings, ADocumentThatIsNoObjectGivesTheDefaultsSilently) {
    write_user_file("settings.json", "[1, 2]");
    load_settings();
    EXPECT_TRUE(g_settings.online_mode);
    EXPECT_EQ(g_settings.window_scale, 2);
    EXPECT_EQ(log_lines(), Lines{});
}

TEST_F(Settings, UnreadableFilesAreLoggedAndLeaveTheDefaults) {
    const struct {
        std::string json;
        const char* reason;
    } cases[] = {
        {"x", "bad number (offset 0)"},
        {"nope", "bad literal (offset 0)"},
        {"\xEF\xBB\xBF{}", "bad number (offset 0)"},  // a byte-order mark is no JSON
        {R"({"window_scale": 99999999999999999999})", "stoll"},
        {R"({"window_scale": 2, "fullscreen": tru})", "bad literal (offset 34)"},
    };
    for (const auto& c : cases) {
        remove_path(user_path("launcher.log"));
        g_settings = LauncherSettings{};
        write_user_file("settings.json", c.json);
        load_settings();
        EXPECT_EQ(log_lines(), Lines{std::string("settings.json unreadable (") + c.reason +
                                     ") \xE2\x80\x94 starting with defaults"})
            << c.json;
        EXPECT_FALSE(g_settings.fullscreen);
        EXPECT_EQ(g_settings.window_scale, 2);
    }
    // The broken file stays until the next save replaces it with the defaults.
    EXPECT_EQ(read_user_file("settings.json"), cases[4].json);
    save_settings();
    EXPECT_EQ(read_user_file("settings.json"), kDefaultFile);
}

// The player's unreadable file survives the save that replaces it, byte for byte, once per run.
TEST_F(Settings, AnUnreadableFileIsKeptAsBadBeforeTheFirstSave) {
    const std::string cases[] = {
        "{\"rom_path\": \"C:\\\\Games\\\\crh.nds\", \"player_na",                 // cut short
        "\xEF\xBB\xBF{\"player_name\": \"Mo\"}",                                  // a byte-order mark
        "{\"player_name\": \"Mo\", // my name\n\"window_scale\": 3}\r\n\x00\xFF"s,  // hand-edited
    };
    for (const std::string& bytes : cases) {
        remove_path(user_path("launcher.log"));
        write_user_file("settings.json.bad", "an older kept file");
        write_user_file("settings.json", bytes);
        g_settings = LauncherSettings{};
        load_settings();
        g_settings.window_scale = 4;
        save_settings();
        EXPECT_EQ(read_user_file("settings.json.bad"), bytes);
        ASSERT_EQ(log_lines().size(), 3u);
        EXPECT_EQ(log_lines()[1], "settings.json kept as settings.json.bad");
        EXPECT_EQ(log_lines()[2], "settings saved");
        const std::string saved = read_user_file("settings.json");
        EXPECT_NE(saved.find("\"window_scale\": 4"), std::string::npos);
        // Later saves of the run overwrite a readable file of their own: nothing more is kept.
        g_settings.window_scale = 3;
        save_settings();
        EXPECT_EQ(read_user_file("settings.json.bad"), bytes);
        EXPECT_EQ(log_lines().back(), "settings saved");
        EXPECT_EQ(log_lines().size(), 4u);
    }
}

TEST_F(Settings, AReadableOrMissingFileIsNotKept) {
    for (const char* json : {"{\"window_scale\": 3}", "[1]", static_cast<const char*>(nullptr)}) {
        remove_path(user_path("settings.json"));
        if (json) write_user_file("settings.json", json);
        g_settings = LauncherSettings{};
        load_settings();
        save_settings();
        EXPECT_FALSE(exists(user_path("settings.json.bad"))) << (json ? json : "no file");
    }
}

// While the copy cannot be made, the unreadable file is not replaced; once it can, it is.
TEST_F(Settings, AnUnreadableFileIsNotReplacedWhileItCannotBeKept) {
    write_user_file("settings.json", "x");
    load_settings();
    ASSERT_TRUE(CreateDirectoryW(user_path("settings.json.bad").c_str(), nullptr));  // a folder in the way
    EXPECT_FALSE(save_settings());
    EXPECT_EQ(read_user_file("settings.json"), "x");
    EXPECT_FALSE(exists(user_path("settings.json.tmp")));
    EXPECT_EQ(log_lines().back(), "settings not saved: cannot copy settings.json to settings.json.bad (error 5)");
    remove_path(user_path("settings.json.bad"));
    EXPECT_TRUE(save_settings());
    EXPECT_EQ(log_lines().back(), "settings saved");
    EXPECT_EQ(read_user_file("settings.json.bad"), "x");
    EXPECT_EQ(read_user_file("settings.json"), kDefaultFile);
}

TEST_F(Settings, AnUnreadableFileRemovedMeanwhileIsNotWaitedFor) {
    write_user_file("settings.json", "x");
    load_settings();
    remove_path(user_path("settings.json"));
    save_settings();
    EXPECT_EQ(read_user_file("settings.json"), kDefaultFile);
    EXPECT_FALSE(exists(user_path("settings.json.bad")));
    EXPECT_EQ(log_lines().back(), "settings saved");
}

// A zero character would cut the text short at the Win32 boundary: such a string is an invalid
// value of its key, and such a list entry is dropped.
TEST_F(Settings, StringsHoldingAZeroCharacterAreInvalid) {
    write_user_file("settings.json", R"({
        "rom_path": "C:\\crh.nds\u0000 --evil", "display_layout": "separate\u0000",
        "save_path": "\u0000", "player_name": "Mo\u0000x", "screenshot_dir": "E:\\shots\u0000",
        "mods_enabled": ["a", "b\u0000c", "d"], "controller_mappings": ["\u0000line", "line"],
        "keyboard_mappings": ["a:Z\u0000", "b:X"]})");
    load_settings();
    const LauncherSettings d;
    EXPECT_EQ(g_settings.rom_path, d.rom_path);
    EXPECT_EQ(g_settings.display_layout, d.display_layout);
    EXPECT_EQ(g_settings.save_path, d.save_path);
    EXPECT_EQ(g_settings.player_name, d.player_name);
    EXPECT_EQ(g_settings.screenshot_dir, d.screenshot_dir);
    EXPECT_EQ(g_settings.mods_enabled, (Lines{"a", "d"}));
    EXPECT_EQ(g_settings.controller_mappings, Lines{"line"});
    EXPECT_EQ(g_settings.keyboard_mappings, Lines{"b:X"});
    EXPECT_EQ(log_lines(), Lines{});  // invalid values fall back silently
}

TEST_F(Settings, OverridesApplyEvenAfterAnUnreadableFile) {
    write_user_file("settings.json", "x");
    write_user_file("ingame-settings.txt", "fullscreen=1\n");
    load_settings();
    EXPECT_TRUE(g_settings.fullscreen);
    EXPECT_EQ(log_lines().back(), "applied in-game settings overrides");
}

TEST_F(Settings, NoOverridesWithoutSettingsJson) {
    write_user_file("ingame-settings.txt", "fullscreen=1\n");
    load_settings();
    EXPECT_FALSE(g_settings.fullscreen);
    EXPECT_EQ(log_lines(), Lines{});
    write_user_file("settings.json", "");  // an empty file is a first start too
    load_settings();
    EXPECT_FALSE(g_settings.fullscreen);
    EXPECT_EQ(log_lines(), Lines{});
}

TEST_F(Settings, OverrideLinesClampAndFollowTheirRules) {
    using S = LauncherSettings;
    const IntCase cases[] = {
        {"game_speed=5000", &S::game_speed, 800},
        {"game_speed=abc", &S::game_speed, 25},
        {"game_speed=-99999999999", &S::game_speed, 25},
        {"game_speed=  +300xyz", &S::game_speed, 300},
        {"window_scale=0", &S::window_scale, 1},
        {"window_scale=9", &S::window_scale, 4},
        {"window_scale=99999999999", &S::window_scale, 4},
        {"window_scale=3\r", &S::window_scale, 3},  // a CR LF line works like an LF line
        {"window_scale=4\nwindow_scale=1", &S::window_scale, 1},  // the later line wins
        {"window_scale = 3", &S::window_scale, 2},  // the key is "window_scale "
        {"Window_scale=3", &S::window_scale, 2},
        {"window_scale", &S::window_scale, 2},
        {"\xEF\xBB\xBFwindow_scale=3\ngame_speed=50", &S::window_scale, 2},  // the BOM joins the first key
        {"\xEF\xBB\xBFwindow_scale=3\ngame_speed=50", &S::game_speed, 50},
        {"internal_resolution=7", &S::internal_resolution, 4},
        {"supersampling=-2", &S::supersampling, 1},
        {"texture_upscale=1", &S::texture_upscale, 1},
        {"texture_upscale=3", &S::texture_upscale, 1},
        {"texture_upscale=4", &S::texture_upscale, 4},
        {"antialiasing=3", &S::antialiasing, 0},
        {"antialiasing=8", &S::antialiasing, 8},
    };
    for (const IntCase& c : cases) {
        g_settings = LauncherSettings{};
        write_user_file("settings.json", "{}");
        write_user_file("ingame-settings.txt", c.json);
        load_settings();
        EXPECT_EQ(g_settings.*c.field, c.expected) << c.json;
    }
}

TEST_F(Settings, SwitchOverridesAreTrueForAnyValueButZero) {
    write_user_file("settings.json", R"({"fullscreen": true})");
    write_user_file("ingame-settings.txt",
                    "fullscreen=0\r\nborderless=-3\r\noverlay=1\r\nscreenshots=abc\r\n\r\nunknown=1\r\n");
    load_settings();
    EXPECT_FALSE(g_settings.fullscreen);
    EXPECT_TRUE(g_settings.borderless);
    EXPECT_TRUE(g_settings.overlay_enabled);
    EXPECT_FALSE(g_settings.screenshots_enabled);
    // Overrides change memory only, until the next save.
    EXPECT_EQ(read_user_file("settings.json"), R"({"fullscreen": true})");
}

TEST_F(Settings, TheOverrideLineIsLoggedEvenWhenNoKeyMatched) {
    write_user_file("settings.json", "{}");
    write_user_file("ingame-settings.txt", "nothing here\n");
    load_settings();
    EXPECT_EQ(log_lines(), Lines{"applied in-game settings overrides"});
}

// A power cut cannot leave the new name on disk ahead of its data: the temporary file is flushed
// to the disk before the rename, and the rename is written through.
TEST_F(Settings, TheNewFileIsOnTheDiskBeforeItReplacesTheOldOne) {
    write_user_file("settings.json", "{\"window_scale\": 3}");
    g_settings.window_scale = 4;
    std::vector<FileCall> calls;
    {
        FileCallSpy spy;
        save_settings();
        calls = g_file_calls;
    }
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].what, "flush");
    EXPECT_TRUE(ends_with(calls[0].path, L"\\data-user\\settings.json.tmp")) << w2u(calls[0].path);
    EXPECT_EQ(calls[1].what, "move");
    EXPECT_EQ(calls[1].path, user_path("settings.json.tmp") + L" -> " + user_path("settings.json"));
    EXPECT_EQ(calls[1].flags, static_cast<DWORD>(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    EXPECT_NE(read_user_file("settings.json").find("\"window_scale\": 4"), std::string::npos);
    EXPECT_FALSE(exists(user_path("settings.json.tmp")));
}

// The old file is replaced only by a complete new one; a save that does not put the new file in
// place says so in the log, naming the step and the system's error code, and leaves no temporary
// file behind.
TEST_F(Settings, AFailedSaveIsLoggedWithWhatFailedAndLeavesNoTemporaryFile) {
    const std::string old_file = "{\"window_scale\": 3}";
    const struct {
        const char* what;
        void (*obstruct)();
        // Null when the log cannot be written either: it lives in the per-user folder.
        const char* logged;
    } cases[] = {
        {"a folder at settings.json.tmp",
         [] { CreateDirectoryW(user_path("settings.json.tmp").c_str(), nullptr); },
         "settings not saved: cannot write settings.json.tmp (error 5)"},
        {"a folder at settings.json",
         [] {
             remove_path(user_path("settings.json"));
             CreateDirectoryW(user_path("settings.json").c_str(), nullptr);
         },
         "settings not saved: cannot replace settings.json (error 5)"},
        {"data-user is a file",
         [] {
             remove_user_folder();
             write_bytes(user_folder(), "not a folder");
         },
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        remove_path(user_folder());
        write_user_file("settings.json", old_file);
        g_settings.window_scale = 4;
        c.obstruct();
        const DWORD target = GetFileAttributesW(user_path("settings.json").c_str());
        const bool old_file_there = target != INVALID_FILE_ATTRIBUTES && !(target & FILE_ATTRIBUTE_DIRECTORY);
        EXPECT_FALSE(save_settings());
        EXPECT_EQ(log_lines(), c.logged ? Lines{c.logged} : Lines{});
        if (old_file_there) {
            EXPECT_EQ(read_user_file("settings.json"), old_file);
        }
        // No temporary file: at most the folder the case put in its place.
        const DWORD temp = GetFileAttributesW(user_path("settings.json.tmp").c_str());
        EXPECT_TRUE(temp == INVALID_FILE_ATTRIBUTES || (temp & FILE_ATTRIBUTE_DIRECTORY));
    }
}

// A file held open without delete sharing cannot be replaced.
TEST_F(Settings, AFailedReplaceLeavesThePreviousFileAndNoTemporaryFile) {
    write_user_file("settings.json", "{\"window_scale\": 3}");
    HANDLE h = CreateFileW(user_path("settings.json").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(save_settings());
    CloseHandle(h);
    EXPECT_EQ(read_user_file("settings.json"), "{\"window_scale\": 3}");
    EXPECT_FALSE(exists(user_path("settings.json.tmp")));
    EXPECT_EQ(log_lines(), Lines{"settings not saved: cannot replace settings.json (error 5)"});
}

// The Unix path of a Windows path under Wine; empty elsewhere.
std::string unix_path(const std::wstring& path) {
    using UnixName = char*(CDECL*)(const WCHAR*);
    const auto unix_name = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
    char* name = unix_name ? unix_name(path.c_str()) : nullptr;
    if (!name) return {};
    std::string out = name;
    HeapFree(GetProcessHeap(), 0, name);
    return out;
}

// Runs a Unix command (program and arguments) and answers whether it ended with 0; false when it
// cannot be run (not under Wine). Wine starts a Unix program detached, so a shell around it leaves
// the exit code in a file, which is waited for.
bool run_unix(const std::vector<std::string>& command) {
    const std::wstring status = TempInstall::install_path("unix-status");
    const std::string status_unix = unix_path(status);
    if (status_unix.empty()) return false;
    DeleteFileW(status.c_str());
    // sh -c SCRIPT STATUS-FILE PROGRAM ARGS...
    std::wstring line = quote_argument(L"Z:\\bin\\sh") + L" -c " +
                        quote_argument(L"\"$@\"; echo $? > \"$0.tmp\"; mv \"$0.tmp\" \"$0\"") + L" " +
                        quote_argument(u2w(status_unix));
    for (const std::string& arg : command) line += L" " + quote_argument(u2w(arg));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    // Started or not (Wine reports a Unix program as not started), the status file tells.
    for (int i = 0; i < 1000 && !TempInstall::exists(status); ++i) Sleep(10);
    const std::string code = TempInstall::exists(status) ? TempInstall::read_bytes(status) : "";
    DeleteFileW(status.c_str());
    return code == "0\n";
}

// A small memory file system in place of the per-user folder while it lives, so that a test can
// fill the disk; unmounted again when the test fails. Mounting needs root.
class SmallDisk {
public:
    SmallDisk() : mount_point_(unix_path(TempInstall::user_folder())) {
        mounted_ = !mount_point_.empty() &&
                   run_unix({"/bin/mount", "-t", "tmpfs", "-o", "size=16k", "tmpfs", mount_point_});
    }
    ~SmallDisk() {
        if (mounted_) run_unix({"/bin/umount", "-l", mount_point_});
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::string mount_point_;
    bool mounted_ = false;
};

// Fills the rest of the disk with a file, then gives `room` bytes (whole pages) back.
void fill_disk_but(const std::wstring& path, LONG room) {
    HANDLE f =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    const std::string page(4096, 'f');
    DWORD done = 0;
    while (WriteFile(f, page.data(), 4096, &done, nullptr) && done == 4096) {
    }
    SetFilePointer(f, -room, nullptr, FILE_END);
    SetEndOfFile(f);
    CloseHandle(f);
}

// A full disk may take part of a write and refuse the rest, and the write then ends without an error
// code: the log must still name the full disk, not "error 0".
TEST_F(Settings, AWriteCutShortByAFullDiskIsLoggedAsADiskFull) {
    const struct {
        const char* what;
        LONG room;               // free bytes left on the disk
        std::size_t name_size;   // makes the text longer than that room
    } cases[] = {
        {"no room at all", 0, 0},
        {"room for part of the file", 4096, 9000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        remove_path(user_folder());
        ASSERT_TRUE(CreateDirectoryW(user_folder().c_str(), nullptr));
        SmallDisk disk;
        if (!disk.mounted())
            GTEST_SKIP() << "no small memory file system could be mounted at the per-user folder (needs Wine "
                            "and root)";
        const std::string old_file = "{\"window_scale\": 3}";
        write_user_file("settings.json", old_file);
        log_line("before the save");  // the log keeps room for a line in its first page
        fill_disk_but(user_path("filler"), c.room);
        g_settings.window_scale = 4;
        g_settings.player_name = std::string(c.name_size, 'p');
        EXPECT_FALSE(save_settings());
        EXPECT_EQ(log_lines().back(), "settings not saved: cannot write settings.json.tmp (error 112)");
        EXPECT_EQ(read_user_file("settings.json"), old_file);
        EXPECT_FALSE(exists(user_path("settings.json.tmp")));
    }
}

}  // namespace
