#include "rom_check.h"

#include <commctrl.h>

#include <cstdio>
#include <qk/sha1.hpp>

#include "control_table.h"
#include "main_window.h"
#include "paths.h"
#include "settings.h"
#include "ui.h"
#include "version.h"

RomStatus g_rom_status = RomNotSelected;
std::string g_rom_sha1;
ProgressCtx* g_progress_ctx = nullptr;

namespace {

constexpr std::int64_t kRomSize = 64ll << 20;
constexpr std::int64_t kMiB = 1ll << 20;

enum VerifyControlId { kIdProgressLabel = 400, kIdProgressBar = 401 };

// The bar comes first, as the window is built.
const ControlSpec kVerifyControls[] = {
    {PROGRESS_CLASSW, kIdProgressBar, L"", 20, 35, 320, 20, 0, 0},
    {L"STATIC", kIdProgressLabel, L"Reading file...", 20, 10, 320, 20, 0, 0},
};

const wchar_t* rom_problem_text(RomStatus status) {
    switch (status) {
    case RomDigestMismatch:
        return L"This is not an unmodified Comet Rally Heroes dump. It may be a different game, a patched copy, or a "
               L"bad dump. Please use an original dump of Comet Rally Heroes.";
    case RomReadFailed:
        return L"The ROM could not be fully read. The file may be damaged or on a failing disk.";
    case RomWrongSize:
        return L"This looks like a trimmed or modified ROM. Please use an unmodified original cartridge dump (64 MB).";
    default:
        return L"That file could not be read. Please choose a ROM file on a disk you can access.";
    }
}

void show_rom_label(const std::wstring& path) { SetWindowTextW(g_rom_label, (L"ROM: " + path).c_str()); }

WNDPROC g_static_proc = nullptr;

// The verification window is a static control, which would paint its own text (the title) in its
// top-left corner, half hidden by the label; it is painted plain instead.
LRESULT CALLBACK verification_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg != WM_PAINT) return CallWindowProcW(g_static_proc, hwnd, msg, wparam, lparam);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    FillRect(dc, &ps.rcPaint, GetSysColorBrush(COLOR_BTNFACE));
    EndPaint(hwnd, &ps);
    return 0;
}

HWND create_verification_window(HWND main) {
    HWND window = CreateWindowExW(0, L"STATIC", L"Verifying ROM...", WS_VISIBLE | WS_CAPTION | WS_SYSMENU,
                                  CW_USEDEFAULT, CW_USEDEFAULT, 360, 110, main, nullptr, GetModuleHandleW(nullptr),
                                  nullptr);
    g_static_proc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(verification_proc)));
    create_controls(window, kVerifyControls);
    SendMessageW(GetDlgItem(window, kIdProgressLabel), WM_SETFONT, reinterpret_cast<WPARAM>(g_font), TRUE);
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(g_font), TRUE);
    HWND bar = GetDlgItem(window, kIdProgressBar);
    SendMessageW(bar, PBM_SETRANGE32, 0, 100);
    SendMessageW(bar, PBM_SETPOS, 0, 0);
    UpdateWindow(window);
    // Under Wine a window is painted off screen and reaches the display when the thread next
    // finds its queue empty, which the check will not look at before its first piece is read.
    // Asking for sent messages only finds nothing even with other messages waiting, and takes none.
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    return window;
}

}  // namespace

RomStatus validate_rom_file(const std::wstring& path) {
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f) return RomOpenFailed;
    _fseeki64(f, 0, SEEK_END);
    const std::int64_t size = _ftelli64(f);
    _fseeki64(f, 0, SEEK_SET);
    // A file of the wrong size is refused before any of its content is read.
    if (size != kRomSize) {
        fclose(f);
        return RomWrongSize;
    }
    unsigned char head[16];
    const std::size_t got = fread(head, 1, sizeof head, f);
    fclose(f);
    if (got < sizeof head) return RomReadFailed;

    qk::Sha1 sha;
    if (!sha.hash_file(path, hash_progress_global)) return RomReadFailed;
    g_rom_sha1 = sha.hex_digest();
    log_line("ROM %s -> sha1 %s", w2u(path).c_str(), g_rom_sha1.c_str());
    return g_rom_sha1 == kCartridgeSha1 ? RomOk : RomDigestMismatch;
}

void hash_progress_global(std::int64_t done, std::int64_t total) {
    ProgressCtx* ctx = g_progress_ctx;
    if (!ctx) return;
    std::swprintf(ctx->progress_text, 128, L"Verifying ROM... %lld / %lld MB", static_cast<long long>(done / kMiB),
                  static_cast<long long>(total / kMiB));
    SetWindowTextW(ctx->progress_label, ctx->progress_text);
    SendMessageW(ctx->bar, PBM_SETPOS, static_cast<WPARAM>(total > 0 ? done * 100 / total : 0), 0);
    // The one thread is busy hashing: keep every window of it painting and movable meanwhile.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void refresh_status() {
    if (!g_status) return;
    const wchar_t* text;
    if (g_rom_status == RomOk)
        text = L"ROM verified \u2014 ready to play.";
    else if (g_rom_status == RomNotSelected)
        text = L"No ROM selected yet. Click \"Change ROM\" to choose your legally dumped copy of Comet Rally Heroes.";
    else
        text = L"ROM problem detected \u2014 click \"Change ROM\" to pick a valid dump.";
    SetWindowTextW(g_status, text);
    if (g_play) EnableWindow(g_play, g_rom_status == RomOk);
}

void check_stored_rom() {
    if (!g_settings.rom_path.empty()) {
        const std::wstring path = u2w(g_settings.rom_path);
        show_rom_label(path);
        g_rom_status = validate_rom_file(path);
        if (g_rom_status == RomOk) log_line("stored ROM re-verified: %s", w2u(path).c_str());
    }
    refresh_status();
}

void change_rom(HWND main) {
    const std::wstring path = g_open_file_dialog(main, L"Choose your Comet Rally Heroes ROM",
                                                 {{L"Nintendo DS ROM (*.nds)", L"*.nds"}, {L"All files (*.*)", L"*.*"}});
    if (path.empty()) return;

    HWND window = create_verification_window(main);
    ProgressCtx ctx{};
    ctx.bar = GetDlgItem(window, kIdProgressBar);
    ctx.progress_label = GetDlgItem(window, kIdProgressLabel);
    g_progress_ctx = &ctx;
    // Disabled, the main window cannot run a command nested inside the check's message pump.
    EnableWindow(main, FALSE);
    const RomStatus result = validate_rom_file(path);
    g_progress_ctx = nullptr;
    EnableWindow(main, TRUE);
    DestroyWindow(window);

    if (result != RomOk) {
        // The stored image and the label stay; only the status tells of the failed choice.
        g_rom_status = result;
        refresh_status();
        g_message_box(main, rom_problem_text(result), L"ROM problem", MB_ICONERROR);
        return;
    }
    g_settings.rom_path = w2u(path);
    save_settings();
    g_rom_status = RomOk;
    show_rom_label(path);
    refresh_status();
    g_message_box(main, L"ROM verified! Click Play to start the game.", L"Tidewell", MB_ICONINFORMATION);
}
