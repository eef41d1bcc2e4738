// The launcher's entry point; the start-up and exit steps live in startup.cpp so tests can see them.
#include <windows.h>

#include "startup.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) { return run_launcher(instance); }
