// Scheduling answers, the return stack, dispatch and the run loop of the stand-in engine.
#include "engine_internal.h"

#include <algorithm>
#include <stdexcept>

namespace host {
namespace {

struct Script {
    Answer answer;
    uint64_t calls = 0;  // counted by the engine function on every call

    uint8_t ask() const { return answer ? answer(calls) : 0; }
};

Script g_should_yield, g_unwinding, g_slice_yield;
std::vector<uint32_t> g_return_stack;

uint8_t g_unwind_status = 0;  // nonzero: runtime_unwinding keeps answering it
Stop g_stop = Stop::none;
uint32_t g_stop_address = 0;

bool g_run_active = false;
RunOptions g_options;
uint64_t g_run_start_count = 0;
uint64_t g_yield_at = ~0ull;  // g_insn_count at which the run's instruction limit stops it

// The scheduling answers' common path tests one value each, kept in step with what it
// stands for by update_gates(): below g_yield_gate runtime_should_yield has nothing to
// look at (no limit reached, no script, no notes), and while g_unwind_gate is 0 neither
// has runtime_unwinding (no unwinding, no script, no notes).
uint64_t g_yield_gate = ~0ull;
uint8_t g_unwind_gate = 0;

void update_gates() {
    const bool noting = detail::g_noting;
    g_yield_gate = g_should_yield.answer || noting ? 0 : g_yield_at;
    g_unwind_gate = uint8_t(g_unwind_status | uint8_t(bool(g_unwinding.answer)) | uint8_t(noting));
}

void set_pc(uint32_t pc, bool thumb) {
    g_cpu.r[15] = pc;
    g_cpu.cpsr = thumb ? (g_cpu.cpsr | kCpsrThumb) : (g_cpu.cpsr & ~kCpsrThumb);
}

// Runs translated code from pc in the given state until it returns; nested inside the
// engine function that translated code called.
uint8_t continue_at(uint32_t pc, bool thumb) {
    if (g_stop != Stop::none)
        return kStatusStop;
    if (g_run_active && pc == kReturnAddress)
        return detail::halt(Stop::returned, pc, kStatusStop);
    const live_dispatch_entry *entry = find_entry(pc, thumb);
    if (entry == nullptr)
        return detail::halt(Stop::no_code, pc, kStatusStop);
    set_pc(pc, thumb);
    return entry->fn();
}

bool thumb_state() { return (g_cpu.cpsr & kCpsrThumb) != 0; }

[[gnu::cold, gnu::noinline]] uint8_t should_yield_slow() {
    uint8_t answer = 0;
    if (g_insn_count >= g_yield_at)
        answer = detail::halt(Stop::limit, g_cpu.r[15], kStatusStop);
    else if (uint8_t scripted = g_should_yield.ask())
        answer = detail::halt(Stop::yielded, g_cpu.r[15], scripted);
    return uint8_t(detail::noted(Fn::runtime_should_yield, answer));
}

[[gnu::cold, gnu::noinline]] uint8_t unwinding_slow() {
    uint8_t answer = g_unwind_status;
    if (answer == 0) {
        if (uint8_t scripted = g_unwinding.ask())
            answer = detail::halt(Stop::unwound, g_cpu.r[15], scripted);
    }
    return uint8_t(detail::noted(Fn::runtime_unwinding, answer));
}

// The outermost translated function has returned: the unwinding ends here.
uint8_t call_outermost(const live_dispatch_entry &entry) {
    const uint8_t status = entry.fn();
    clear_unwinding();
    return status;
}

}  // namespace

Answer answer_on_call(uint64_t call_number, uint8_t value) {
    return [call_number, value](uint64_t n) -> uint8_t { return n == call_number ? value : 0; };
}
void script_should_yield(Answer answer) {
    g_should_yield.answer = std::move(answer);
    update_gates();
}
void script_unwinding(Answer answer) {
    g_unwinding.answer = std::move(answer);
    update_gates();
}
void script_slice_yield(Answer answer) { g_slice_yield.answer = std::move(answer); }

const char *stop_name(Stop stop) {
    static const char *const kNames[] = {"none",    "returned", "no_code", "bad_entry",
                                         "yielded", "unwound",  "limit",   "depth"};
    return kNames[int(stop)];
}

Stop stop_reason() { return g_stop; }
const std::vector<uint32_t> &return_stack() { return g_return_stack; }
void clear_unwinding() {
    g_unwind_status = 0;
    update_gates();
}

void reset() {
    g_cpu = cpu_state{};
    g_insn_count = 0;
    g_insn_hook_armed = 0;
    g_runtime_cycles = 0;
    detail::reset_memory();
    detail::reset_recording();
    detail::reset_control();
}

uint8_t enter(uint32_t address, bool thumb) {
    const live_dispatch_entry *entry = find_entry(address, thumb);
    if (entry == nullptr)
        throw std::runtime_error("no translated code at " + std::to_string(address));
    g_stop = Stop::none;
    set_pc(address, thumb);
    return call_outermost(*entry);
}

RunResult run(uint32_t address, bool thumb, const RunOptions &options) {
    g_stop = Stop::none;
    g_options = options;
    g_run_active = true;
    g_run_start_count = g_insn_count;
    g_yield_at = options.max_instructions > ~0ull - g_insn_count ? ~0ull : g_insn_count + options.max_instructions;
    update_gates();
    set_pc(address, thumb);
    if (options.push_return_address) {
        g_cpu.r[14] = kReturnAddress;
        g_return_stack.push_back(kReturnAddress);
    }
    RunResult result;
    while (g_stop == Stop::none) {
        const uint32_t pc = g_cpu.r[15];
        if (pc == kReturnAddress) {
            detail::halt(Stop::returned, pc, 0);
            break;
        }
        const live_dispatch_entry *entry = find_entry(pc, thumb_state());
        if (entry == nullptr) {
            detail::halt(Stop::no_code, pc, 0);
            break;
        }
        result.status = call_outermost(*entry);
    }
    clear_unwinding();
    g_run_active = false;
    g_yield_at = ~0ull;
    update_gates();
    if (g_stop == Stop::returned)
        g_return_stack.clear();  // the program is done: what is left belonged to frames that are gone
    result.stop = g_stop;
    result.address = g_stop_address;
    result.instructions = g_insn_count - g_run_start_count;
    return result;
}

namespace detail {

uint8_t halt(Stop why, uint32_t address, uint8_t status) {
    if (g_stop == Stop::none) {
        g_stop = why;
        g_stop_address = address;
    }
    if (g_unwind_status == 0) {
        g_unwind_status = status;
        update_gates();
    }
    return status;
}

void reset_control() {
    g_should_yield = Script{};
    g_unwinding = Script{};
    g_slice_yield = Script{};
    g_return_stack.clear();
    g_unwind_status = 0;
    g_stop = Stop::none;
    g_stop_address = 0;
    g_run_active = false;
    g_options = RunOptions{};
    g_yield_at = ~0ull;
    update_gates();
}

void noting_changed() { update_gates(); }

}  // namespace detail
}  // namespace host

using host::Fn;
using host::detail::halt;
using host::detail::note;
using host::detail::noted;

extern "C" {

// The scheduling answers run once or twice per slot.  Their common path counts the
// call and tests its gate; all else is out of line.
uint8_t runtime_should_yield(void) {
    ++host::g_should_yield.calls;
    if (g_insn_count < host::g_yield_gate) [[likely]]
        return 0;
    return host::should_yield_slow();
}

uint8_t runtime_unwinding(void) {
    ++host::g_unwinding.calls;
    if (host::g_unwind_gate == 0) [[likely]]
        return 0;
    return host::unwinding_slow();
}

uint8_t runtime_slice_yield(void) {
    ++host::g_slice_yield.calls;
    uint8_t answer = 0;
    if (uint8_t scripted = host::g_slice_yield.ask()) [[unlikely]]
        answer = halt(host::Stop::yielded, g_cpu.r[15], scripted);
    return uint8_t(noted(Fn::runtime_slice_yield, answer));
}

void runtime_call_push_return(uint32_t return_address) {
    host::g_return_stack.push_back(return_address);
    if (host::g_return_stack.size() > host::g_options.max_return_depth)
        halt(host::Stop::depth, return_address, host::kStatusStop);
    note(Fn::runtime_call_push_return, return_address);
}

uint32_t runtime_call_should_return(uint32_t pc) {
    uint32_t answer = 0;
    if (!host::g_return_stack.empty() && host::g_return_stack.back() == pc) {
        host::g_return_stack.pop_back();
        answer = 1;
    }
    return noted(Fn::runtime_call_should_return, answer, pc);
}

// The frame that waited for return_address is gone: forget it and what lies above it,
// then carry on where the callee left r15.
uint8_t runtime_call_cancel_return(uint32_t return_address) {
    auto &stack = host::g_return_stack;
    auto it = std::find(stack.rbegin(), stack.rend(), return_address);
    if (it != stack.rend())
        stack.erase(std::next(it).base(), stack.end());
    note(Fn::runtime_call_cancel_return, return_address);
    return host::continue_at(g_cpu.r[15], host::thumb_state());
}

uint8_t runtime_dispatch(uint32_t target) {
    note(Fn::runtime_dispatch, target);
    return host::continue_at(target & ~1u, host::thumb_state());
}

uint8_t runtime_dispatch_with_exchange(uint32_t target) {
    note(Fn::runtime_dispatch_with_exchange, target);
    const bool thumb = (target & 1) != 0;
    return host::continue_at(thumb ? target & ~1u : target & ~3u, thumb);
}

uint8_t runtime_dispatch_literal_call(uint32_t target) {
    note(Fn::runtime_dispatch_literal_call, target);
    return host::continue_at(target, host::thumb_state());
}

uint8_t runtime_dispatch_literal_branch(uint32_t target) {
    note(Fn::runtime_dispatch_literal_branch, target);
    return host::continue_at(target, host::thumb_state());
}

uint8_t runtime_dispatch_literal_fallthrough(uint32_t target) {
    note(Fn::runtime_dispatch_literal_fallthrough, target);
    return host::continue_at(target, host::thumb_state());
}

uint8_t runtime_dispatch_bad_entry(uint32_t pc) {
    note(Fn::runtime_dispatch_bad_entry, pc);
    return halt(host::Stop::bad_entry, pc, host::kStatusStop);
}

}  // extern "C"
