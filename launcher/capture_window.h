#pragma once
// Controller capture: asks for sixteen inputs of one game controller in turn, polling SDL2's
// joystick state, and turns the answers into one line of SDL2's game-controller database.
#include <windows.h>

#include <SDL_joystick.h>

#include <cstdint>
#include <string>

enum CapStep : int32_t {
    CapA = 0,
    CapB,
    CapX,
    CapY,
    CapBack,
    CapStart,
    CapLeftShoulder,
    CapRightShoulder,
    CapDpadUp,
    CapDpadDown,
    CapDpadLeft,
    CapDpadRight,
    CapLeftStick,
    CapRightStick,
    CapLeftTrigger,
    CapRightTrigger,
    CapDone,
};

struct CaptureState {
    SDL_Joystick* joy = nullptr;  // not closed by the destructor: WM_DESTROY and Start close it
    std::string guid;
    std::string name;  // commas replaced by spaces: the mapping line is comma-separated
    CapStep step = CapA;
    std::string a, b, x, y, back, start, leftshoulder, rightshoulder;
    std::string dpup, dpdown, dpleft, dpright;
    std::string leftx, lefty, rightx, righty;
    std::string lefttrigger, righttrigger;
    bool wait_release = false;
};

extern CaptureState g_cap;
extern HWND g_cap_dlg;

// The prompt of steps 0 to 15; an empty text for any other value.
const wchar_t* step_label(CapStep step);

std::string sdl_token_button(int button);
std::string sdl_token_hat(int hat, int direction);

void cap_assign_button(const std::string& token);
void cap_assign_hat(int hat, int direction);
// Returns whether the current step is complete.
bool cap_assign_axis(int axis, bool positive);
void cap_advance(HWND dlg);

// The mapping line of g_cap as it stands: guid, name, the non-empty slots, "platform:Windows,".
std::string cap_mapping_line();

// One poll of the open joystick (the work of a timer tick).
void cap_poll(HWND dlg);

LRESULT CALLBACK capture_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
