// State shared by the stand-in engine's files; not for tests.
#pragma once

#include "engine.h"

#include <initializer_list>

namespace host::detail {

// Records a call (when recording) and tells the observer.
void note(Fn fn, std::initializer_list<uint32_t> args);
uint32_t noted(Fn fn, std::initializer_list<uint32_t> args, uint32_t result);

void reset_memory();
void reset_recording();
void reset_control();

// Ends the run: records why and where, and keeps runtime_unwinding answering status
// until the outermost translated function has returned.  Returns status.
uint8_t halt(Stop why, uint32_t address, uint8_t status);

}  // namespace host::detail
