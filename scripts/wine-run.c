// The Windows half of scripts/wine-run: starts the program named by its first argument
// with the rest of its own command line unchanged, waits for it and ends with the
// program's Windows exit code. Wine's own exit status after an unhandled exception is
// sometimes 0, so a crashed test could pass; the code GetExitCodeProcess gives is not.
// A stack overflow can still end with code 0 under Wine: the guard library beside this
// program (wine-run-guard.c, same name ending in .dll) is loaded into the program before
// its entry point runs and turns an overflow into the code 0xC00000FD.
//
//   wine wine-run.exe <program> [arguments...]
//
// <program> is a Unix path (as ctest passes it) or a Windows path or name. Codes above
// 255 (exception codes such as 0xC0000005) end as 255, since only the low byte reaches
// the Unix caller and it may be 0.
#include <windows.h>

#include <stdio.h>

// The end of the argument starting at p, by the runtime's splitting rules: blanks end it
// outside quotes, a quote preceded by an odd number of backslashes is literal.
static const wchar_t *skip_argument(const wchar_t *p) {
    int quoted = 0;
    size_t backslashes = 0;
    for (; *p && (quoted || (*p != L' ' && *p != L'\t')); ++p) {
        if (*p == L'"' && backslashes % 2 == 0)
            quoted = !quoted;
        backslashes = *p == L'\\' ? backslashes + 1 : 0;
    }
    return p;
}

static const wchar_t *skip_blanks(const wchar_t *p) {
    while (*p == L' ' || *p == L'\t')
        ++p;
    return p;
}

// Loads the guard library into the suspended program by a thread of its own. Windows and
// Wine map kernel32 at one address in every process, so LoadLibraryW's address here is
// the program's too. The thread's exit code is the low half of the module's address, 0
// if it did not load (the guard is linked so that the half is not 0 otherwise).
static int load_guard(HANDLE process) {
    wchar_t guard[MAX_PATH];
    const DWORD length = GetModuleFileNameW(NULL, guard, MAX_PATH);
    if (length < 4 || length >= MAX_PATH)
        return 0;
    wcscpy(guard + length - 4, L".dll");
    const SIZE_T size = (length + 1) * sizeof(wchar_t);
    void *remote_guard = VirtualAllocEx(process, NULL, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!remote_guard)
        return 0;
    DWORD loaded = 0;
    const LPTHREAD_START_ROUTINE load_library = (LPTHREAD_START_ROUTINE)(void (*)(void))GetProcAddress(
        GetModuleHandleW(L"kernel32.dll"), "LoadLibraryW");
    HANDLE thread = NULL;
    if (load_library && WriteProcessMemory(process, remote_guard, guard, size, NULL) &&
        (thread = CreateRemoteThread(process, NULL, 0, load_library, remote_guard, 0, NULL))) {
        WaitForSingleObject(thread, INFINITE);
        GetExitCodeThread(thread, &loaded);
        CloseHandle(thread);
    }
    VirtualFreeEx(process, remote_guard, 0, MEM_RELEASE);
    return loaded != 0;
}

int wmain(int argc, wchar_t **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: wine-run <program> [arguments...]\n");
        return 2;
    }
    // Wine names a Unix path's Windows form; other names are searched as Windows does.
    typedef wchar_t *(CDECL * dos_name_fn)(const char *);
    const dos_name_fn dos_name =
        (dos_name_fn)(void (*)(void))GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name");
    wchar_t *application = NULL;
    if (argv[1][0] == L'/') {
        char unix_path[4 * MAX_PATH];
        if (!dos_name || !WideCharToMultiByte(CP_UTF8, 0, argv[1], -1, unix_path, sizeof unix_path, NULL, NULL) ||
            !(application = dos_name(unix_path))) {
            fprintf(stderr, "wine-run: cannot name %ls as a Windows path\n", argv[1]);
            return 127;
        }
    }

    // The program's own name comes first, quoted as Wine quotes it; its arguments follow
    // exactly as they reached this program.
    const wchar_t *rest = skip_blanks(skip_argument(skip_blanks(skip_argument(skip_blanks(GetCommandLineW())))));
    const wchar_t *name = application ? application : argv[1];
    const size_t length = wcslen(name) + wcslen(rest) + 4;
    wchar_t *command_line = HeapAlloc(GetProcessHeap(), 0, length * sizeof(wchar_t));
    if (!command_line)
        return 127;
    if (application)
        swprintf(command_line, length, L"\"%ls\"%ls%ls", name, *rest ? L" " : L"", rest);
    else
        swprintf(command_line, length, L"%ls%ls%ls", name, *rest ? L" " : L"", rest);

    // The program goes when this process goes (ctest's timeout kills it). What the program
    // starts stays out of the job: Wine's own helper processes serve every program.
    HANDLE job = CreateJobObjectW(NULL, NULL);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {0};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
    if (!job || !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        fprintf(stderr, "wine-run: cannot make a job object (error %lu)\n", GetLastError());
        return 127;
    }

    STARTUPINFOW startup = {.cb = sizeof startup};
    PROCESS_INFORMATION process;
    if (!CreateProcessW(application, command_line, NULL, NULL, TRUE, CREATE_SUSPENDED, NULL, NULL, &startup,
                        &process)) {
        fprintf(stderr, "wine-run: cannot start %ls (error %lu)\n", name, GetLastError());
        return 127;
    }
    if (!AssignProcessToJobObject(job, process.hProcess)) {
        fprintf(stderr, "wine-run: cannot put %ls into a job (error %lu)\n", name, GetLastError());
        TerminateProcess(process.hProcess, 127);
        return 127;
    }
    if (!load_guard(process.hProcess)) {
        fprintf(stderr, "wine-run: cannot load the guard library into %ls\n", name);
        TerminateProcess(process.hProcess, 127);
        return 127;
    }
    ResumeThread(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(process.hProcess, &code)) {
        fprintf(stderr, "wine-run: no exit code from %ls (error %lu)\n", name, GetLastError());
        return 127;
    }
    if (code > 255) {
        fprintf(stderr, "wine-run: %ls ended with code 0x%08lX\n", name, code);
        return 255;
    }
    return (int)code;
}
