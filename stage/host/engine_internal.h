// State shared by the stand-in engine's files; not for tests.
#pragma once

#include "engine.h"

#include <initializer_list>
#include <cstdint>
#include <string>
#include <vector>

namespace host::detail {

// Hidden where the platform allows it: the engine's own globals are then reached
// without a GOT load on the per-slot paths.
#if defined(_WIN32)
#define HOST_INTERNAL
#else
#define HOST_INTERNAL __attribute__((visibility("hidden")))
#endif

// True while calls are recorded or observed.  Every engine function tests it inline;
// the recording itself is out of line and cold, so that a plain run pays one load and
// branch per call and the engine functions need no stack frame.
extern bool g_noting HOST_INTERNAL;
void note_call(Fn fn, std::initializer_list<uint32_t> args);
void note_call_result(Fn fn, std::initializer_list<uint32_t> args, uint32_t result);

template <class... Args>
[[gnu::cold, gnu::noinline]] void note_cold(Fn fn, Args... args) {
    note_call(fn, {uint32_t(args)...});
}
template <class... Args>
[[gnu::cold, gnu::noinline]] void noted_cold(Fn fn, uint32_t result, Args... args) {
    note_call_result(fn, {uint32_t(args)...}, result);
}

// Records a call (when recording) and tells the observer.
template <class... Args>
inline void note(Fn fn, Args... args) {
    if (g_noting) [[unlikely]]
        note_cold(fn, args...);
}
// The same for a call with a result, which it returns.
template <class... Args>
inline uint32_t noted(Fn fn, uint32_t result, Args... args) {
    if (g_noting) [[unlikely]]
        noted_cold(fn, result, args...);
    return result;
}

// Tells the scheduling answers that g_noting changed.
void noting_changed();

void reset_memory();
void reset_recording();
void reset_control();

// Ends the run: records why and where, and keeps runtime_unwinding answering status
// until the outermost translated function has returned.  Returns status.
uint8_t halt(Stop why, uint32_t address, uint8_t status);

// Module files and images (image.cpp).
struct ImageSpan {
    uintptr_t begin, end;
    bool code;
};
// Why a module file cannot be loaded safely (it is no regular file, or it ends before
// what its headers describe), or "" when it can be handed to the loader.
std::string file_problem(const std::string &path);
// The spans that the loaded image holding address covers; handle is the library's.
std::vector<ImageSpan> image_spans(void *handle, const void *address);

}  // namespace host::detail
