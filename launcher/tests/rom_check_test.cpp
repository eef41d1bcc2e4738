// The cartridge check on real files: sizes, digests, unopenable paths and the progress report.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "paths.h"
#include "rom_check.h"
#include "support/temp_install.h"
#include "support/test_files.h"
#include "version.h"

namespace {

// 64 << 20 is 67,108,864 bytes. The size tests treat this as the only accepted size: one byte
// less, one byte more, zero and 16 are all refused.
constexpr std::int64_t kRomSize = 64ll << 20;
// SHA-1 of 64 MiB of zero bytes (sha1sum of head -c 67108864 /dev/zero).
constexpr char kZerosSha1[] = "44fac4bedde4df04b9572ac665d3ac2c5cd00c7d";

// The buffer is zeroed and capped at 256 wide characters, so longer text comes back cut to 255
// characters. That is plenty for the progress labels compared here.
std::wstring window_text(HWND w) {
    wchar_t buf[256] = {};
    GetWindowTextW(w, buf, 256);
    return buf;
}

// Counts the messages that reach it, to see whether the progress report drains the queue.
LRESULT CALLBACK probe_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    // The window's user data holds a pointer to the fixture's probe_hits, set in SetUp. A posted
    // WM_APP bumps the count only when something pumps the queue and dispatches it, so the count
    // shows whether the progress report drained pending messages.
    if (msg == WM_APP) ++*reinterpret_cast<int*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    return DefWindowProcW(w, msg, wp, lp);
}

// Each test starts with g_rom_sha1 set to the marker "previous", so a test can tell whether the
// check wrote a digest. It also starts with no progress context, so nothing is shown until a test
// points g_progress_ctx at ctx.
class RomCheck : public TempInstall {
protected:
    void SetUp() override {
        TempInstall::SetUp();
        g_rom_sha1 = "previous";
        g_progress_ctx = nullptr;
        // The common controls must be initialised before the progress bar class can be used in
        // CreateWindowExW below.
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&icc);
        WNDCLASSW wc{};
        wc.lpfnWndProc = probe_proc;
        wc.lpszClassName = L"RomCheckProbe";
        // The class is registered in every SetUp. From the second test on the class already
        // exists, and windows keep being created from the first registration.
        RegisterClassW(&wc);
        // HWND_MESSAGE gives a message-only window: it takes posted messages but is never shown.
        probe = CreateWindowExW(0, L"RomCheckProbe", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        SetWindowLongPtrW(probe, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&probe_hits));
        // None of these windows has WS_VISIBLE, so the bar and label get real text and positions
        // without appearing on screen.
        holder = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 360, 110, nullptr, nullptr, nullptr, nullptr);
        ctx.bar = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD, 20, 35, 320, 20, holder, nullptr, nullptr, nullptr);
        ctx.progress_label =
            CreateWindowExW(0, L"STATIC", L"Reading file...", WS_CHILD, 20, 10, 320, 20, holder, nullptr, nullptr, nullptr);
        // A 0..100 range makes PBM_GETPOS read directly as the percent the report set.
        SendMessageW(ctx.bar, PBM_SETRANGE32, 0, 100);
    }
    void TearDown() override {
        g_progress_ctx = nullptr;
        // Destroying the parent also destroys its child bar and label.
        DestroyWindow(holder);
        DestroyWindow(probe);
    }

    int bar_position() { return static_cast<int>(SendMessageW(ctx.bar, PBM_GETPOS, 0, 0)); }
    // Returns an empty string when no log file exists yet, so find() checks simply report npos.
    std::string log() { return exists(user_path("launcher.log")) ? read_user_file("launcher.log") : ""; }

    // The code under test sees these handles only while a test has set g_progress_ctx to &ctx.
    ProgressCtx ctx{};
    HWND holder = nullptr;
    HWND probe = nullptr;
    int probe_hits = 0;
};

TEST_F(RomCheck, TheBuildsImageIsAccepted) {
    // Skipped when the build's expected digest is not the demo image's, since acceptance could not
    // succeed there.
    if (!build_accepts_demo_cartridge()) GTEST_SKIP() << "the build's cartridge digest is not the demo image's";
    const std::wstring path = demo_cartridge_path();
    EXPECT_EQ(validate_rom_file(path), RomOk);
    EXPECT_EQ(g_rom_sha1, kCartridgeSha1);
    const auto lines = log_lines();
    // The log line has the form "ROM <path as UTF-8> -> sha1 <digest>".
    const std::string expected = "ROM " + w2u(path) + " -> sha1 " + kCartridgeSha1;
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << log();
}

TEST_F(RomCheck, OtherContentOfTheRightSizeIsHashedAndRefused) {
    const std::wstring path = install_path("other.nds");
    make_zero_file(path, kRomSize);
    // A zero-filled file of the right size passes the size check, so it is hashed in full. Its
    // digest differs from the build's, which gives RomDigestMismatch.
    EXPECT_EQ(validate_rom_file(path), RomDigestMismatch);
    // The digest is recorded in g_rom_sha1 even though the file is refused.
    EXPECT_EQ(g_rom_sha1, kZerosSha1);
    EXPECT_NE(log().find("ROM " + w2u(path) + " -> sha1 " + kZerosSha1 + "\r\n"), std::string::npos) << log();
}

TEST_F(RomCheck, WrongSizesAreRefusedWithoutHashing) {
    for (const std::int64_t size : {kRomSize - 1, kRomSize + 1, std::int64_t{0}, std::int64_t{16}}) {
        SCOPED_TRACE(size);
        const std::wstring path = install_path("trimmed.nds");
        make_zero_file(path, size);
        // A visible progress context would show any hashing.
        g_progress_ctx = &ctx;
        // Each size differs from kRomSize. The check must refuse it before reading content: no
        // digest is stored, the label keeps its initial text, and no "ROM " line is logged.
        EXPECT_EQ(validate_rom_file(path), RomWrongSize);
        g_progress_ctx = nullptr;
        EXPECT_EQ(g_rom_sha1, "previous");
        EXPECT_EQ(window_text(ctx.progress_label), L"Reading file...");
        EXPECT_EQ(log().find("ROM "), std::string::npos);
    }
}

TEST_F(RomCheck, PathsThatCannotBeOpenedAreOpenFailures) {
    // A directory with a cartridge name, and a real file held open with share mode 0, so every
    // other open of it fails while exclusive is held.
    CreateDirectoryW(install_path("folder.nds").c_str(), nullptr);
    const std::wstring locked = install_path("locked.nds");
    make_zero_file(locked, kRomSize);
    HANDLE exclusive = CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    for (const char* name : {"missing.nds", "folder.nds", "locked.nds"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(validate_rom_file(install_path(name)), RomOpenFailed);
        // An open failure leaves the previous digest untouched.
        EXPECT_EQ(g_rom_sha1, "previous");
    }
    CloseHandle(exclusive);
}

TEST_F(RomCheck, ProgressShowsWholeMegabytesAndPercentAndDrainsTheQueue) {
    g_progress_ctx = &ctx;
    PostMessageW(probe, WM_APP, 0, 0);
    // 64 KiB of 64 MiB: 65536 >> 20 is 0 whole MB, and 65536 * 100 / 67108864 truncates to 0
    // percent. The WM_APP posted just before must have been dispatched by this call.
    hash_progress_global(64 * 1024, kRomSize);
    EXPECT_EQ(window_text(ctx.progress_label), L"Verifying ROM... 0 / 64 MB");
    EXPECT_EQ(std::wstring(ctx.progress_text), L"Verifying ROM... 0 / 64 MB");
    EXPECT_EQ(bar_position(), 0);
    EXPECT_EQ(probe_hits, 1);

    // 33 MiB minus one byte, which is 34,603,007 bytes. Whole megabytes truncate to 32 rather than
    // rounding to 33. The percent, 51.56, truncates to 51.
    hash_progress_global(kRomSize / 2 + (1 << 20) - 1, kRomSize);
    EXPECT_EQ(window_text(ctx.progress_label), L"Verifying ROM... 32 / 64 MB");
    EXPECT_EQ(bar_position(), 51);

    hash_progress_global(kRomSize, kRomSize);
    EXPECT_EQ(window_text(ctx.progress_label), L"Verifying ROM... 64 / 64 MB");
    EXPECT_EQ(bar_position(), 100);
}

// With g_progress_ctx null the report neither touches the label nor pumps messages, so the posted
// WM_APP stays queued.
TEST_F(RomCheck, WithoutAProgressContextNothingIsShownOrDispatched) {
    PostMessageW(probe, WM_APP, 0, 0);
    hash_progress_global(kRomSize, kRomSize);
    EXPECT_EQ(probe_hits, 0);
    EXPECT_EQ(window_text(ctx.progress_label), L"Reading file...");
}

// A full hash of the 64 MiB file must end with a report at the last byte, 64 / 64 MB and 100. The
// single posted message is dispatched exactly once along the way.
TEST_F(RomCheck, AFullHashReportsUpToTheLastPiece) {
    const std::wstring path = install_path("other.nds");
    make_zero_file(path, kRomSize);
    g_progress_ctx = &ctx;
    PostMessageW(probe, WM_APP, 0, 0);
    EXPECT_EQ(validate_rom_file(path), RomDigestMismatch);
    EXPECT_EQ(window_text(ctx.progress_label), L"Verifying ROM... 64 / 64 MB");
    EXPECT_EQ(bar_position(), 100);
    EXPECT_EQ(probe_hits, 1);
}

}  // namespace
