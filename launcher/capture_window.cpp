/*
 * Guides the player through capturing a controller mapping step by step: the player picks an SDL
 * joystick, presses Start, then presses or moves each control that the status text names, and the
 * result is appended to the settings as one mapping line. All state lives in the global g_cap.
 * start_capture resets it and opens the joystick, and a 16 ms timer drives cap_poll. After each
 * step, cap_poll waits for the controller to return to rest before it reads the next input.
 * cap_advance moves on to the next step or, after the last one, stores the line. Button, D-pad and
 * stick-or-trigger steps are each read by their own poller.
 */
#include "capture_window.h"

#include "control_table.h"
#include "main_window.h"
#include "paths.h"
#include "settings.h"
#include "settings_window.h"
#include "ui.h"

#include <algorithm>

CaptureState g_cap;
HWND g_cap_dlg = nullptr;

namespace {

enum : int { kIdCapDevices = 300, kIdCapStart = 301, kIdCapSkip = 302, kIdCapStatus = 303, kIdCapClose = 304 };
constexpr UINT_PTR kPollTimer = 1;
constexpr UINT kPollPeriodMs = 16;
// An axis within +-kRestLimit counts as centred; beyond +-kPressLimit as deliberately moved.
constexpr int kRestLimit = 8192;
// The gap between the two limits gives hysteresis: an input must pass 16384 to count, but must
// fall back within 8192 before the next step reads anything, so one movement cannot fill two
// steps.
constexpr int kPressLimit = 16384;
// These are the direction numbers written into hat tokens; for example, down on hat 0 gives
// "h0.4".
constexpr int kHatUp = 1, kHatRight = 2, kHatDown = 4, kHatLeft = 8;

const ControlSpec kCaptureControls[] = {
    {L"COMBOBOX", kIdCapDevices, L"", 20, 15, 300, 200, CBS_DROPDOWNLIST, 0},
    {L"BUTTON", kIdCapStart, L"Start capture", 340, 14, 110, 24, BS_PUSHBUTTON, 0},
    {L"BUTTON", kIdCapSkip, L"Skip", 340, 44, 110, 24, BS_PUSHBUTTON, 0},
    // Narrower and taller than a full-width line: clear of Skip and Close, and room for the
    // finished text with its unassigned-buttons note (four lines).
    {L"STATIC", kIdCapStatus,
     L"Select your device and press Start. Skip leaves the current button unassigned.", 20, 60, 310, 80,
     0, 0},
    {L"BUTTON", kIdCapClose, L"Close", 360, 110, 90, 24, BS_PUSHBUTTON, 0},
};

// Indexed by CapStep, so there is one label for each step before CapDone.
const wchar_t* const kStepLabels[CapDone] = {
    L"Press A",
    L"Press B",
    L"Press X",
    L"Press Y",
    L"Press Back / Select",
    L"Press Start",
    L"Press Left Shoulder (LB)",
    L"Press Right Shoulder (RB)",
    L"Press D-pad Up",
    L"Press D-pad Down",
    L"Press D-pad Left",
    L"Press D-pad Right",
    L"Move the Left Stick any direction",
    L"Move the Right Stick any direction",
    L"Pull the Left Trigger (LT)",
    L"Pull the Right Trigger (RT)",
};

// The slot that a button step (0 to 7) or a D-pad step (8 to 11) fills.
std::string CaptureState::* const kStepSlots[CapLeftStick] = {
    &CaptureState::a,    &CaptureState::b,      &CaptureState::x,            &CaptureState::y,
    &CaptureState::back, &CaptureState::start,  &CaptureState::leftshoulder, &CaptureState::rightshoulder,
    &CaptureState::dpup, &CaptureState::dpdown, &CaptureState::dpleft,       &CaptureState::dpright,
};

// The slots in the order of the mapping line.
struct LineSlot {
    const char* key;
    std::string CaptureState::* slot;
};
// This order sets the order of keys in the line, which differs from the order of the steps:
// triggers come right after the shoulders, before the D-pad.
const LineSlot kLineSlots[] = {
    {"a", &CaptureState::a},
    {"b", &CaptureState::b},
    {"x", &CaptureState::x},
    {"y", &CaptureState::y},
    {"back", &CaptureState::back},
    {"start", &CaptureState::start},
    {"leftshoulder", &CaptureState::leftshoulder},
    {"rightshoulder", &CaptureState::rightshoulder},
    {"lefttrigger", &CaptureState::lefttrigger},
    {"righttrigger", &CaptureState::righttrigger},
    {"dpup", &CaptureState::dpup},
    {"dpdown", &CaptureState::dpdown},
    {"dpleft", &CaptureState::dpleft},
    {"dpright", &CaptureState::dpright},
    {"leftx", &CaptureState::leftx},
    {"lefty", &CaptureState::lefty},
    {"rightx", &CaptureState::rightx},
    {"righty", &CaptureState::righty},
};

void show_status(HWND dlg, const wchar_t* text) { SetDlgItemTextW(dlg, kIdCapStatus, text); }

// Up and every diagonal count as up: the player may roll the pad while aiming for one direction.
int hat_direction(Uint8 hat) {
    switch (hat) {
    case SDL_HAT_DOWN: return kHatDown;
    case SDL_HAT_LEFT: return kHatLeft;
    case SDL_HAT_RIGHT: return kHatRight;
    case SDL_HAT_CENTERED: return 0;
    default: return kHatUp;
    }
}

// When several buttons are held at once, the lowest index wins.
int lowest_pressed_button(SDL_Joystick* joy, int buttons) {
    for (int i = 0; i < buttons; ++i)
        if (SDL_JoystickGetButton(joy, i)) return i;
    return -1;
}

// The controller is at rest only when no button is held, every axis lies within +-kRestLimit and
// every hat is centred.
bool at_rest(SDL_Joystick* joy, int buttons, int axes, int hats) {
    if (lowest_pressed_button(joy, buttons) >= 0) return false;
    for (int i = 0; i < axes; ++i) {
        int v = SDL_JoystickGetAxis(joy, i);
        if (v < -kRestLimit || v > kRestLimit) return false;
    }
    for (int i = 0; i < hats; ++i)
        if (SDL_JoystickGetHat(joy, i) != SDL_HAT_CENTERED) return false;
    return true;
}

// A D-pad step: hat 0 first, else the first strongly moved axis read as a direction.
void poll_dpad(HWND dlg, SDL_Joystick* joy, int axes) {
    // If the hat is centred, axis 0 counts as horizontal and every other axis as vertical. For
    // example, axis 1 at 20000 reads as down, and axis 0 at -20000 reads as left.
    int dir = hat_direction(SDL_JoystickGetHat(joy, 0));
    for (int i = 0; dir == 0 && i < axes; ++i) {
        int v = SDL_JoystickGetAxis(joy, i);
        if (v > kPressLimit) dir = i == 0 ? kHatRight : kHatDown;
        else if (v < -kPressLimit) dir = i == 0 ? kHatLeft : kHatUp;
    }
    if (dir == 0) return;
    // The token always names hat 0, even when the direction came from an axis.
    cap_assign_hat(0, dir);
    cap_advance(dlg);
}

void poll_stick_or_trigger(HWND dlg, SDL_Joystick* joy, int buttons, int axes) {
    for (int i = 0; i < axes; ++i) {
        int v = SDL_JoystickGetAxis(joy, i);
        if (v <= kPressLimit && v >= -kPressLimit) continue;
        // A stick step needs both axes of its pair. The first axis moved sets one slot and returns
        // false, so the step stays open until the other axis has also passed the press limit.
        if (cap_assign_axis(i, v > kPressLimit)) {
            cap_advance(dlg);
            return;
        }
    }
    // A trigger that the device reports as a button is accepted only when no axis qualified during
    // this tick.
    if (g_cap.step != CapLeftTrigger && g_cap.step != CapRightTrigger) return;
    int button = lowest_pressed_button(joy, buttons);
    if (button < 0) return;
    (g_cap.step == CapLeftTrigger ? g_cap.lefttrigger : g_cap.righttrigger) = sdl_token_button(button);
    cap_advance(dlg);
}

void poll_button(HWND dlg, SDL_Joystick* joy, int buttons, int hats) {
    std::string token;
    int button = lowest_pressed_button(joy, buttons);
    if (button >= 0) {
        token = sdl_token_button(button);
    } else if (hats > 0) {
        int dir = hat_direction(SDL_JoystickGetHat(joy, 0));
        // When nothing is pressed, the token stays empty and this tick does nothing.
        if (dir != 0) token = sdl_token_hat(0, dir);
    }
    if (token.empty()) return;
    cap_assign_button(token);
    cap_advance(dlg);
}

void finish_capture(HWND dlg) {
    // The line is appended even if saving fails; the status text tells the player which of the two
    // happened.
    g_settings.controller_mappings.push_back(cap_mapping_line());
    std::wstring text = save_settings_or_tell(dlg) ? L"Mapping saved! Close this window."
                                                   : L"Mapping not saved. Close this window.";
    // The note checks only A and B, not the other slots.
    if (g_cap.a.empty() || g_cap.b.empty())
        text += L"\n\nNote: some buttons were left unassigned \u2014 you can reconfigure any time.";
    show_status(dlg, text.c_str());
}

void close_joystick() {
    if (g_cap.joy) SDL_JoystickClose(g_cap.joy);
    g_cap.joy = nullptr;
}

void start_capture(HWND dlg) {
    LRESULT index = SendDlgItemMessageW(dlg, kIdCapDevices, CB_GETCURSEL, 0, 0);
    // CB_GETCURSEL returns -1 when nothing is selected; the index is also checked against the
    // current joystick count, which may have changed since the list was filled.
    if (index < 0 || index >= SDL_NumJoysticks()) {
        g_message_box(dlg, L"No controller detected.\n\nPlug in a controller, wait a moment, then reopen this window.",
                       L"Tidewell", MB_ICONERROR);
        return;
    }
    close_joystick();
    // The state is reset before the open, so a failed open leaves g_cap.joy null and both polling
    // and Skip do nothing.
    g_cap = CaptureState{};
    SDL_Joystick* joy = SDL_JoystickOpen(static_cast<int>(index));
    if (!joy) {
        g_message_box(dlg, L"The controller could not be opened.", L"Tidewell", MB_ICONERROR);
        return;
    }
    g_cap.joy = joy;
    char guid[64] = {};
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joy), guid, sizeof guid);
    g_cap.guid = guid;
    const char* name = SDL_JoystickName(joy);
    g_cap.name = name ? name : "controller";
    // The mapping line separates its fields with commas, so a comma inside the name would break
    // it.
    std::replace(g_cap.name.begin(), g_cap.name.end(), ',', ' ');
    g_cap.step = CapA;
    show_status(dlg, step_label(CapA));
    // Start stays disabled for the rest of the window's life; nothing here enables it again.
    EnableWindow(GetDlgItem(dlg, kIdCapStart), FALSE);
}

void create_capture_controls(HWND dlg) {
    g_cap_dlg = dlg;
    create_controls(dlg, kCaptureControls);
    HWND list = GetDlgItem(dlg, kIdCapDevices);
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_JoystickNameForIndex(i);
        std::wstring text = name ? u2w(name) : L"device";
        SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    if (count > 0) SendMessageW(list, CB_SETCURSEL, 0, 0);
    // Only the list and the status text take the shared font; the buttons keep the system font.
    for (int id : {kIdCapDevices, kIdCapStatus})
        SendDlgItemMessageW(dlg, id, WM_SETFONT, reinterpret_cast<WPARAM>(g_font), TRUE);
    // The timer runs for the whole life of the window; cap_poll returns at once while no joystick
    // is open.
    SetTimer(dlg, kPollTimer, kPollPeriodMs, nullptr);
}

}  // namespace

const wchar_t* step_label(CapStep step) {
    // Any value outside the step range, CapDone included, gives an empty label.
    if (step < CapA || step >= CapDone) return L"";
    return kStepLabels[step];
}

std::string sdl_token_button(int button) { return "b" + std::to_string(button); }

std::string sdl_token_hat(int hat, int direction) {
    return "h" + std::to_string(hat) + "." + std::to_string(direction);
}

void cap_assign_button(const std::string& token) {
    // Only button steps write here, which keeps the index within kStepSlots.
    if (g_cap.step >= CapA && g_cap.step <= CapRightShoulder) g_cap.*kStepSlots[g_cap.step] = token;
}

void cap_assign_hat(int hat, int direction) {
    if (g_cap.step >= CapDpadUp && g_cap.step <= CapDpadRight)
        g_cap.*kStepSlots[g_cap.step] = sdl_token_hat(hat, direction);
}

bool cap_assign_axis(int axis, bool positive) {
    // For example, axis 2 moved negative gives "a2-", and moved positive gives "a2".
    std::string token = "a" + std::to_string(axis) + (positive ? "" : "-");
    switch (g_cap.step) {
    case CapLeftStick:
    case CapRightStick: {
        bool left = g_cap.step == CapLeftStick;
        // The left stick uses axes 0 and 1 and the right stick uses axes 2 and 3; for example, the
        // right stick moved positive on axis 3 sets righty to "a3".
        int first = left ? 0 : 2;
        std::string& horizontal = left ? g_cap.leftx : g_cap.rightx;
        std::string& vertical = left ? g_cap.lefty : g_cap.righty;
        if (axis == first) {
            horizontal = token;
            return !vertical.empty();
        }
        if (axis == first + 1) {
            vertical = token;
            return !horizontal.empty();
        }
        return false;
    }
    case CapLeftTrigger:
    case CapRightTrigger:
        // Triggers are accepted only on axes 4 and 5, and either trigger step takes either of
        // those axes.
        if (axis != 4 && axis != 5) return false;
        (g_cap.step == CapLeftTrigger ? g_cap.lefttrigger : g_cap.righttrigger) = token;
        return true;
    default:
        return false;
    }
}

void cap_advance(HWND dlg) {
    // Setting wait_release makes the next step wait until the controller is at rest, so the same
    // press cannot fill the next slot; Skip goes through here as well.
    g_cap.wait_release = true;
    g_cap.step = static_cast<CapStep>(g_cap.step + 1);
    if (g_cap.step < CapDone) {
        show_status(dlg, step_label(g_cap.step));
        return;
    }
    finish_capture(dlg);
}

std::string cap_mapping_line() {
    // For example, "<guid>,Pad,a:b0,dpup:h0.1,platform:Windows,". Empty slots are left out.
    std::string line = g_cap.guid + "," + g_cap.name + ",";
    for (const LineSlot& s : kLineSlots) {
        const std::string& token = g_cap.*s.slot;
        if (!token.empty()) line += std::string(s.key) + ":" + token + ",";
    }
    return line + "platform:Windows,";
}

void cap_poll(HWND dlg) {
    SDL_Joystick* joy = g_cap.joy;
    if (!joy || g_cap.step == CapDone) return;
    SDL_JoystickUpdate();
    int buttons = SDL_JoystickNumButtons(joy);
    int axes = SDL_JoystickNumAxes(joy);
    int hats = SDL_JoystickNumHats(joy);
    if (g_cap.wait_release) {
        // Once the controller is at rest, the label is shown again and reading starts on the next
        // tick.
        if (!at_rest(joy, buttons, axes, hats)) return;
        g_cap.wait_release = false;
        show_status(dlg, step_label(g_cap.step));
        return;
    }
    // On a device without hats, D-pad steps go to poll_button, which then reads buttons only.
    if (g_cap.step >= CapDpadUp && g_cap.step <= CapDpadRight && hats > 0)
        poll_dpad(dlg, joy, axes);
    else if (g_cap.step >= CapLeftStick)
        poll_stick_or_trigger(dlg, joy, buttons, axes);
    else
        poll_button(dlg, joy, buttons, hats);
}

LRESULT CALLBACK capture_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
    case WM_CREATE:
        create_capture_controls(hwnd);
        break;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case kIdCapStart: start_capture(hwnd); break;
        case kIdCapSkip:
            // Skip advances without assigning anything, so that slot stays empty and is left out
            // of the line.
            if (g_cap.joy && g_cap.step != CapDone) cap_advance(hwnd);
            break;
        case kIdCapClose: DestroyWindow(hwnd); break;
        }
        break;
    case WM_TIMER:
        if (wparam == kPollTimer) cap_poll(hwnd);
        break;
    case WM_DESTROY:
        KillTimer(hwnd, kPollTimer);
        close_joystick();
        g_cap_dlg = nullptr;
        break;
    }
    // DefWindowProcW is called for every message, including the ones handled above.
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}
