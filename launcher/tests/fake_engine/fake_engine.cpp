// Stand-in for corehost in the game start tests. It writes what it was handed into
// "engine-record.txt" beside itself (one "key=value" line each, UTF-8): its whole command line, the
// arguments as the C runtime split them, its working folder, NDS_GAMECONTROLLERDB, whether the
// files named by --config and NDS_GAMECONTROLLERDB existed when it started and what its standard
// input is. It writes one line to standard output and one to standard error, then exits with the
// code in TIDEWELL_FAKE_ENGINE_EXIT (0 when unset). When TIDEWELL_FAKE_ENGINE_HOLD names a file, it
// runs for at least a second and then on while that file exists, as a game runs until the player
// quits.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

std::string utf8(const std::wstring& w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring env(const wchar_t* name) {
    wchar_t buf[32768];
    const DWORD n = GetEnvironmentVariableW(name, buf, 32768);
    return n ? std::wstring(buf, n) : L"(unset)";
}

bool file_exists(const std::wstring& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// "char,eof" for the NUL device: a character device whose reads end at once.
std::string describe_stdin() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (!in || in == INVALID_HANDLE_VALUE) return "none";
    std::string kind = GetFileType(in) == FILE_TYPE_CHAR ? "char" : "other";
    char buf[16];
    DWORD got = 0;
    const BOOL ok = ReadFile(in, buf, sizeof buf, &got, nullptr);
    return kind + (ok && got == 0 ? ",eof" : ",data");
}

void write_std(DWORD which, const char* text) {
    DWORD written;
    HANDLE h = GetStdHandle(which);
    if (h && h != INVALID_HANDLE_VALUE) WriteFile(h, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::string record = "cmdline=" + utf8(GetCommandLineW()) + "\n";
    record += "argc=" + std::to_string(argc) + "\n";
    std::wstring config;
    for (int i = 0; i < argc; ++i) {
        record += "arg=" + utf8(argv[i]) + "\n";
        if (std::wstring(argv[i]) == L"--config" && i + 1 < argc) config = argv[i + 1];
    }
    wchar_t cwd[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, cwd);
    record += "cwd=" + utf8(cwd) + "\n";
    const std::wstring db = env(L"NDS_GAMECONTROLLERDB");
    record += "gamecontrollerdb=" + utf8(db) + "\n";
    record += std::string("config_existed=") + (file_exists(config) ? "1" : "0") + "\n";
    record += std::string("gamecontrollerdb_existed=") + (file_exists(db) ? "1" : "0") + "\n";
    record += "stdin=" + describe_stdin() + "\n";

    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring record_path(self);
    record_path = record_path.substr(0, record_path.find_last_of(L'\\')) + L"\\engine-record.txt";
    HANDLE f = CreateFileW(record_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
        DWORD written;
        WriteFile(f, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
        CloseHandle(f);
    }

    write_std(STD_OUTPUT_HANDLE, "fake engine: standard output\n");
    write_std(STD_ERROR_HANDLE, "fake engine: standard error\n");
    const std::wstring hold = env(L"TIDEWELL_FAKE_ENGINE_HOLD");
    if (hold != L"(unset)") {
        const ULONGLONG started = GetTickCount64();
        while (GetTickCount64() - started < 1000 || file_exists(hold)) Sleep(10);
    }
    const std::wstring code = env(L"TIDEWELL_FAKE_ENGINE_EXIT");
    return code == L"(unset)" ? 0 : _wtoi(code.c_str());
}
