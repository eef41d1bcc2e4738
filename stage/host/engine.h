// The stand-in engine: a small layer that offers translated code the engine interface
// (the 13 data objects and 36 functions of live_abi.h) so that stage modules can be
// loaded, run and checked without the real engine.  It does not emulate the console.
//
// Fixed values, chosen so that tests can tell which argument reached which function:
//   runtime_code_cycles(pc)            1 + ((pc >> 1) & 3)       (1 to 4, varies per slot)
//   runtime_mem_cycles(a, size, seq)   seq ? 1 : (size == 4 ? 3 : 2)
//   arm9_refill_cycles(target)         bit 0 set (Thumb) 2, clear (ARM) 3
//   runtime_mul_cycles(...)            0 (translated code ignores it)
//   runtime_insn_slow, runtime_note_code_write   0
//   runtime_tick(c)                    adds c to g_runtime_cycles
//   arm_cond_passes(15)                1: the ARMv5 1111 space is unconditional
//
// Memory: ITCM 32 KiB (g_busf_itcm_limit 0x02000000), DTCM 16 KiB at 0x027E0000, main
// RAM 4 MiB at 0x02000000 (mirrored through its mask up to 0x02FFFFFF), WRAM 32 KiB at
// 0x03000000 and 64 KiB at 0x03800000.  The slow functions serve the same regions by the
// fast paths' selection rules (region data without marks or counters) and everything
// else from zero-filled 4 KiB pages made on first write.
//
// Scheduling: runtime_should_yield, runtime_unwinding and runtime_slice_yield answer 0
// unless a test scripts them.  Any nonzero answer, and every stop, puts the engine into
// the unwinding state, in which runtime_unwinding keeps answering that status until the
// outermost translated function (entered by enter() or run()) has returned.
//
// Control: the return stack is a plain stack of return addresses.  should_return(pc)
// pops and answers 1 when pc is on top.  cancel_return(R) drops R and everything above
// it, then continues at r15.  Every dispatch function continues at its target through
// the loaded dispatch tables; a target without translated code, a bad entry, the run's
// return address and the instruction limit stop the run (status kStatusStop).
#pragma once

#define LIVE_ABI_ENGINE 1
#include "../runtime/live_abi.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace host {

// Engine statuses that the stand-in produces itself; scripted answers use the test's values.
constexpr uint8_t kStatusReturn = 1;  // runtime_call_should_return's truth
constexpr uint8_t kStatusStop = 0xE0;

// Address that run() puts into LR and onto the return stack: returning there ends the run.
constexpr uint32_t kReturnAddress = 0x0FFFFFF0;

constexpr uint32_t kCpsrThumb = 1u << 5;
constexpr uint32_t kCpsrQ = 1u << 27;
constexpr uint32_t kCpsrV = 1u << 28;
constexpr uint32_t kCpsrC = 1u << 29;
constexpr uint32_t kCpsrZ = 1u << 30;
constexpr uint32_t kCpsrN = 1u << 31;

// ---- every engine function, for the recording -------------------------------------
enum class Fn : uint8_t {
    runtime_should_yield, runtime_unwinding, runtime_slice_yield, runtime_insn_slow,
    runtime_code_cycles, runtime_mem_cycles, arm9_refill_cycles, runtime_mul_cycles, runtime_tick,
    arm_cond_passes, arm_set_nz, arm_set_nzc_logic, arm_set_nzcv_add, arm_set_nzcv_sub,
    arm_set_nzcv_adc, arm_set_nzcv_sbc, runtime_clz,
    bus_read_u8_slow, bus_read_u16_slow, bus_read_u32_slow, bus_write_u8_slow, bus_write_u16_slow,
    bus_write_u32_slow, runtime_note_live_write, runtime_note_code_write,
    runtime_call_push_return, runtime_call_should_return, runtime_call_cancel_return,
    runtime_dispatch, runtime_dispatch_with_exchange, runtime_dispatch_literal_call,
    runtime_dispatch_literal_branch, runtime_dispatch_literal_fallthrough, runtime_dispatch_bad_entry,
    runtime_trace_event, runtime_live_transfer,
    count
};
const char *fn_name(Fn fn);

struct Call {
    Fn fn;
    uint8_t argc;
    bool has_result;
    uint32_t args[5];
    uint32_t result;
};
// "name(a, b) -> r", numbers in hexadecimal (0 as "0"), "-> r" only for functions with a result.
std::string to_string(const Call &call);

void start_recording();  // clears the log
void stop_recording();
const std::vector<Call> &recorded_calls();
std::vector<std::string> recorded_lines();
// Called after every engine call (recording or not), e.g. to change state "during" a call.
void set_call_observer(std::function<void(const Call &)> observer);

// ---- scripted answers -------------------------------------------------------------
// Receives the 1-based number of the call since reset(); returns the answer.
using Answer = std::function<uint8_t(uint64_t call_number)>;
Answer answer_on_call(uint64_t call_number, uint8_t value);
void script_should_yield(Answer answer);
void script_unwinding(Answer answer);
void script_slice_yield(Answer answer);

// ---- memory ------------------------------------------------------------------------
enum Region { kItcm, kDtcm, kMain, kWramLo, kWramHi, kRegionCount };
bus_fast_region &region(Region which);
// Bytes through the slow path's view of memory (no marks, no counters, no recording).
void write_bytes(uint32_t address, const std::vector<uint8_t> &bytes);
std::vector<uint8_t> read_bytes(uint32_t address, uint32_t size);
void write_u32(uint32_t address, uint32_t value);
uint32_t read_u32(uint32_t address);
// Base addresses of the zero-filled pages outside the regions that have been written.
std::vector<uint32_t> outside_pages();

// ---- modules and dispatch ----------------------------------------------------------
struct Module {
    std::string path;
    void *handle = nullptr;  // null for tables registered from the test process itself
    const live_bank_info *info = nullptr;
    std::string generation_id;
    uint32_t base = 0;  // from bank_name
};
// Loads a module (dlopen / LoadLibraryW), reads its bank description and generation id
// and registers its dispatch table.  Throws std::runtime_error with the reason, in one
// line, unloads it and registers nothing when the file is shorter than its headers
// describe, when a pointer or length of its tables (names, dispatch entries, validation
// records, closure) is null, misaligned or reaches outside the loaded image, or when the
// tables break their invariants (one entry per slot of each function, functions in one
// bank without overlap, one closure that merges their ranges and bytes).
const Module &load_module(const std::string &path);
// Registers a table that is linked into the running program.
const Module &register_bank(const live_bank_info *info, const char *generation_id);
const std::deque<Module> &modules();
void unload_modules();
// The dispatch entry for a slot, or null.  A bank may have several modules, one per code
// content: then the slot runs from the first registered module that holds it and whose
// function's validation bytes memory holds now (tables registered from the program
// itself may leave the record null: taken as they are).  A bank with one module runs it
// as it is; check_validation tells whether memory holds its code.
const live_dispatch_entry *find_entry(uint32_t address, bool thumb);
// Problems of one module's description: names against its file name, the hash, the
// cartridge digest against expected_digest.  Empty when everything matches.
std::vector<std::string> check_bank_info(const Module &module, const std::string &expected_digest);
// The module's functions compared with memory: "" when memory holds all of their code,
// else one line with the number of functions that differ and the first of them.
std::string check_validation(const Module &module);

// ---- running -----------------------------------------------------------------------
enum class Stop { none, returned, no_code, bad_entry, yielded, unwound, limit, depth };
const char *stop_name(Stop stop);

struct RunResult {
    Stop stop = Stop::none;
    uint32_t address = 0;  // r15, or the target or entry that stopped the run
    uint8_t status = 0;    // status of the outermost translated function
    uint64_t instructions = 0;
};

struct RunOptions {
    uint64_t max_instructions = 100'000'000;
    uint32_t max_return_depth = 4096;
    bool push_return_address = true;  // LR = kReturnAddress, also on the return stack
};

// Clears registers, flags, counters, memory, the return stack, scripts, recording and
// the run state; keeps loaded modules.  Memory regions are rebound to the defaults.
void reset();
// One call of the translated function that holds address: r15 = address, T bit = thumb.
// Returns the status; stop_reason() tells a stop.  Throws when no table holds it.
uint8_t enter(uint32_t address, bool thumb);
// Enters at address and keeps going at r15 after every return until a stop.  A run that
// returned leaves the return stack empty; any other stop keeps it for a resuming run.
RunResult run(uint32_t address, bool thumb, const RunOptions &options = {});
Stop stop_reason();
const std::vector<uint32_t> &return_stack();
// Leaves the unwinding state (done by enter() and run() when the outermost returns).
void clear_unwinding();

}  // namespace host
