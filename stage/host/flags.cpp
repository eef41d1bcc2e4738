// Condition codes and flag setters with the ARM architecture's semantics, and the
// fixed cycle values documented in engine.h.
#include "engine_internal.h"

extern "C" {
LIVE_ENGINE_API cpu_state g_cpu;
LIVE_ENGINE_API uint64_t g_insn_count;
LIVE_ENGINE_API uint32_t g_insn_hook_armed;
LIVE_ENGINE_API uint64_t g_runtime_cycles;
}

using host::Fn;
using host::detail::note;
using host::detail::noted;

namespace {

void set_flags(uint32_t mask, uint32_t values) { g_cpu.cpsr = (g_cpu.cpsr & ~mask) | (values & mask); }

uint32_t nz_of(uint32_t result) { return (result & host::kCpsrN) | (result == 0 ? host::kCpsrZ : 0); }

constexpr uint32_t kNz = host::kCpsrN | host::kCpsrZ;
constexpr uint32_t kNzcv = kNz | host::kCpsrC | host::kCpsrV;

// N and Z from the result the instruction writes; C and V from the operation.
void set_nzcv(uint32_t result, bool carry, bool overflow) {
    set_flags(kNzcv, nz_of(result) | (carry ? host::kCpsrC : 0) | (overflow ? host::kCpsrV : 0));
}

// op1 + op2 + carry_in: carry out of bit 31; overflow when both operands have the
// same sign and the result has the other.
void set_add_with_carry(uint32_t op1, uint32_t op2, uint32_t carry_in, uint32_t result) {
    const uint64_t wide = uint64_t(op1) + op2 + carry_in;
    set_nzcv(result, (wide >> 32) != 0, (((op1 ^ result) & (op2 ^ result)) >> 31) != 0);
}

// Whether condition holds for the flags N Z C V.
constexpr bool condition_holds(uint32_t condition, bool n, bool z, bool c, bool v) {
    switch (condition) {
    case 0: return z;
    case 1: return !z;
    case 2: return c;
    case 3: return !c;
    case 4: return n;
    case 5: return !n;
    case 6: return v;
    case 7: return !v;
    case 8: return c && !z;
    case 9: return !c || z;
    case 10: return n == v;
    case 11: return n != v;
    case 12: return !z && n == v;
    case 13: return z || n != v;
    default: return true;  // 14 AL, 15 the unconditional space of ARMv5
    }
}

// Bit k of entry c: whether condition c holds when cpsr bits 31 to 28 (N Z C V) are k.
// One table lookup keeps the per-slot condition test short and without a stack frame.
struct CondTable {
    uint16_t passes[16];
};
constexpr CondTable make_cond_table() {
    CondTable table{};
    for (uint32_t c = 0; c < 16; ++c)
        for (uint32_t k = 0; k < 16; ++k)
            if (condition_holds(c, (k & 8) != 0, (k & 4) != 0, (k & 2) != 0, (k & 1) != 0))
                table.passes[c] = uint16_t(table.passes[c] | (1u << k));
    return table;
}
constexpr CondTable kCondTable = make_cond_table();

}  // namespace

extern "C" {

uint32_t arm_cond_passes(uint32_t condition) {
    const uint32_t pass = (kCondTable.passes[condition & 0xF] >> (g_cpu.cpsr >> 28)) & 1;
    return noted(Fn::arm_cond_passes, pass, condition);
}

void arm_set_nz(uint32_t result) {
    set_flags(kNz, nz_of(result));
    note(Fn::arm_set_nz, result);
}

void arm_set_nzc_logic(uint32_t result, uint32_t carry) {
    set_flags(kNz | host::kCpsrC, nz_of(result) | (carry != 0 ? host::kCpsrC : 0));
    note(Fn::arm_set_nzc_logic, result, carry);
}

void arm_set_nzcv_add(uint32_t op1, uint32_t op2, uint32_t result) {
    set_add_with_carry(op1, op2, 0, result);
    note(Fn::arm_set_nzcv_add, op1, op2, result);
}

// Subtraction is op1 + ~op2 + 1: the carry flag is NOT borrow.
void arm_set_nzcv_sub(uint32_t op1, uint32_t op2, uint32_t result) {
    set_add_with_carry(op1, ~op2, 1, result);
    note(Fn::arm_set_nzcv_sub, op1, op2, result);
}

void arm_set_nzcv_adc(uint32_t op1, uint32_t op2, uint32_t carry, uint32_t result) {
    set_add_with_carry(op1, op2, carry != 0 ? 1 : 0, result);
    note(Fn::arm_set_nzcv_adc, op1, op2, carry, result);
}

void arm_set_nzcv_sbc(uint32_t op1, uint32_t op2, uint32_t carry, uint32_t result) {
    set_add_with_carry(op1, ~op2, carry != 0 ? 1 : 0, result);
    note(Fn::arm_set_nzcv_sbc, op1, op2, carry, result);
}

uint32_t runtime_clz(uint32_t value) {
    return noted(Fn::runtime_clz, value == 0 ? 32 : uint32_t(__builtin_clz(value)), value);
}

uint32_t runtime_code_cycles(uint32_t pc) { return noted(Fn::runtime_code_cycles, 1 + ((pc >> 1) & 3), pc); }

uint32_t runtime_mem_cycles(uint32_t address, uint32_t size, uint32_t sequential) {
    const uint32_t cycles = sequential != 0 ? 1 : (size == 4 ? 3 : 2);
    return noted(Fn::runtime_mem_cycles, cycles, address, size, sequential);
}

uint32_t arm9_refill_cycles(uint32_t target) {
    return noted(Fn::arm9_refill_cycles, (target & 1) != 0 ? 2 : 3, target);
}

uint32_t runtime_mul_cycles(uint32_t rs_value, uint32_t flag_a, uint32_t flag_b) {
    return noted(Fn::runtime_mul_cycles, 0, rs_value, flag_a, flag_b);
}

void runtime_tick(uint32_t cycles) {
    g_runtime_cycles += cycles;
    note(Fn::runtime_tick, cycles);
}

uint32_t runtime_insn_slow(void) { return noted(Fn::runtime_insn_slow, 0); }

void runtime_trace_event(uint32_t kind, uint32_t pc, uint32_t address, uint32_t value, uint32_t size) {
    note(Fn::runtime_trace_event, kind, pc, address, value, size);
}

void runtime_live_transfer(uint32_t pc, uint32_t target, uint32_t kind) {
    note(Fn::runtime_live_transfer, pc, target, kind);
}

}  // extern "C"
