// Test helper: a virtual game controller from SDL2's virtual joystick driver, attached inside
// the test process, so the capture window polls a real SDL2 joystick whose state the test sets.
#pragma once

#include <SDL_joystick.h>

#include <string>

// Initialises SDL's joystick subsystem once per process (start-up does the same in the launcher).
void sdl_joystick_init();

class VirtualPad {
public:
    VirtualPad(const char* name, int axes, int buttons, int hats);
    ~VirtualPad();
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    int device_index() const { return index_; }
    // The GUID text SDL reports for this device.
    std::string guid() const;

    void press(int button);
    void release(int button);
    void axis(int axis, Sint16 value);
    void hat(int hat, Uint8 value);
    // Every button released, every axis 0, every hat centred.
    void rest();

private:
    int index_ = -1;
    SDL_Joystick* joy_ = nullptr;  // the test's own reference; the window opens its own
    int axes_, buttons_, hats_;
};
