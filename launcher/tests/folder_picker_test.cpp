// The launcher's folder picker with the shell's real dialog, shown and answered from a timer
// while its modal loop runs. Each run has a fresh thread of its own, so the thread's COM state
// is exactly what the case sets up (a settings window, for one, leaves the thread in an
// apartment under Wine); that state is read at the moment the launcher enters
// SHBrowseForFolderW and again after the picker has returned.
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "support/temp_install.h"
#include "ui.h"

// The import slot through which the launcher (linked into this program) calls the picker.
extern "C" decltype(&SHBrowseForFolderW) __imp_SHBrowseForFolderW;

namespace {

// The thread's COM state: CO_E_NOTINITIALIZED when no initialisation is in force.
struct ComState {
    HRESULT result = E_FAIL;
    APTTYPE type = APTTYPE_CURRENT;
};

ComState com_state() {
    ComState state;
    APTTYPEQUALIFIER qualifier;
    state.result = CoGetApartmentType(&state.type, &qualifier);
    return state;
}

bool single_threaded(const ComState& s) {
    return s.result == S_OK && (s.type == APTTYPE_STA || s.type == APTTYPE_MAINSTA);
}

thread_local ComState t_on_entry;
thread_local int t_entries = 0;
decltype(&SHBrowseForFolderW) g_shell_browse = nullptr;

PIDLIST_ABSOLUTE WINAPI observed_browse(LPBROWSEINFOW info) {
    ++t_entries;
    t_on_entry = com_state();
    return g_shell_browse(info);
}

// What the timer does with the picker once it is up.
enum class Answer { Ok, Cancel };
thread_local Answer t_answer;
thread_local bool t_answered = false;

HWND shown_picker() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM p) -> BOOL {
            wchar_t cls[16] = {};
            GetClassNameW(w, cls, 16);
            if (lstrcmpW(cls, L"#32770") != 0 || !IsWindowVisible(w)) return TRUE;
            *reinterpret_cast<HWND*>(p) = w;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

void CALLBACK answer_picker(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND picker = shown_picker();
    if (!picker) return;
    KillTimer(nullptr, timer);
    t_answered = true;
    PostMessageW(picker, WM_COMMAND, t_answer == Answer::Ok ? IDOK : IDCANCEL, 0);
}

enum class Before { None, SingleThreaded, MultiThreaded };

struct PickerRun {
    std::wstring chosen;
    bool answered = false;
    int entries = 0;
    ComState on_entry, after;
};

// One call of the launcher's picker on a fresh thread set up as `before`, answered with `answer`.
PickerRun pick_on_new_thread(Answer answer, Before before = Before::None) {
    PickerRun run;
    std::thread([&] {
        if (before == Before::SingleThreaded) CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (before == Before::MultiThreaded) CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        t_answer = answer;
        const UINT_PTR timer = SetTimer(nullptr, 0, 50, answer_picker);
        run.chosen = system_browse_folder(nullptr, L"Choose a folder for screenshots");
        KillTimer(nullptr, timer);
        run.answered = t_answered;
        run.entries = t_entries;
        run.on_entry = t_on_entry;
        run.after = com_state();
        if (before != Before::None) CoUninitialize();
    }).join();
    return run;
}

class FolderPicker : public TempInstall {
protected:
    void SetUp() override {
        TempInstall::SetUp();
        g_shell_browse = __imp_SHBrowseForFolderW;
        __imp_SHBrowseForFolderW = observed_browse;
    }
    void TearDown() override { __imp_SHBrowseForFolderW = g_shell_browse; }
};

// The new dialog style needs COM as a single-threaded apartment: the launcher sets it up around
// the call and leaves the thread as it found it. OK takes the folder the picker starts on.
TEST_F(FolderPicker, ChoosingAFolderRunsInASingleThreadedApartmentAndGivesItsPath) {
    const PickerRun run = pick_on_new_thread(Answer::Ok);
    ASSERT_TRUE(run.answered) << "the picker never showed";
    EXPECT_EQ(run.entries, 1);
    EXPECT_TRUE(single_threaded(run.on_entry)) << std::hex << run.on_entry.result << " type " << run.on_entry.type;
    const DWORD attributes = GetFileAttributesW(run.chosen.c_str());
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(run.after.result, CO_E_NOTINITIALIZED);
}

// A thread that already holds an apartment keeps it, of whichever kind, with its own count of
// initialisations: the launcher undoes only what it did itself.
TEST_F(FolderPicker, CancellingGivesNoPathAndKeepsTheThreadsOwnApartment) {
    for (Before before : {Before::SingleThreaded, Before::MultiThreaded}) {
        SCOPED_TRACE(before == Before::SingleThreaded ? "single-threaded" : "multithreaded");
        const PickerRun run = pick_on_new_thread(Answer::Cancel, before);
        ASSERT_TRUE(run.answered) << "the picker never showed";
        EXPECT_EQ(run.entries, 1);
        EXPECT_EQ(run.chosen, L"");
        for (const ComState& s : {run.on_entry, run.after}) {
            EXPECT_EQ(s.result, S_OK);
            if (before == Before::SingleThreaded) {
                EXPECT_TRUE(single_threaded(s)) << s.type;
            } else {
                EXPECT_EQ(s.type, APTTYPE_MTA);
            }
        }
    }
}

}  // namespace
