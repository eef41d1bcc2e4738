/*
 * Wraps an SDL2 virtual joystick for tests. The constructor initialises SDL once, attaches a
 * device of the given shape and opens it. The setters change its state through that open handle,
 * and the destructor closes and detaches it.
 */
#include "support/sdl_pad.h"

#include <SDL.h>
#include <gtest/gtest.h>

void sdl_joystick_init() {
    static const bool ready = [] {
        // A failed init is reported, but ready still becomes true, so the init is not retried.
        if (SDL_Init(SDL_INIT_JOYSTICK) != 0) ADD_FAILURE() << "SDL_Init: " << SDL_GetError();
        return true;
    }();
    (void)ready;
}

VirtualPad::VirtualPad(const char* name, int axes, int buttons, int hats)
    : axes_(axes), buttons_(buttons), hats_(hats) {
    sdl_joystick_init();
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = static_cast<Uint16>(axes);
    desc.nbuttons = static_cast<Uint16>(buttons);
    desc.nhats = static_cast<Uint16>(hats);
    desc.name = name;
    index_ = SDL_JoystickAttachVirtualEx(&desc);
    // On either failure the constructor returns early, and the destructor closes and detaches only
    // what was made.
    if (index_ < 0) {
        ADD_FAILURE() << "SDL_JoystickAttachVirtualEx: " << SDL_GetError();
        return;
    }
    joy_ = SDL_JoystickOpen(index_);
    if (!joy_) {
        ADD_FAILURE() << "SDL_JoystickOpen: " << SDL_GetError();
        return;
    }
    // SDL starts a game controller's trigger axes (4 and 5) at -32768; tests begin from rest.
    rest();
}

VirtualPad::~VirtualPad() {
    // The handle is closed before the device it refers to is detached.
    if (joy_) SDL_JoystickClose(joy_);
    if (index_ >= 0) SDL_JoystickDetachVirtual(index_);
}

std::string VirtualPad::guid() const {
    char text[64] = {};
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joy_), text, sizeof text);
    return text;
}

void VirtualPad::press(int button) { SDL_JoystickSetVirtualButton(joy_, button, SDL_PRESSED); }
void VirtualPad::release(int button) { SDL_JoystickSetVirtualButton(joy_, button, SDL_RELEASED); }
void VirtualPad::axis(int axis, Sint16 value) { SDL_JoystickSetVirtualAxis(joy_, axis, value); }
void VirtualPad::hat(int hat, Uint8 value) { SDL_JoystickSetVirtualHat(joy_, hat, value); }

void VirtualPad::rest() {
    // The counts come from the constructor, so rest touches every input the device has.
    for (int i = 0; i < buttons_; ++i) release(i);
    for (int i = 0; i < axes_; ++i) axis(i, 0);
    for (int i = 0; i < hats_; ++i) hat(i, SDL_HAT_CENTERED);
}
