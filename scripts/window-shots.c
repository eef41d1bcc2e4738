// Screenshots of Tidewell's four windows for scripts/run.sh, so a person can check every
// label: the main window, the settings window opened with its "Settings" button, and the
// controller and keyboard windows opened with the settings window's buttons. run.sh takes
// each picture when asked (see shoot); the windows opened here are closed again. Started in
// Tidewell's Wine desktop by explorer, which does not wait for it, it ends by writing its
// exit code into <folder>\window-shots.end.
//
//   wine explorer /desktop=<Tidewell's> window-shots.exe <folder>
#include <windows.h>

#include <stdio.h>

// A window of another process appears some time after the click that asks for it.
static HWND wait_for_window(const wchar_t *cls) {
    for (int i = 0; i < 100; ++i) {
        HWND w = FindWindowW(cls, NULL);
        if (w)
            return w;
        Sleep(100);
    }
    fprintf(stderr, "window-shots: no window of class %ls\n", cls);
    return NULL;
}

// Clicks the push button with this text, as its window sees a click.
static BOOL press(HWND parent, const wchar_t *text) {
    HWND button = FindWindowExW(parent, NULL, L"Button", text);
    if (!button) {
        fprintf(stderr, "window-shots: no button \"%ls\"\n", text);
        return FALSE;
    }
    return PostMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), (LPARAM)button);
}

// Asks run.sh for a screenshot of the window (a capture made here misses what Wine draws
// into the controls): names it and its place on the screen in <folder>\window-shots.rect
// and waits until run.sh has taken the picture and removed the file.
static BOOL shoot(HWND window, const wchar_t *folder, const wchar_t *name) {
    SetForegroundWindow(window);
    Sleep(1000);
    RECT r;
    GetWindowRect(window, &r);
    wchar_t path[MAX_PATH], written[MAX_PATH];
    swprintf(path, MAX_PATH, L"%ls\\window-shots.rect", folder);
    swprintf(written, MAX_PATH, L"%ls.new", path);
    FILE *out = _wfopen(written, L"wb");
    if (!out) {
        fprintf(stderr, "window-shots: cannot write %ls\n", written);
        return FALSE;
    }
    fprintf(out, "%ls %ld %ld %ld %ld\n", name, r.right - r.left, r.bottom - r.top, r.left, r.top);
    // Whole or not at all: run.sh reads the file as soon as it appears.
    if (fclose(out) != 0 || !MoveFileExW(written, path, MOVEFILE_REPLACE_EXISTING)) {
        fprintf(stderr, "window-shots: cannot write %ls\n", path);
        return FALSE;
    }
    for (int i = 0; i < 300; ++i) {
        if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES)
            return TRUE;
        Sleep(100);
    }
    fprintf(stderr, "window-shots: no screenshot of the %ls window was taken\n", name);
    return FALSE;
}

static int take_shots(const wchar_t *folder) {
    HWND main_window = wait_for_window(L"CRHMainWnd");
    if (!main_window || !shoot(main_window, folder, L"main") || !press(main_window, L"Settings"))
        return 1;
    HWND settings = wait_for_window(L"CRHSettingsWnd");
    if (!settings || !shoot(settings, folder, L"settings") || !press(settings, L"Configure controller..."))
        return 1;
    HWND controller = wait_for_window(L"CRHCaptureWnd");
    if (!controller || !shoot(controller, folder, L"controller"))
        return 1;
    SendMessageW(controller, WM_CLOSE, 0, 0);
    if (!press(settings, L"Map keyboard..."))
        return 1;
    HWND keyboard = wait_for_window(L"CRHKbWnd");
    if (!keyboard || !shoot(keyboard, folder, L"keyboard"))
        return 1;
    SendMessageW(keyboard, WM_CLOSE, 0, 0);
    SendMessageW(settings, WM_CLOSE, 0, 0);
    return 0;
}

int wmain(int argc, wchar_t **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: window-shots <folder>\n");
        return 2;
    }
    const int code = take_shots(argv[1]);
    wchar_t path[MAX_PATH];
    swprintf(path, MAX_PATH, L"%ls\\window-shots.end", argv[1]);
    FILE *end = _wfopen(path, L"wb");
    if (end) {
        fprintf(end, "%d\n", code);
        fclose(end);
    }
    return code;
}
