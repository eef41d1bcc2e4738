#include "capture_window.h"
#include "main_window.h"
#include "settings.h"
#include "settings_window.h"
#include "support/launcher_windows.h"
#include "support/sdl_pad.h"
#include "support/ui_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kDevices = 300, kStart = 301, kSkip = 302, kStatus = 303, kClose = 304;
constexpr int kConfigureController = 206;
const wchar_t kSaved[] = L"Mapping saved! Close this window.";
const wchar_t kUnassignedNote[] =
    L"\n\nNote: some buttons were left unassigned \u2014 you can reconfigure any time.";

using Lines = std::vector<std::string>;

class CaptureWindow : public LauncherWindows {
protected:
    void SetUp() override {
        LauncherWindows::SetUp();
        sdl_joystick_init();
        g_cap = CaptureState{};
    }

    // Attaches the pad first: the window lists the devices present when it is created.
    void open(const char* name, int axes, int buttons, int hats) {
        pad = std::make_unique<VirtualPad>(name, axes, buttons, hats);
        open_window();
        SendDlgItemMessageW(cap, kDevices, CB_SETCURSEL, static_cast<WPARAM>(pad->device_index()), 0);
    }

    void open_window() {
        settings = open_settings_window(nullptr);
        click(settings, kConfigureController);
        cap = g_cap_dlg;
        ASSERT_NE(cap, nullptr);
    }

    void TearDown() override {
        LauncherWindows::TearDown();
        pad.reset();
    }

    // One poll, as the window's 16 ms timer delivers it.
    void tick() { SendMessageW(cap, WM_TIMER, 1, 0); }
    std::wstring status() { return item_text(cap, kStatus); }

    // Takes the current step with `act`, then lets the pad rest so the next step can begin.
    template <typename Act>
    void take(Act act) {
        act();
        tick();
        pad->rest();
        tick();
    }
    void take_button(int button) {
        take([&] { pad->press(button); });
    }

    // Starts a capture and skips to `step`; the pad rests, so the step takes input at once.
    void start_at(CapStep step) {
        click(cap, kStart);
        for (int i = CapA; i < step; ++i) click(cap, kSkip);
        pad->rest();
        tick();
    }

    std::unique_ptr<VirtualPad> pad;
    HWND settings = nullptr;
    HWND cap = nullptr;
};

TEST(CaptureSteps, LabelsAndTokens) {
    EXPECT_STREQ(step_label(CapA), L"Press A");
    EXPECT_STREQ(step_label(CapBack), L"Press Back / Select");
    EXPECT_STREQ(step_label(CapDpadLeft), L"Press D-pad Left");
    EXPECT_STREQ(step_label(CapRightTrigger), L"Pull the Right Trigger (RT)");
    EXPECT_STREQ(step_label(CapDone), L"");
    EXPECT_STREQ(step_label(static_cast<CapStep>(-1)), L"");
    EXPECT_EQ(sdl_token_button(0), "b0");
    EXPECT_EQ(sdl_token_button(15), "b15");
    EXPECT_EQ(sdl_token_hat(0, 8), "h0.8");
}

TEST(CaptureSteps, AssignOnlyIntoTheSlotOfTheStep) {
    g_cap = CaptureState{};
    g_cap.step = CapY;
    cap_assign_button("b3");
    cap_assign_hat(0, 1);  // not a D-pad step: nothing
    EXPECT_EQ(g_cap.y, "b3");
    EXPECT_TRUE(g_cap.dpup.empty());
    g_cap.step = CapDpadRight;
    cap_assign_button("b9");  // not a button step: nothing
    cap_assign_hat(0, 2);
    EXPECT_EQ(g_cap.dpright, "h0.2");
    EXPECT_FALSE(cap_assign_axis(0, true));  // no axis step

    g_cap.step = CapRightStick;
    EXPECT_FALSE(cap_assign_axis(0, true));  // left stick axis during the right stick step
    EXPECT_FALSE(cap_assign_axis(3, false));
    EXPECT_TRUE(cap_assign_axis(2, true));
    EXPECT_EQ(g_cap.rightx, "a2");
    EXPECT_EQ(g_cap.righty, "a3-");
    EXPECT_TRUE(g_cap.leftx.empty());

    g_cap.step = CapLeftTrigger;
    EXPECT_FALSE(cap_assign_axis(2, true));
    EXPECT_TRUE(cap_assign_axis(5, false));
    EXPECT_EQ(g_cap.lefttrigger, "a5-");
}

TEST(CaptureSteps, MappingLineFollowsTheFixedSlotOrder) {
    g_cap = CaptureState{};
    g_cap.guid = "0300abcd";
    g_cap.name = "Pad";
    g_cap.righty = "a3";
    g_cap.a = "b0";
    g_cap.lefttrigger = "a4";
    g_cap.dpup = "h0.1";
    EXPECT_EQ(cap_mapping_line(), "0300abcd,Pad,a:b0,lefttrigger:a4,dpup:h0.1,righty:a3,platform:Windows,");
}

TEST_F(CaptureWindow, CreationListsDevicesAndStartsNothing) {
    open("Tide Pad", 6, 11, 1);
    EXPECT_EQ(text_of(cap), L"Controller setup");
    EXPECT_EQ(GetWindow(cap, GW_OWNER), settings);
    EXPECT_EQ(status(), L"Select your device and press Start. Skip leaves the current button unassigned.");
    HWND list = GetDlgItem(cap, kDevices);
    wchar_t item[64] = {};
    SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(pad->device_index()), reinterpret_cast<LPARAM>(item));
    EXPECT_STREQ(item, L"Tide Pad");
    // The list and the status text take the shared font; the buttons keep the system font.
    for (int id : {kDevices, kStatus, kStart, kSkip, kClose}) {
        HFONT font = reinterpret_cast<HFONT>(SendDlgItemMessageW(cap, id, WM_GETFONT, 0, 0));
        EXPECT_EQ(font, id == kDevices || id == kStatus ? g_font : nullptr) << id;
    }
    pad->press(0);
    tick();
    click(cap, kSkip);
    EXPECT_EQ(g_cap.joy, nullptr);
    EXPECT_EQ(g_cap.step, CapA);
    EXPECT_TRUE(g_cap.a.empty());
}

TEST_F(CaptureWindow, WindowAndControlsStandWhereTheirTablePutsThem) {
    open_window();
    expect_fixed_frame(cap, 480, 180);
    // The status text is narrower and taller than a full-width line: clear of Skip and Close,
    // with room for the finished text and its note.
    expect_controls(cap, {
        {L"ComboBox", kDevices, nullptr, 20, 15, 300, 200, CBS_DROPDOWNLIST, 0},
        {L"Button", kStart, L"Start capture", 340, 14, 110, 24, BS_PUSHBUTTON, 0},
        {L"Button", kSkip, L"Skip", 340, 44, 110, 24, BS_PUSHBUTTON, 0},
        {L"Static", kStatus, L"Select your device and press Start. Skip leaves the current button unassigned.", 20,
         60, 310, 80, 0, 0},
        {L"Button", kClose, L"Close", 360, 110, 90, 24, BS_PUSHBUTTON, 0},
    });
}

TEST_F(CaptureWindow, FullCaptureGivesTheExactLine) {
    g_settings.controller_mappings = {"older line"};
    open("Tide Pad", 6, 11, 1);
    click(cap, kStart);
    EXPECT_EQ(status(), L"Press A");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(cap, kStart)));
    for (int button : {0, 1, 2, 3, 6, 7, 4, 5}) take_button(button);  // A B X Y Back Start LB RB
    for (Uint8 dir : {SDL_HAT_UP, SDL_HAT_DOWN, SDL_HAT_LEFT, SDL_HAT_RIGHT})
        take([&] { pad->hat(0, dir); });
    EXPECT_EQ(status(), L"Move the Left Stick any direction");
    take([&] {
        pad->axis(0, -32768);
        pad->axis(1, 20000);
    });
    take([&] {
        pad->axis(2, 32767);
        pad->axis(3, -20000);
    });
    take([&] { pad->axis(4, 32767); });
    EXPECT_EQ(status(), L"Pull the Right Trigger (RT)");
    take([&] { pad->axis(5, 30000); });

    const std::string line = pad->guid() +
                             ",Tide Pad,a:b0,b:b1,x:b2,y:b3,back:b6,start:b7,leftshoulder:b4,rightshoulder:b5,"
                             "lefttrigger:a4,righttrigger:a5,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,"
                             "leftx:a0-,lefty:a1,rightx:a2,righty:a3-,platform:Windows,";
    EXPECT_EQ(g_settings.controller_mappings, (Lines{"older line", line}));
    EXPECT_NE(read_user_file("settings.json").find(line), std::string::npos);
    EXPECT_EQ(status(), kSaved);
    EXPECT_EQ(g_cap.step, CapDone);

    pad->press(0);  // finished: ticks and Skip do nothing more
    tick();
    click(cap, kSkip);
    EXPECT_EQ(g_settings.controller_mappings.size(), 2u);
}

TEST_F(CaptureWindow, ItsOwnTimerPolls) {
    open("Tide Pad", 6, 11, 1);
    click(cap, kStart);
    pad->press(4);
    const DWORD give_up = GetTickCount() + 2000;
    while (g_cap.a.empty() && GetTickCount() < give_up) {
        pump();
        Sleep(5);
    }
    EXPECT_EQ(g_cap.a, "b4");
}

TEST_F(CaptureWindow, SkipOnEveryStepGivesTheBareLineAndTheNote) {
    open("Tide Pad", 6, 11, 1);
    start_at(CapDone);
    EXPECT_EQ(g_settings.controller_mappings, Lines{pad->guid() + ",Tide Pad,platform:Windows,"});
    EXPECT_EQ(status(), std::wstring(kSaved) + kUnassignedNote);
}

TEST_F(CaptureWindow, AFinishedCaptureThatCannotBeSavedIsShownToThePlayer) {
    ASSERT_TRUE(CreateDirectoryW(user_path("settings.json.tmp").c_str(), nullptr));  // no file can go there
    open("Tide Pad", 6, 11, 1);
    UiCapture ui;
    start_at(CapDone);
    EXPECT_EQ(ui.boxes, one_box(cap, settings_not_saved_text(), L"Tidewell", MB_ICONERROR));
    EXPECT_EQ(status(), std::wstring(L"Mapping not saved. Close this window.") + kUnassignedNote);
    EXPECT_EQ(g_settings.controller_mappings, Lines{pad->guid() + ",Tide Pad,platform:Windows,"});
    EXPECT_FALSE(exists(user_path("settings.json")));
}

TEST_F(CaptureWindow, ANextStepWaitsUntilTheControllerRests) {
    open("Tide Pad", 6, 11, 1);
    pad->press(2);  // held before Start: taken on the first tick
    click(cap, kStart);
    tick();
    EXPECT_EQ(g_cap.a, "b2");
    EXPECT_EQ(g_cap.step, CapB);
    pad->press(1);
    tick();  // button 2 still held
    EXPECT_TRUE(g_cap.b.empty());
    pad->release(2);
    pad->release(1);
    pad->axis(3, -10000);  // beyond the rest zone of +-8192
    for (int i = 0; i < 3; ++i) tick();
    EXPECT_TRUE(g_cap.wait_release);
    pad->axis(3, -8192);  // the edge of the rest zone counts as rest
    tick();
    EXPECT_FALSE(g_cap.wait_release);
    EXPECT_EQ(status(), L"Press B");
    EXPECT_TRUE(g_cap.b.empty());  // the resting tick takes no input
    pad->press(1);
    tick();
    EXPECT_EQ(g_cap.b, "b1");
}

TEST_F(CaptureWindow, SkipWorksWhileWaitingForRelease) {
    open("Tide Pad", 6, 11, 1);
    click(cap, kStart);
    pad->press(0);
    tick();
    click(cap, kSkip);  // B skipped although button 0 is still held
    EXPECT_EQ(g_cap.step, CapX);
    EXPECT_TRUE(g_cap.b.empty());
    EXPECT_EQ(status(), L"Press X");
}

TEST_F(CaptureWindow, DpadDiagonalsAndAxesGiveHatDirections) {
    open("Tide Pad", 6, 11, 1);
    start_at(CapDpadUp);
    take([&] { pad->hat(0, SDL_HAT_RIGHTDOWN); });  // D-pad Up: a diagonal counts as up
    take([&] { pad->axis(1, 16385); });             // D-pad Down: axis 1 positive
    take([&] { pad->hat(0, SDL_HAT_LEFTUP); });     // D-pad Left: diagonal gives up
    take([&] { pad->axis(0, 16384); });             // D-pad Right: exactly 16384 is not beyond
    EXPECT_EQ(g_cap.step, CapDpadRight);
    take([&] {
        pad->press(0);  // buttons count for nothing on a pad with hats
        pad->axis(0, -16385);
    });
    EXPECT_EQ(g_cap.dpup, "h0.1");
    EXPECT_EQ(g_cap.dpdown, "h0.4");
    EXPECT_EQ(g_cap.dpleft, "h0.1");
    EXPECT_EQ(g_cap.dpright, "h0.8");
    EXPECT_EQ(g_cap.step, CapLeftStick);
}

TEST_F(CaptureWindow, PadWithoutHatsTakesButtonsInDpadSteps) {
    open("Flat Pad", 4, 8, 0);
    start_at(CapDpadUp);
    take([&] { pad->axis(1, -32768); });  // stick movement is not taken in a D-pad step
    EXPECT_EQ(g_cap.step, CapDpadUp);
    take_button(3);  // ends the step, nothing assigned
    EXPECT_EQ(g_cap.step, CapDpadDown);
    EXPECT_TRUE(g_cap.dpup.empty());
}

TEST_F(CaptureWindow, StickAxesFillInOneTickOrOneAtATime) {
    open("Tide Pad", 6, 11, 1);
    start_at(CapLeftStick);
    pad->axis(0, 30000);
    pad->axis(1, 30000);
    tick();  // both axes of the left stick at once
    EXPECT_EQ(g_cap.leftx, "a0");
    EXPECT_EQ(g_cap.lefty, "a1");
    EXPECT_EQ(g_cap.step, CapRightStick);
    pad->rest();
    tick();
    pad->axis(2, -30000);
    tick();  // horizontal only: the step stays open
    EXPECT_EQ(g_cap.rightx, "a2-");
    EXPECT_EQ(g_cap.step, CapRightStick);
    pad->axis(2, 0);
    pad->axis(3, -30000);
    tick();
    EXPECT_EQ(g_cap.righty, "a3-");
    EXPECT_EQ(g_cap.step, CapLeftTrigger);
}

TEST_F(CaptureWindow, TriggerTakenFromAButtonWhenNoTriggerAxisMoves) {
    open("Tide Pad", 6, 11, 1);
    start_at(CapLeftTrigger);
    take([&] {
        pad->axis(2, 32767);  // a stick axis is ignored in a trigger step
        pad->press(9);
        pad->press(7);
    });
    EXPECT_EQ(g_cap.lefttrigger, "b7");
    EXPECT_TRUE(g_cap.rightx.empty());
    take([&] { pad->axis(4, -20000); });
    EXPECT_EQ(g_cap.righttrigger, "a4-");
    EXPECT_EQ(g_settings.controller_mappings.size(), 1u);
}

TEST_F(CaptureWindow, CommasInTheDeviceNameBecomeSpaces) {
    open("Pad, Model 2,Blue", 6, 11, 1);
    click(cap, kStart);
    EXPECT_EQ(g_cap.name, "Pad  Model 2 Blue");
    for (int i = 0; i < 16; ++i) click(cap, kSkip);
    EXPECT_EQ(g_settings.controller_mappings, Lines{pad->guid() + ",Pad  Model 2 Blue,platform:Windows,"});
}

TEST_F(CaptureWindow, SecondCaptureAppendsASecondLine) {
    open("Tide Pad", 6, 11, 1);
    start_at(CapDone);
    click(cap, kClose);
    EXPECT_EQ(g_cap_dlg, nullptr);
    open_window();
    click(cap, kStart);
    take_button(0);
    take_button(1);
    for (int i = 0; i < 14; ++i) click(cap, kSkip);
    EXPECT_EQ(status(), kSaved);  // A and B assigned: no note
    const std::string guid = pad->guid();
    EXPECT_EQ(g_settings.controller_mappings,
              (Lines{guid + ",Tide Pad,platform:Windows,", guid + ",Tide Pad,a:b0,b:b1,platform:Windows,"}));
}

// Nothing selected, or a selection whose device went away since the window listed it.
TEST_F(CaptureWindow, StartWithoutADeviceSaysSo) {
    for (bool unplugged : {false, true}) {
        open("Tide Pad", 6, 11, 1);
        if (unplugged)
            pad.reset();
        else
            SendDlgItemMessageW(cap, kDevices, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        UiCapture ui;
        click(cap, kStart);
        EXPECT_EQ(ui.boxes, one_box(cap,
                                    L"No controller detected.\n\nPlug in a controller, wait a moment, then reopen "
                                    L"this window.",
                                    L"Tidewell", MB_ICONERROR));
        EXPECT_EQ(g_cap.joy, nullptr);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(cap, kStart)));
        DestroyWindow(settings);
        pad.reset();
    }
}

TEST_F(CaptureWindow, ClosingDropsAnUnfinishedCapture) {
    open("Tide Pad", 6, 11, 1);
    click(cap, kStart);
    take_button(0);
    DestroyWindow(settings);  // the owner takes the capture window with it
    EXPECT_EQ(g_cap_dlg, nullptr);
    EXPECT_EQ(g_cap.joy, nullptr);
    EXPECT_TRUE(g_settings.controller_mappings.empty());
    EXPECT_FALSE(exists(user_path("settings.json")));
}

TEST_F(CaptureWindow, SecondConfigureClickBringsTheSameWindowForward) {
    open_window();
    SetForegroundWindow(settings);
    click(settings, kConfigureController);
    EXPECT_EQ(g_cap_dlg, cap);
    EXPECT_EQ(windows_of_class(L"CRHCaptureWnd"), std::vector<HWND>{cap});
    EXPECT_EQ(GetForegroundWindow(), cap);
}

}  // namespace
