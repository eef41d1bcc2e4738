// The launcher's run from start-up to exit.
#pragma once

#include <windows.h>

// Start-up, the message loop and the exit steps; returns the program's exit code: 0 after a
// normal end, 1 when the main window cannot be created.
int run_launcher(HINSTANCE instance);
