/* slot_template.h: the skeleton that surrounds every instruction slot.
 *
 * A translated function keeps nothing between slots: r15 always names the slot that
 * runs next, so the engine may stop before any slot (yield) or after any slot
 * (unwinding) and resume by calling the function again.  Every function declares
 * `cpu` (the address of g_cpu, fetched once) and `st` (the engine status being passed
 * on), and `base` (the slot's base cost) when a slot of it uses that cost.  The helpers
 * are marked unused: a function of transfers alone needs no slot_end. */

/* The carry flag as 0 or 1, read from cpsr in the slot that needs it. */
#define CARRY ((cpu->cpsr >> 29) & 1u)

/* Leave with the engine's answer when it asks to unwind. */
#define UNWIND_TEST                       \
    if ((st = runtime_unwinding()) != 0)  \
        return st;

/* The start of every slot: r15 names the slot, the engine may take the slice back
 * (yield), then the slot is counted and the instruction hook runs when it is armed.
 * Nonzero: the yield status, and nothing of the slot has happened.  Both helpers are
 * inlined into every slot: out of line they would halve the compile time but cost a
 * fifth of the speed. */
__attribute__((always_inline, unused)) static inline uint8_t slot_begin(cpu_state *cpu, uint32_t s)
{
    uint8_t st;
    cpu->r[15] = s;
    if ((st = runtime_should_yield()) != 0)
        return st;
    g_insn_count += 1;
    if (g_insn_hook_armed != 0)
        (void)runtime_insn_slow();
    return 0;
}

/* The end of a slot that continues with the next one: r15 names the next slot, the
 * slot's cost is ticked, and the engine's unwinding answer comes back. */
__attribute__((always_inline, unused)) static inline uint8_t slot_end(cpu_state *cpu, uint32_t n, uint32_t cost)
{
    cpu->r[15] = n;
    runtime_tick(cost);
    return runtime_unwinding();
}

/* slot_begin, then the slot's base cost.  No local of a translated function has its
 * address taken, so every `return f()` stays a sibling call. */
#define SLOT_BEGIN(S)                                  \
    if ((st = slot_begin(cpu, (S))) != 0)              \
        return st;                                     \
    base = runtime_code_cycles(S);

/* slot_begin for a slot whose taken transfer replaces the base cost by the refill
 * cost: the base cost is fetched all the same and dropped. */
#define SLOT_BEGIN_TRANSFER(S)                         \
    if ((st = slot_begin(cpu, (S))) != 0)              \
        return st;                                     \
    (void)runtime_code_cycles(S);

/* A failing condition skips the instruction: the slot ends with its base cost alone
 * and the next slot follows. */
#define SLOT_CONDITION(cond, N, next)                  \
    if (arm_cond_passes(cond) == 0) {                  \
        if ((st = slot_end(cpu, (N), base)) != 0)      \
            return st;                                 \
        goto next;                                     \
    }

#define SLOT_END(N, cost)                              \
    if ((st = slot_end(cpu, (N), (cost))) != 0)        \
        return st;

/* A tail call replaces the caller's frame, so chains of transfers between translated
 * functions run in constant host stack.  clang guarantees it with musttail where the
 * signatures match; gcc compiles the bank source at -O2 whatever the build asks
 * (a pragma at its top), where `return f(...)` becomes a jump. */
#if defined(__clang__)
#define TAIL_CALL_TRANSLATED __attribute__((musttail)) return
#else
#define TAIL_CALL_TRANSLATED return
#endif
#define TAIL_CALL_ENGINE return
