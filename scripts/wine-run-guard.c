// Loaded by wine-run.exe into the program it runs, before the program's entry point: ends
// the program as soon as it overflows a stack. Under Wine the handlers a stack overflow
// reaches have no stack left to run on, and Wine then ends the thread with code 0, so the
// program may exit 0 (a second thread's overflow is not even noticed). A vectored handler
// runs first, while the stack still has room. (Running the program as a debuggee would see
// the overflow too, but under this Wine a debugger breaks every caught C++ exception.)
#include <windows.h>

static LONG CALLBACK on_exception(EXCEPTION_POINTERS *exception) {
    if (exception->ExceptionRecord->ExceptionCode != EXCEPTION_STACK_OVERFLOW)
        return EXCEPTION_CONTINUE_SEARCH;
    // No C runtime here, and little stack left: the address is written out by hand.
    char line[] = "wine-run: stack overflow at 0x0000000000000000\n";
    const ULONG_PTR address = (ULONG_PTR)exception->ExceptionRecord->ExceptionAddress;
    for (int digit = 0; digit < 16; ++digit)
        line[sizeof line - 3 - digit] = "0123456789ABCDEF"[(address >> (4 * digit)) & 15];
    DWORD written;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, sizeof line - 1, &written, NULL);
    TerminateProcess(GetCurrentProcess(), EXCEPTION_STACK_OVERFLOW);
    return EXCEPTION_CONTINUE_SEARCH;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void *reserved) {
    (void)instance;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH && !AddVectoredExceptionHandler(1, on_exception))
        return FALSE;
    return TRUE;
}
