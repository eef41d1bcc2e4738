/* A hand-written module in the shape of a generated one, so that the engine's loader,
 * dispatch, return stack and recording can be tested without the translator.
 *   0x02000000  add   r0, r0, r1
 *   0x02000004  bl    0x02000010
 *   0x02000008  bx    r2      (an exchange, not a return)
 *   0x0200000C  (literal, untranslated)
 *   0x02000010  subs  r0, r0, #1
 *   0x02000014  bne   0x02000010
 *   0x02000018  bx    lr
 */
#include "../../../runtime/live_abi.h"

/* Declared ahead because the call in slot 0x02000004 of the first function needs it before its
   definition. */
uint8_t nds_live_arm9_02000000_afunc_02000010(void);

#define UNWIND_TEST                                  \
    do {                                             \
        uint8_t status_ = runtime_unwinding();       \
        if (status_ != 0)                            \
            return status_;                          \
    } while (0)

/* The start of every slot: position, yield test, count, hook, base cost. */
#define SLOT_PROLOGUE(S)                             \
    cpu->r[15] = (S);                                \
    do {                                             \
        uint8_t status_ = runtime_should_yield();    \
        if (status_ != 0)                            \
            return status_;                          \
    } while (0);                                     \
    g_insn_count += 1;                               \
    if (g_insn_hook_armed != 0)                      \
        runtime_insn_slow();                         \
    base = runtime_code_cycles(S)

/* BX Rm; a return slot (BX LR) first asks whether to return natively. */
#define BX(S, M, IS_RETURN)                                                \
    do {                                                                   \
        uint32_t v_ = cpu->r[M];                                           \
        if (v_ & 1u) {                                                     \
            cpu->r[15] = v_ & ~1u;                                         \
            cpu->cpsr |= 0x20u;                                            \
        } else {                                                           \
            cpu->r[15] = v_ & ~3u;                                         \
            cpu->cpsr &= ~0x20u;                                           \
        }                                                                  \
        runtime_tick(arm9_refill_cycles(v_));                              \
        UNWIND_TEST;                                                       \
        if (IS_RETURN) {                                                   \
            uint32_t x_ = runtime_call_should_return(cpu->r[15]);         \
            if (x_ != 0)                                                   \
                return (uint8_t)x_;                                        \
        }                                                                  \
        runtime_live_transfer((S), v_, transfer_exchange);                 \
        return runtime_dispatch_with_exchange(v_);                         \
    } while (0)

/* The function is entered with r15 naming one of its three slots, and the switch jumps there. Each
   slot then falls through to the next, so entry at 0x02000004 skips the add. A nonzero status from
   a yield or unwind test is returned at once. The last slot always leaves through BX, so control
   never runs off the end. */
uint8_t nds_live_arm9_02000000_afunc_02000000(void) {
    cpu_state *cpu = &g_cpu;
    uint32_t base;
    switch (cpu->r[15]) {
    case 0x02000000u: goto slot_02000000;
    case 0x02000004u: goto slot_02000004;
    case 0x02000008u: goto slot_02000008;
    default: return runtime_dispatch_bad_entry(cpu->r[15]);
    }
slot_02000000:
    SLOT_PROLOGUE(0x02000000u);
    cpu->r[0] = cpu->r[0] + cpu->r[1];
    /* The pc already names the next instruction when the cycles are charged and unwinding is
       tested, so a stop here leaves r15 past the finished add. */
    cpu->r[15] = 0x02000004u;
    runtime_tick(base);
    UNWIND_TEST;
slot_02000004:
    SLOT_PROLOGUE(0x02000004u);
    cpu->r[14] = 0x02000008u;
    cpu->r[15] = 0x02000010u;
    /* The return address goes to the runtime's return stack as well as to lr before the native
       call, and the target's refill cost is charged before the callee runs. */
    runtime_call_push_return(0x02000008u);
    runtime_tick(arm9_refill_cycles(0x02000010u));
    UNWIND_TEST;
    runtime_live_transfer(0x02000004u, 0x02000010u, transfer_call);
    /* The callee's status byte is not used; the unwind test that follows asks the runtime
       directly. */
    nds_live_arm9_02000000_afunc_02000010();
    UNWIND_TEST;
    /* Carrying on natively fits only if the callee left the pc at the pushed return address; any
       other pc hands that address to runtime_call_cancel_return instead. */
    if (cpu->r[15] != 0x02000008u)
        return runtime_call_cancel_return(0x02000008u);
    /* Nothing is charged for the return itself, but the unwind test still runs once more after it. */
    runtime_tick(0);
    UNWIND_TEST;
slot_02000008:
    SLOT_PROLOGUE(0x02000008u);
    /* BX r2 is an exchange, not a return, so it skips the native-return question and always leaves
       through runtime_dispatch_with_exchange with r2's value. */
    BX(0x02000008u, 2, 0);
}

/* A countdown loop that decrements r0 until it is zero, branching back through the switch, then
   returns through BX lr. With r0 = 3 the subtract runs three times (3 to 2, 2 to 1, 1 to 0) and
   the branch is taken twice. */
uint8_t nds_live_arm9_02000000_afunc_02000010(void) {
    cpu_state *cpu = &g_cpu;
    uint32_t base;
redispatch:
    switch (cpu->r[15]) {
    case 0x02000010u: goto slot_02000010;
    case 0x02000014u: goto slot_02000014;
    case 0x02000018u: goto slot_02000018;
    default: return runtime_dispatch_bad_entry(cpu->r[15]);
    }
slot_02000010:
    SLOT_PROLOGUE(0x02000010u);
    {
        /* The flags come from subtracting 1 from the old r0; when r0 was 1, the result 0 sets Z,
           which ends the loop at the next slot. */
        uint32_t op1 = cpu->r[0], result = op1 - 1u;
        arm_set_nzcv_sub(op1, 1u, result);
        cpu->r[0] = result;
    }
    cpu->r[15] = 0x02000014u;
    runtime_tick(base);
    UNWIND_TEST;
slot_02000014:
    SLOT_PROLOGUE(0x02000014u);
    /* Condition 1 passes when Z is clear. When it fails, execution falls into the BX slot at the
       base cost. When it passes, the target's refill cost is charged and the loop re-enters
       through the switch. */
    if (arm_cond_passes(1u) == 0) {
        cpu->r[15] = 0x02000018u;
        runtime_tick(base);
        UNWIND_TEST;
    } else {
        cpu->r[15] = 0x02000010u;
        runtime_tick(arm9_refill_cycles(0x02000010u));
        UNWIND_TEST;
        runtime_live_transfer(0x02000014u, 0x02000010u, transfer_branch);
        goto redispatch;
    }
slot_02000018:
    SLOT_PROLOGUE(0x02000018u);
    /* BX lr is marked as a return. When runtime_call_should_return answers nonzero, that status
       goes straight back to the native caller, such as the call in slot 0x02000004. */
    BX(0x02000018u, 14, 1);
}
