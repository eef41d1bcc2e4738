// Branches, calls and returns: target classes, the call forms with the order of their calls,
// the return rule, computed branches, slice loops and redispatch, by the exact engine
// calls of a built module.
#include <gtest/gtest.h>

#include "translated_bank.hpp"

namespace stage_test {
namespace {

constexpr std::uint32_t kBase = 0x02190000;
constexpr std::uint32_t kOutside = 0x02000000;  // no translated code there: the run stops
constexpr std::uint32_t A(std::uint32_t offset) { return kBase + offset; }

using Lines = std::vector<std::string>;

std::string yield0() { return call_line("runtime_should_yield", {}, 0); }
std::string unwind0() { return call_line("runtime_unwinding", {}, 0); }
std::string cycles(std::uint32_t s) { return call_line("runtime_code_cycles", {s}, base_cost(s)); }
std::string tick(std::uint32_t c) { return call_line("runtime_tick", {c}); }
std::string refill(std::uint32_t t) { return call_line("arm9_refill_cycles", {t}, (t & 1) ? 2 : 3); }
std::string transfer(std::uint32_t s, std::uint32_t t, std::uint32_t kind) { return call_line("runtime_live_transfer", {s, t, kind}); }
Lines plain(std::uint32_t s) { return {yield0(), cycles(s), tick(base_cost(s)), unwind0()}; }

// The lines from the first one that starts with `from`, `count` of them.
Lines slice(const Lines& lines, const std::string& from, std::size_t count) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(from, 0) == 0) return Lines(lines.begin() + i, lines.begin() + std::min(lines.size(), i + count));
    return {};
}

// The return rule on BX r3: a return only directly after a POP of r3 alone (Thumb POP,
// ARM LDMIA sp!).  Each case is a function of its own: the instruction before, then bx r3.
struct ReturnCase {
    std::uint32_t addr;
    bool thumb;
    const char* before;  // "" for a function that starts with the BX
    bool is_return;
};
const ReturnCase kReturnCases[] = {
    {A(0x500), false, ".inst 0xE8BD0008", true},    // pop {r3} (ldmia sp!, {r3})
    {A(0x510), false, ".inst 0xE8BD0010", false},   // pop {r4}
    {A(0x520), false, ".inst 0xE8BD0018", false},   // pop {r3, r4}
    {A(0x530), false, "ldr r3, [sp], #4", false},   // loads r3 from the stack, but is no POP
    {A(0x540), false, ".inst 0xE89D0008", false},   // ldmia sp, {r3}: no writeback
    {A(0x550), false, "", false},
    {A(0x580), true, "pop {r3}", true},
    {A(0x590), true, "pop {r4}", false},
    {A(0x5A0), true, "pop {r3, r4}", false},
    {A(0x5B0), true, "ldr r3, [sp]", false},
    {A(0x5C0), true, "ldmia r4!, {r3}", false},    // one register, writeback, but not SP
};

class Branches : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::vector<CodePiece> pieces = {
            {A(0x000), false, "add r0, r0, #1\nb 1f\nadd r0, r0, #100\n1: b 2f\n2: subs r1, r1, #1\nbne 2b\nb 0x02190108\n"},
            {A(0x100), false, "add r2, r2, #1\nadd r2, r2, #1\nadd r2, r2, #10\nb 0x02000000\n"},
            {A(0x200), false, "bl 0x02190300\nadd r3, r3, #1\nbl 0x02000100\nbx lr\n"},
            {A(0x300), false, "add r4, r4, #1\nbx lr\n"},
            {A(0x400), false, "subs r5, r5, #1\nbxeq lr\nstmdb sp!, {r4, lr}\nbl 0x02190400\nldmia sp!, {r4, lr}\nbx lr\n"},
            {A(0x600), false, "addls pc, pc, r1, lsl #2\nb 0x02000000\n"},
            {A(0x700), false, "blx 0x02190780\nblx r6\nbx lr\n"},
            {A(0x780), true, "adds r7, #1\nbx lr\n"},
            {A(0x800), true, "bl 0x02190780\nblx 0x02190700\nbeq 0x02190800\nadd pc, r0\n"},
            {A(0x840), true, "bcc 0x02190846\nbx lr\nbx lr\n"},
            {A(0xFF8), false, "add r0, r0, #1\nbl 0x02190300\n"}};
        std::vector<stage::FunctionRange> ranges = {
            {stage::Iset::arm, A(0x000), 0x1C},
            {stage::Iset::arm, A(0x100), 0x10},
            {stage::Iset::arm, A(0x200), 0x10},
            {stage::Iset::arm, A(0x300), 8},
            {stage::Iset::arm, A(0x400), 0x18},
            {stage::Iset::arm, A(0x600), 8},
            {stage::Iset::arm, A(0x700), 0xC},
            {stage::Iset::thumb, A(0x780), 4},
            {stage::Iset::thumb, A(0x800), 0xC},
            {stage::Iset::thumb, A(0x840), 6},
            {stage::Iset::arm, A(0xFF8), 8}};
        for (const ReturnCase& c : kReturnCases) {
            const stage::Iset iset = c.thumb ? stage::Iset::thumb : stage::Iset::arm;
            pieces.push_back({c.addr, c.thumb, std::string(c.before) + "\nbx r3\n"});
            ranges.push_back({iset, c.addr, (*c.before ? 2 : 1) * stage::slot_step(iset)});
        }
        bank_ = new TranslatedBank(kBase, pieces, ranges);
    }
    static void TearDownTestSuite() {
        delete bank_;
        host::unload_modules();
    }
    void SetUp() override {
        host::reset();
        bank_->place();
        g_cpu.r[13] = 0x02280000;
        g_cpu.r[14] = kOutside;
    }
    Lines enter(std::uint32_t s, bool thumb, std::uint8_t* status = nullptr) {
        g_cpu.cpsr = (g_cpu.cpsr & ~host::kCpsrThumb) | (thumb ? host::kCpsrThumb : 0);
        host::start_recording();
        const std::uint8_t st = host::enter(s, thumb);
        if (status) *status = st;
        host::set_call_observer(nullptr);
        return host::recorded_lines();
    }
    static TranslatedBank* bank_;
};

TranslatedBank* Branches::bank_ = nullptr;

TEST_F(Branches, BranchesByTargetClass) {
    g_cpu.r[1] = 3;
    const Lines lines = enter(A(0x000), false);
    // Forward B in the function: refill of T, tick, announcement, redispatch to T.
    const Lines forward = {yield0(), cycles(A(4)), refill(A(0xC)), tick(3), unwind0(), transfer(A(4), A(0xC), 1)};
    EXPECT_EQ(slice(lines, cycles(A(4)), 5), Lines(forward.begin() + 1, forward.end()));
    // A B to the very next instruction is still a taken branch.
    EXPECT_EQ(slice(lines, cycles(A(0xC)), 5), (Lines{cycles(A(0xC)), refill(A(0x10)), tick(3), unwind0(), transfer(A(0xC), A(0x10), 1)}));
    // The slice loop: one trace_loop_back per back-edge, no announcement, the target's whole prologue next.
    EXPECT_EQ(slice(lines, cycles(A(0x14)), 9),
              (Lines{cycles(A(0x14)), call_line("arm_cond_passes", {1}, 1), call_line("runtime_trace_event", {5, A(0x14), A(0x10), 0, 0}),
                     refill(A(0x10)), tick(3), unwind0(), call_line("runtime_slice_yield", {}, 0), yield0(), cycles(A(0x10))}));
    // Into the middle of another function: a tail call that starts at T; then outside the bank.
    EXPECT_EQ(slice(lines, cycles(A(0x18)), 6),
              (Lines{cycles(A(0x18)), refill(A(0x108)), tick(3), unwind0(), transfer(A(0x18), A(0x108), 1), yield0()}));
    EXPECT_EQ(slice(lines, cycles(A(0x108)), 3).size(), 3u);
    EXPECT_EQ(slice(lines, cycles(A(0x104)), 1), Lines{});
    EXPECT_EQ(lines.back(), call_line("runtime_dispatch_literal_branch", {kOutside}));
    EXPECT_EQ(g_cpu.r[0], 1u);
    EXPECT_EQ(g_cpu.r[1], 0u);
    EXPECT_EQ(g_cpu.r[2], 10u);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), call_line("runtime_slice_yield", {}, 0)), 2);
}

TEST_F(Branches, ASliceYieldReturnsWithR15AtTheLoopTarget) {
    g_cpu.r[1] = 3;
    host::script_slice_yield(host::answer_on_call(1, 0x42));
    std::uint8_t status = 0;
    enter(A(0x010), false, &status);
    EXPECT_EQ(status, 0x42);
    EXPECT_EQ(g_cpu.r[15], A(0x010));
    EXPECT_EQ(g_cpu.r[1], 2u);
}

TEST_F(Branches, RedispatchHonoursAnR15ThatTheEngineStoredDuringTheAnnouncement) {
    g_cpu.r[1] = 1;
    host::set_call_observer([](const host::Call& call) {
        if (call.fn == host::Fn::runtime_live_transfer && call.args[1] == A(0xC)) g_cpu.r[15] = A(0x8);
    });
    enter(A(0x004), false);
    EXPECT_EQ(g_cpu.r[0], 100u);  // the skipped add ran

    SetUp();
    host::set_call_observer([](const host::Call& call) {
        if (call.fn == host::Fn::runtime_live_transfer && call.args[1] == A(0xC)) g_cpu.r[15] = A(0x102);
    });
    const Lines lines = enter(A(0x004), false);
    EXPECT_EQ(lines.back(), call_line("runtime_dispatch_bad_entry", {A(0x102)}));
}

TEST_F(Branches, ArmBlCallsNativelyAndContinuesAfterTheCallee) {
    const Lines lines = enter(A(0x200), false);
    const Lines call = {yield0(), cycles(A(0x200)), call_line("runtime_call_push_return", {A(0x204)}), refill(A(0x300)), tick(3), unwind0(),
                        transfer(A(0x200), A(0x300), 2)};
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 7), call);
    // The callee's return asks the engine and comes back natively: tick of 0, next slot.
    EXPECT_EQ(slice(lines, call_line("runtime_call_should_return", {A(0x204)}, 1), 6),
              (Lines{call_line("runtime_call_should_return", {A(0x204)}, 1), unwind0(), tick(0), unwind0(), yield0(), cycles(A(0x204))}));
    // A BL outside the bank goes through the literal call.
    EXPECT_EQ(slice(lines, transfer(A(0x208), kOutside + 0x100, 2), 2),
              (Lines{transfer(A(0x208), kOutside + 0x100, 2), call_line("runtime_dispatch_literal_call", {kOutside + 0x100})}));
    EXPECT_EQ(g_cpu.r[3], 1u);
    EXPECT_EQ(g_cpu.r[4], 1u);
    EXPECT_EQ(g_cpu.r[14], A(0x20C));
}

TEST_F(Branches, ACalleeThatComesBackElsewhereHandsOverToCancelReturn) {
    host::set_call_observer([](const host::Call& call) {
        if (call.fn == host::Fn::runtime_call_should_return && call.result == 1) g_cpu.r[15] = A(0x20C);
    });
    const Lines lines = enter(A(0x200), false);
    EXPECT_EQ(slice(lines, call_line("runtime_call_should_return", {A(0x204)}, 1), 3),
              (Lines{call_line("runtime_call_should_return", {A(0x204)}, 1), unwind0(), call_line("runtime_call_cancel_return", {A(0x204)})}));
}

TEST_F(Branches, RecursionThroughArmBlComesBackLevelByLevel) {
    g_cpu.r[5] = 4;
    const host::RunResult result = host::run(A(0x400), false);
    EXPECT_EQ(result.stop, host::Stop::returned);
    EXPECT_EQ(g_cpu.r[5], 0u);
    EXPECT_EQ(g_cpu.r[13], 0x02280000u);
}

// A return asks the engine first: it leaves with a nonzero answer and goes on as an
// exchange on 0.  A plain exchange never asks.  The engine answers 1 when it holds the
// return target on its return stack.
TEST_F(Branches, TheReturnRuleAsksTheEngineOnlyForReturns) {
    for (const ReturnCase& c : kReturnCases) {
        for (const bool held : {false, true}) {
            SetUp();
            const std::uint32_t step = c.thumb ? 2 : 4;
            const std::uint32_t s = c.addr + (*c.before ? step : 0);
            const std::uint32_t v = c.thumb ? kOutside + 2 : kOutside + 3;  // ARM from Thumb, Thumb from ARM
            const std::uint32_t pc = (v & 1) ? v & ~1u : v & ~3u;
            host::write_u32(0x02280000, v);
            host::write_u32(0x02280004, v);
            g_cpu.r[3] = v;
            g_cpu.r[4] = 0x02280000;
            if (held) runtime_call_push_return(pc);
            std::uint8_t status = 0;
            const Lines lines = enter(c.addr, c.thumb, &status);
            Lines expected = {cycles(s), refill(v), tick((v & 1) ? 2 : 3), unwind0()};
            if (c.is_return) expected.push_back(call_line("runtime_call_should_return", {pc}, held));
            if (!c.is_return || !held)
                expected.insert(expected.end(), {transfer(s, v, 3), call_line("runtime_dispatch_with_exchange", {v})});
            const std::string what = std::string(c.thumb ? "thumb " : "arm ") + (*c.before ? c.before : "(first slot)") +
                                     (held ? ", return target held" : "");
            EXPECT_EQ(slice(lines, cycles(s), lines.size()), expected) << what;
            EXPECT_EQ(status, c.is_return && held ? host::kStatusReturn : host::kStatusStop) << what;
            EXPECT_EQ(g_cpu.r[15], pc) << what;
            EXPECT_EQ(g_cpu.cpsr & host::kCpsrThumb, (v & 1) ? host::kCpsrThumb : 0u) << what;
            EXPECT_EQ(g_cpu.r[3], v) << what;
        }
    }
}

TEST_F(Branches, FailingTransfersTickTheBaseCostAndContinue) {
    g_cpu.cpsr = host::kCpsrC;  // C set, Z clear: LS fails
    g_cpu.r[5] = 5;  // subs gives 4: BXEQ fails
    Lines lines = enter(A(0x600), false);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 5),
              (Lines{yield0(), cycles(A(0x600)), call_line("arm_cond_passes", {9}, 0), tick(base_cost(A(0x600))), unwind0()}));
    SetUp();
    g_cpu.r[5] = 5;
    lines = enter(A(0x404), false);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 5),
              (Lines{yield0(), cycles(A(0x404)), call_line("arm_cond_passes", {0}, 0), tick(base_cost(A(0x404))), unwind0()}));
}

TEST_F(Branches, ComputedBranchesChargeBaseAndRefillAndAlwaysDispatch) {
    g_cpu.cpsr = host::kCpsrZ;  // LS holds
    g_cpu.r[1] = 0;             // S + 8: a slot of its own function, still dispatched
    Lines lines = enter(A(0x600), false);
    const std::uint32_t p = A(0x608);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 8),
              (Lines{yield0(), cycles(A(0x600)), call_line("arm_cond_passes", {9}, 1), refill(p), tick(base_cost(A(0x600)) + 3), unwind0(),
                     transfer(A(0x600), p, 6), call_line("runtime_dispatch", {p})}));

    // Thumb ADD pc, r0: (S + 4 + r0) with bit 0 clear, refill with bit 0 set.
    SetUp();
    g_cpu.r[0] = 0x2D;  // 0x80E + 0x2D = 0x83B -> 0x83A
    lines = enter(A(0x80A), true);
    const std::uint32_t q = A(0x83A);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 7),
              (Lines{yield0(), cycles(A(0x80A)), refill(q | 1), tick(base_cost(A(0x80A)) + 2), unwind0(), transfer(A(0x80A), q, 6),
                     call_line("runtime_dispatch", {q})}));
}

TEST_F(Branches, ThumbBccRefillsWithBitZeroSetButBranchesToTheClearTarget) {
    g_cpu.cpsr = host::kCpsrThumb;  // C clear: CC holds
    const Lines lines = enter(A(0x840), true);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 7),
              (Lines{yield0(), cycles(A(0x840)), call_line("arm_cond_passes", {3}, 1), refill(A(0x846) | 1), tick(2), unwind0(),
                     transfer(A(0x840), A(0x846), 1)}));
}

TEST_F(Branches, ArmBlxFormsExchangeThroughTheEngine) {
    g_cpu.r[6] = kOutside + 1;
    const Lines lines = enter(A(0x700), false);
    // BLX immediate: LR, r15, push, T set, refill T|1, kind 5, dispatch with exchange.
    EXPECT_EQ(Lines(lines.begin() + 2, lines.begin() + 8),
              (Lines{call_line("runtime_call_push_return", {A(0x704)}), refill(A(0x781)), tick(2), unwind0(),
                     transfer(A(0x700), A(0x781), 5), call_line("runtime_dispatch_with_exchange", {A(0x781)})}));
    // The Thumb callee returns through BX LR = 0x704 (ARM): the engine answers the return.
    EXPECT_EQ(slice(lines, call_line("runtime_call_should_return", {A(0x704)}, 1), 3),
              (Lines{call_line("runtime_call_should_return", {A(0x704)}, 1), unwind0(), tick(0)}));
    // BLX r6 (Thumb target): LR = S + 4, kind 4.
    EXPECT_EQ(slice(lines, call_line("runtime_call_push_return", {A(0x708)}), 6),
              (Lines{call_line("runtime_call_push_return", {A(0x708)}), refill(kOutside + 1), tick(2), unwind0(),
                     transfer(A(0x704), kOutside + 1, 4), call_line("runtime_dispatch_with_exchange", {kOutside + 1})}));
    EXPECT_EQ(g_cpu.r[14], A(0x708));
    EXPECT_EQ(g_cpu.r[7], 1u);
}

TEST_F(Branches, ThumbBlAndBlxPairsAreTwoSlotsAndAlwaysGoThroughTheEngine) {
    const Lines lines = enter(A(0x800), true);
    // First half: LR = S + 4 + hi << 12, base cost.
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 4), plain(A(0x800)));
    // Second half of BL: runtime_dispatch even though the target is translated.
    EXPECT_EQ(Lines(lines.begin() + 6, lines.begin() + 12),
              (Lines{call_line("runtime_call_push_return", {A(0x804)}), refill(A(0x781)), tick(2), unwind0(), transfer(A(0x802), A(0x780), 2),
                     call_line("runtime_dispatch", {A(0x780)})}));
    // Second half of BLX: T cleared, target with bits 0 and 1 clear, kind 4.
    EXPECT_EQ(slice(lines, call_line("runtime_call_push_return", {A(0x808)}), 6),
              (Lines{call_line("runtime_call_push_return", {A(0x808)}), refill(A(0x700)), tick(3), unwind0(), transfer(A(0x806), A(0x700), 4),
                     call_line("runtime_dispatch_with_exchange", {A(0x700)})}));
}

TEST_F(Branches, ASecondHalfEnteredOnItsOwnTakesItsTargetFromLr) {
    // The suffix of "bl 0x02190780" at 0x802 adds lo << 1 = (0x780 - 0x804) & 0xFFE to LR.
    const std::uint32_t lo2 = ((A(0x780) - A(0x804)) & 0xFFE);
    g_cpu.r[14] = A(0x780) + 1 - lo2;
    const Lines lines = enter(A(0x802), true);
    EXPECT_EQ(Lines(lines.begin() + 2, lines.begin() + 8),
              (Lines{call_line("runtime_call_push_return", {A(0x804)}), refill(A(0x781)), tick(2), unwind0(), transfer(A(0x802), A(0x780), 2),
                     call_line("runtime_dispatch", {A(0x780)})}));
}

TEST_F(Branches, ABlInTheBanksLastSlotFallsThroughAfterTheCall) {
    const Lines lines = enter(A(0xFF8), false);
    EXPECT_EQ(slice(lines, call_line("runtime_call_should_return", {A(0x1000)}, 1), 5),
              (Lines{call_line("runtime_call_should_return", {A(0x1000)}, 1), unwind0(), tick(0), unwind0(),
                     call_line("runtime_dispatch_literal_fallthrough", {A(0x1000)})}));
}

} // namespace
} // namespace stage_test
