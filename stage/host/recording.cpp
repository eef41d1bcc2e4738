// The call log: every engine call with its arguments and result, in order.
#include "engine_internal.h"

#include <cstdio>

namespace host {
namespace {

// fn_name indexes this array by the value of Fn, so the names must stay in the order of Fn's
// members. The static_assert below checks only the count.
const char *const kFnNames[] = {
    "runtime_should_yield", "runtime_unwinding", "runtime_slice_yield", "runtime_insn_slow",
    "runtime_code_cycles", "runtime_mem_cycles", "arm9_refill_cycles", "runtime_mul_cycles", "runtime_tick",
    "arm_cond_passes", "arm_set_nz", "arm_set_nzc_logic", "arm_set_nzcv_add", "arm_set_nzcv_sub",
    "arm_set_nzcv_adc", "arm_set_nzcv_sbc", "runtime_clz",
    "bus_read_u8_slow", "bus_read_u16_slow", "bus_read_u32_slow", "bus_write_u8_slow", "bus_write_u16_slow",
    "bus_write_u32_slow", "runtime_note_live_write", "runtime_note_code_write",
    "runtime_call_push_return", "runtime_call_should_return", "runtime_call_cancel_return",
    "runtime_dispatch", "runtime_dispatch_with_exchange", "runtime_dispatch_literal_call",
    "runtime_dispatch_literal_branch", "runtime_dispatch_literal_fallthrough", "runtime_dispatch_bad_entry",
    "runtime_trace_event", "runtime_live_transfer",
};
static_assert(sizeof(kFnNames) / sizeof(kFnNames[0]) == size_t(Fn::count), "one name per engine function");

// When set, every noted call is appended to g_calls. start_recording and stop_recording switch it,
// and reset_recording clears it.
bool g_recording = false;
std::vector<Call> g_calls;
// When non-empty, this receives each call as it is noted, whether or not recording is on.
std::function<void(const Call &)> g_observer;

// Each change to g_recording or g_observer must be followed by this call, so that detail::g_noting
// stays true exactly while a log or an observer wants calls.
void update_noting() {
    detail::g_noting = g_recording || bool(g_observer);
    detail::noting_changed();
}

// Copies the arguments into the fixed args array, with argc as their count. has_result stays false
// and result stays 0 unless note_call_result sets them.
Call make_call(Fn fn, std::initializer_list<uint32_t> args) {
    Call call{fn, uint8_t(args.size()), false, {}, 0};
    uint32_t *out = call.args;
    for (uint32_t a : args)
        *out++ = a;
    return call;
}

// A call can go to both the log and the observer. The log gets it first.
void keep(const Call &call) {
    if (g_recording)
        g_calls.push_back(call);
    if (g_observer)
        g_observer(call);
}

std::string hex(uint32_t value) {
    char text[16];
    // For example, 255 gives "0xff" and 0 gives "0", as in "runtime_tick(0)".
    std::snprintf(text, sizeof text, value == 0 ? "0" : "%#x", value);
    return text;
}

}  // namespace

const char *fn_name(Fn fn) { return kFnNames[size_t(fn)]; }

// For example, a call with arguments 0x2000000, 4 and 0 and result 3 gives
// "runtime_mem_cycles(0x2000000, 0x4, 0) -> 0x3".
std::string to_string(const Call &call) {
    std::string text = fn_name(call.fn);
    text += '(';
    for (int i = 0; i < call.argc; ++i) {
        if (i > 0)
            text += ", ";
        text += hex(call.args[i]);
    }
    text += ')';
    if (call.has_result)
        text += " -> " + hex(call.result);
    return text;
}

void start_recording() {
    // Each start drops the previous log. stop_recording keeps the log for reading.
    g_calls.clear();
    g_recording = true;
    update_noting();
}
void stop_recording() {
    g_recording = false;
    update_noting();
}
const std::vector<Call> &recorded_calls() { return g_calls; }

std::vector<std::string> recorded_lines() {
    std::vector<std::string> lines;
    lines.reserve(g_calls.size());
    for (const Call &call : g_calls)
        lines.push_back(to_string(call));
    return lines;
}

// Passing an empty function turns observing off, and noting stops unless recording is on.
void set_call_observer(std::function<void(const Call &)> observer) {
    g_observer = std::move(observer);
    update_noting();
}

namespace detail {

bool g_noting = false;

void note_call(Fn fn, std::initializer_list<uint32_t> args) { keep(make_call(fn, args)); }

void note_call_result(Fn fn, std::initializer_list<uint32_t> args, uint32_t result) {
    Call call = make_call(fn, args);
    call.has_result = true;
    call.result = result;
    keep(call);
}

// Clears the log, recording and the observer together, so that afterwards no call is noted.
void reset_recording() {
    g_calls.clear();
    g_recording = false;
    g_observer = nullptr;
    update_noting();
}

}  // namespace detail
}  // namespace host
