// Tidewell.exe itself: started as the player starts it, inspected from outside, closed through
// its close box; and the resources of the program file.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "paths.h"
#include "support/temp_install.h"

namespace {

std::wstring text_of(HWND w) {
    wchar_t buf[512] = {};
    GetWindowTextW(w, buf, 512);
    return buf;
}

std::wstring class_of(HWND w) {
    wchar_t name[64] = {};
    GetClassNameW(w, name, 64);
    return name;
}

struct Search {
    DWORD pid;
    const wchar_t* cls;
    HWND found;
};

// A visible top-level window of the process with the class, waiting up to 30 seconds for it.
HWND wait_for_window(DWORD pid, const wchar_t* cls) {
    for (int i = 0; i < 600; ++i) {
        Search s{pid, cls, nullptr};
        EnumWindows(
            [](HWND w, LPARAM p) -> BOOL {
                auto* s = reinterpret_cast<Search*>(p);
                DWORD owner_pid = 0;
                GetWindowThreadProcessId(w, &owner_pid);
                if (owner_pid != s->pid || !IsWindowVisible(w) || class_of(w) != s->cls) return TRUE;
                s->found = w;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&s));
        if (s.found) return s.found;
        Sleep(50);
    }
    return nullptr;
}

class Program : public TempInstall {
protected:
    // A portable installation of its own for the program, so it logs into a folder of this test.
    void SetUp() override {
        TempInstall::SetUp();
        install_program("program");
    }
    void TearDown() override {
        for (PROCESS_INFORMATION& p : processes) {
            if (WaitForSingleObject(p.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(p.hProcess, 99);
            CloseHandle(p.hProcess);
            CloseHandle(p.hThread);
        }
    }

    static void install_program(const std::string& folder) {
        CreateDirectoryW(install_path(folder).c_str(), nullptr);
        ASSERT_TRUE(CopyFileW(u2w(TIDEWELL_EXE).c_str(), install_path(folder + "/Tidewell.exe").c_str(), FALSE));
        ASSERT_TRUE(CopyFileW(install_path("SDL2.dll").c_str(), install_path(folder + "/SDL2.dll").c_str(), FALSE));
        write_bytes(install_path(folder + "/portable.txt"), "");
    }

    static std::wstring program_path(const std::string& name) { return install_path("program/" + name); }

    // Starts the program of an installation folder as the player does; the process ends with the test.
    PROCESS_INFORMATION launch(const std::string& folder) {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        std::wstring cmd = L"\"" + install_path(folder + "/Tidewell.exe") + L"\"";
        PROCESS_INFORMATION p{};
        EXPECT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   install_path(folder).c_str(), &si, &p));
        if (p.hProcess) processes.push_back(p);
        return p;
    }

    void start() {
        process = launch("program");
        ASSERT_NE(process.hProcess, nullptr);
    }

    PROCESS_INFORMATION process{};
    std::vector<PROCESS_INFORMATION> processes;
};

// The exit code of a process that has ended, 99 when it is still running after 30 seconds.
DWORD exit_code(const PROCESS_INFORMATION& p) {
    if (WaitForSingleObject(p.hProcess, 30000) != WAIT_OBJECT_0) return 99;
    DWORD code = 99;
    GetExitCodeProcess(p.hProcess, &code);
    return code;
}

// Every file of a folder with its bytes.
std::map<std::wstring, std::string> folder_content(const std::wstring& folder) {
    std::map<std::wstring, std::string> content;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        content[entry.path().filename().wstring()] = TempInstall::read_bytes(entry.path().wstring());
    return content;
}

TEST_F(Program, StartsWithItsBannerShowsItsMainWindowAndExitsCleanly) {
    start();
    HWND main = wait_for_window(process.dwProcessId, L"CRHMainWnd");
    ASSERT_NE(main, nullptr) << "no main window";
    EXPECT_EQ(text_of(main), L"Tidewell 0.3.1");
    const std::pair<int, const wchar_t*> controls[] = {
        {100, L"ROM: (none selected)"},
        {102, L"Play Comet Rally Heroes"},
        {103, L"Change ROM..."},
        {104, L"Settings"},
        {105, L"Help"},
        {106, L"Open log"},
        {101, L"No ROM selected yet. Click \"Change ROM\" to choose your legally dumped copy of Comet Rally Heroes."},
    };
    for (const auto& [id, text] : controls) {
        SCOPED_TRACE(id);
        HWND c = GetDlgItem(main, id);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(text_of(c), text);
    }

    // Help without the user guide: the real message box, owned by the main window.
    PostMessageW(main, WM_COMMAND, 105, 0);
    HWND box = wait_for_window(process.dwProcessId, L"#32770");
    ASSERT_NE(box, nullptr) << "no message box";
    EXPECT_EQ(text_of(box), L"Tidewell");
    EXPECT_EQ(GetWindow(box, GW_OWNER), main);
    std::set<std::wstring> texts;
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) texts.insert(text_of(c));
    EXPECT_TRUE(texts.count(L"The user guide could not be found.")) << "box texts do not hold the message";
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    for (int i = 0; i < 600 && IsWindow(box); ++i) Sleep(50);
    EXPECT_FALSE(IsWindow(box));

    PostMessageW(main, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
    DWORD code = 99;
    GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(code, 0u);

    const std::string log = read_bytes(program_path("data-user/launcher.log"));
    EXPECT_EQ(log.rfind("===== Tidewell 0.3.1 started =====\r\n", 0), 0u) << log;
    const std::string tail = "settings saved\r\n===== Tidewell exiting =====\r\n";
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << log;
    EXPECT_TRUE(exists(program_path("data-user/settings.json")));
}

// Start-up reads settings.json (with the engine's overrides) before the mod index, so a chosen
// mod list is kept rather than joined by every installed mod; the exit saves what was loaded.
TEST_F(Program, LoadsTheSettingsBeforeTheModIndexAndSavesThemOnExit) {
    CreateDirectoryW(program_path("mods").c_str(), nullptr);
    write_bytes(program_path("mods/modindex.json"), R"({"mods": [{"id": "one"}, {"id": "two"}]})");
    CreateDirectoryW(program_path("data-user").c_str(), nullptr);
    write_bytes(program_path("data-user/settings.json"), R"({"mods_enabled": ["two"], "game_speed": 50})");
    write_bytes(program_path("data-user/ingame-settings.txt"), "fullscreen=1\n");
    start();
    HWND main = wait_for_window(process.dwProcessId, L"CRHMainWnd");
    ASSERT_NE(main, nullptr) << "no main window";
    PostMessageW(main, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);

    EXPECT_EQ(read_bytes(program_path("data-user/launcher.log")),
              "===== Tidewell 0.3.1 started =====\r\n"
              "applied in-game settings overrides\r\n"
              "settings saved\r\n"
              "===== Tidewell exiting =====\r\n");
    const std::string saved = read_bytes(program_path("data-user/settings.json"));
    for (const char* member : {"\"mods_enabled\": [\"two\"],", "\"game_speed\": 50,", "\"fullscreen\": true,"})
        EXPECT_NE(saved.find(member), std::string::npos) << member << "\n" << saved;
}

// One launcher per per-user folder: a second start brings the running one's main window to the
// front, restored from the task bar, and ends at once with code 0 without touching any file.
TEST_F(Program, ASecondStartBringsTheRunningLauncherForwardAndTouchesNoFile) {
    CreateDirectoryW(program_path("data-user").c_str(), nullptr);
    write_bytes(program_path("data-user/settings.json"), R"({"game_speed": 50})");
    start();
    HWND main = wait_for_window(process.dwProcessId, L"CRHMainWnd");
    ASSERT_NE(main, nullptr) << "no main window";
    ShowWindow(main, SW_MINIMIZE);
    for (int i = 0; i < 600 && !IsIconic(main); ++i) Sleep(50);
    ASSERT_TRUE(IsIconic(main));
    const auto before = folder_content(program_path("data-user"));
    ASSERT_TRUE(before.count(L"launcher.log"));

    const PROCESS_INFORMATION second = launch("program");
    EXPECT_EQ(exit_code(second), 0u);
    for (int i = 0; i < 600 && (IsIconic(main) || GetForegroundWindow() != main); ++i) Sleep(50);
    EXPECT_FALSE(IsIconic(main));
    EXPECT_EQ(GetForegroundWindow(), main);
    EXPECT_EQ(folder_content(program_path("data-user")), before);

    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(exit_code(process), 0u);
}

// Portable installations have per-user folders of their own and run side by side.
TEST_F(Program, PortableInstallationsDoNotBlockEachOther) {
    install_program("other");
    start();
    HWND main = wait_for_window(process.dwProcessId, L"CRHMainWnd");
    ASSERT_NE(main, nullptr) << "no main window";
    const PROCESS_INFORMATION other = launch("other");
    HWND other_main = wait_for_window(other.dwProcessId, L"CRHMainWnd");
    ASSERT_NE(other_main, nullptr) << "the second installation's launcher did not start";
    PostMessageW(other_main, WM_CLOSE, 0, 0);
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(exit_code(other), 0u);
    EXPECT_EQ(exit_code(process), 0u);
    EXPECT_TRUE(exists(install_path("other/data-user/launcher.log")));
}

// The player's unreadable settings.json outlives the run that replaced it with the defaults.
TEST_F(Program, AnUnreadableSettingsFileIsKeptAsBad) {
    const std::string bytes = "\xEF\xBB\xBF{\"player_name\": \"Mo\", \"rom_path\": \"C:\\\\crh.nds\"}";
    CreateDirectoryW(program_path("data-user").c_str(), nullptr);
    write_bytes(program_path("data-user/settings.json"), bytes);
    start();
    HWND main = wait_for_window(process.dwProcessId, L"CRHMainWnd");
    ASSERT_NE(main, nullptr) << "no main window";
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(exit_code(process), 0u);

    EXPECT_EQ(read_bytes(program_path("data-user/settings.json.bad")), bytes);
    EXPECT_NE(read_bytes(program_path("data-user/settings.json")).find("\"player_name\": \"\""), std::string::npos);
    EXPECT_EQ(read_bytes(program_path("data-user/launcher.log")),
              "===== Tidewell 0.3.1 started =====\r\n"
              "settings.json unreadable (bad number (offset 0)) \xE2\x80\x94 starting with defaults\r\n"
              "no modindex.json \xE2\x80\x94 mod list empty\r\n"
              "settings.json kept as settings.json.bad\r\n"
              "settings saved\r\n"
              "===== Tidewell exiting =====\r\n");
}

// The save at exit that cannot be made is logged as failed, and the program still ends at once:
// no box waits for a player who has just closed the launcher.
TEST_F(Program, AFailedSaveAtExitIsLoggedAndShowsNoBox) {
    CreateDirectoryW(program_path("data-user").c_str(), nullptr);
    CreateDirectoryW(program_path("data-user/settings.json.tmp").c_str(), nullptr);  // no file can go there
    start();
    HWND main = wait_for_window(process.dwProcessId, L"CRHMainWnd");
    ASSERT_NE(main, nullptr) << "no main window";
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(exit_code(process), 0u);  // a box would hold the process until the wait runs out

    EXPECT_FALSE(exists(program_path("data-user/settings.json")));
    const std::string tail =
        "settings not saved: cannot write settings.json.tmp (error 5)\r\n===== Tidewell exiting =====\r\n";
    const std::string log = read_bytes(program_path("data-user/launcher.log"));
    ASSERT_GE(log.size(), tail.size()) << log;
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << log;
}

// The program file holds a manifest and version information, and nothing else.
TEST_F(Program, ResourcesAreTheManifestAndTheVersionInformation) {
    HMODULE image = LoadLibraryExW(u2w(TIDEWELL_EXE).c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(image, nullptr);
    std::set<ULONG_PTR> types;
    EnumResourceTypesW(
        image,
        [](HMODULE, LPWSTR type, LONG_PTR p) -> BOOL {
            reinterpret_cast<std::set<ULONG_PTR>*>(p)->insert(reinterpret_cast<ULONG_PTR>(type));
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&types));
    EXPECT_EQ(types, (std::set<ULONG_PTR>{reinterpret_cast<ULONG_PTR>(RT_VERSION),
                                          reinterpret_cast<ULONG_PTR>(RT_MANIFEST)}));

    HRSRC manifest_res = FindResourceW(image, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_NE(manifest_res, nullptr);
    const std::string manifest(static_cast<const char*>(LockResource(LoadResource(image, manifest_res))),
                               SizeofResource(image, manifest_res));
    for (const char* part : {
             "<assemblyIdentity name=\"Tidewell.launcher\" version=\"0.2.0.0\" type=\"win32\"/>",
             "<description>Tidewell launcher</description>",
             "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
             "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",
             "<supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>",
             "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
             "processorArchitecture=\"*\"",
             "language=\"*\"",
         }) {
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(manifest.find("dpiAware"), std::string::npos);

    HRSRC version_res = FindResourceW(image, MAKEINTRESOURCEW(1), RT_VERSION);
    ASSERT_NE(version_res, nullptr);
    // VerQueryValueW wants a writable copy of the block.
    const auto* data = static_cast<const char*>(LockResource(LoadResource(image, version_res)));
    std::string block(data, SizeofResource(image, version_res));
    block.resize(block.size() * 2 + 64);
    const std::pair<const wchar_t*, const wchar_t*> strings[] = {
        {L"FileDescription", L"Tidewell launcher"}, {L"FileVersion", L"0.3.1"},
        {L"ProductName", L"Tidewell"},              {L"ProductVersion", L"0.3.1"},
        {L"OriginalFilename", L"Tidewell.exe"},
    };
    for (const auto& [key, value] : strings) {
        SCOPED_TRACE(key);
        void* found = nullptr;
        UINT length = 0;
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904b0\\") + key;
        ASSERT_TRUE(VerQueryValueW(block.data(), query.c_str(), &found, &length));
        EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(found)), value);
    }
    FreeLibrary(image);
}

}  // namespace
