/* slot_template.h: the skeleton that surrounds every instruction slot.
 *
 * A translated function keeps nothing between slots: r15 always names the slot that
 * runs next, so the engine may stop before any slot (yield) or after any slot
 * (unwinding) and resume by calling the function again.  Every function declares
 * `cpu` (the address of g_cpu, fetched once), `base` (the slot's base cost) and `st`
 * (the engine status being passed on). */

/* The carry flag as 0 or 1, read from cpsr in the slot that needs it. */
#define CARRY ((cpu->cpsr >> 29) & 1u)

/* Leave with the engine's answer when it asks to unwind. */
#define UNWIND_TEST                       \
    if ((st = runtime_unwinding()) != 0)  \
        return st;

/* Steps 1 to 5: position, yield test, count, hook, base cost. */
#define SLOT_BEGIN(S)                          \
    cpu->r[15] = (S);                          \
    if ((st = runtime_should_yield()) != 0)    \
        return st;                             \
    g_insn_count += 1;                         \
    if (g_insn_hook_armed != 0)                \
        (void)runtime_insn_slow();             \
    base = runtime_code_cycles(S);

/* Step 6: a failing condition skips the instruction for its base cost alone. */
#define SLOT_CONDITION(cond, N, next)          \
    if (arm_cond_passes(cond) == 0) {          \
        cpu->r[15] = (N);                      \
        runtime_tick(base);                    \
        UNWIND_TEST                            \
        goto next;                             \
    }

/* Steps 8 to 10 of a slot that continues with the next one. */
#define SLOT_END(N, cost)                      \
    cpu->r[15] = (N);                          \
    runtime_tick(cost);                        \
    UNWIND_TEST

/* A tail call replaces the caller's frame, so chains of transfers between translated
 * functions run in constant host stack.  clang guarantees it with musttail where the
 * signatures match; elsewhere the module is compiled with sibling-call optimisation,
 * which turns `return f(...)` into a jump. */
#if defined(__clang__)
#define TAIL_CALL_TRANSLATED __attribute__((musttail)) return
#else
#define TAIL_CALL_TRANSLATED return
#endif
#define TAIL_CALL_ENGINE return
