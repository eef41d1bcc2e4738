// State shared by the stand-in engine's files; not for tests.
#pragma once

#include "engine.h"

#include <initializer_list>

namespace host::detail {

// True while calls are recorded or observed; every engine function tests it inline so
// that a plain run pays one load and branch per call.
extern bool g_noting;
void note_call(Fn fn, std::initializer_list<uint32_t> args);
void note_call_result(Fn fn, std::initializer_list<uint32_t> args, uint32_t result);

// Records a call (when recording) and tells the observer.
inline void note(Fn fn, std::initializer_list<uint32_t> args) {
    if (g_noting) [[unlikely]]
        note_call(fn, args);
}
inline uint32_t noted(Fn fn, std::initializer_list<uint32_t> args, uint32_t result) {
    if (g_noting) [[unlikely]]
        note_call_result(fn, args, result);
    return result;
}

void reset_memory();
void reset_recording();
void reset_control();

// Ends the run: records why and where, and keeps runtime_unwinding answering status
// until the outermost translated function has returned.  Returns status.
uint8_t halt(Stop why, uint32_t address, uint8_t status);

}  // namespace host::detail
