// Branches, calls and returns: target classes, the call forms with their step order,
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

class Branches : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        bank_ = new TranslatedBank(
            kBase,
            {{A(0x000), false, "add r0, r0, #1\nb 1f\nadd r0, r0, #100\n1: b 2f\n2: subs r1, r1, #1\nbne 2b\nb 0x02190108\n"},
             {A(0x100), false, "add r2, r2, #1\nadd r2, r2, #1\nadd r2, r2, #10\nb 0x02000000\n"},
             {A(0x200), false, "bl 0x02190300\nadd r3, r3, #1\nbl 0x02000100\nbx lr\n"},
             {A(0x300), false, "add r4, r4, #1\nbx lr\n"},
             {A(0x400), false, "subs r5, r5, #1\nbxeq lr\nstmdb sp!, {r4, lr}\nbl 0x02190400\nldmia sp!, {r4, lr}\nbx lr\n"},
             {A(0x500), false, "bx r3\n"},
             {A(0x510), false, ".inst 0xE8BD0008\nbx r3\n"},  // ldmia sp!, {r3}: a POP of one register
             {A(0x600), false, "addls pc, pc, r1, lsl #2\nb 0x02000000\n"},
             {A(0x700), false, "blx 0x02190780\nblx r6\nbx lr\n"},
             {A(0x780), true, "adds r7, #1\nbx lr\n"},
             {A(0x800), true, "bl 0x02190780\nblx 0x02190700\nbeq 0x02190800\nadd pc, r0\n"},
             {A(0x840), true, "bcc 0x02190846\nbx lr\nbx lr\n"},
             {A(0xFF8), false, "add r0, r0, #1\nbl 0x02190300\n"}},
            {{stage::Iset::arm, A(0x000), 0x1C},
             {stage::Iset::arm, A(0x100), 0x10},
             {stage::Iset::arm, A(0x200), 0x10},
             {stage::Iset::arm, A(0x300), 8},
             {stage::Iset::arm, A(0x400), 0x18},
             {stage::Iset::arm, A(0x500), 4},
             {stage::Iset::arm, A(0x510), 8},
             {stage::Iset::arm, A(0x600), 8},
             {stage::Iset::arm, A(0x700), 0xC},
             {stage::Iset::thumb, A(0x780), 4},
             {stage::Iset::thumb, A(0x800), 0xC},
             {stage::Iset::thumb, A(0x840), 6},
             {stage::Iset::arm, A(0xFF8), 8}});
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

TEST_F(Branches, TheReturnRuleAsksTheEngineOnlyForReturns) {
    // BX r3 after another instruction: a plain exchange.
    g_cpu.r[3] = kOutside + 3;
    Lines lines = enter(A(0x500), false);
    EXPECT_EQ(lines, (Lines{yield0(), cycles(A(0x500)), refill(kOutside + 3), tick(2), unwind0(), transfer(A(0x500), kOutside + 3, 3),
                            call_line("runtime_dispatch_with_exchange", {kOutside + 3})}));
    EXPECT_EQ(g_cpu.r[15], kOutside + 2);  // LR = A + 3: Thumb at A + 2
    EXPECT_NE(g_cpu.cpsr & host::kCpsrThumb, 0u);

    // BX r3 right after POP {r3}: a return.
    SetUp();
    host::write_u32(0x02280000, kOutside + 2);
    lines = enter(A(0x510), false);
    EXPECT_EQ(slice(lines, cycles(A(0x514)), 6),
              (Lines{cycles(A(0x514)), refill(kOutside + 2), tick(3), unwind0(), call_line("runtime_call_should_return", {kOutside}, 0),
                     transfer(A(0x514), kOutside + 2, 3)}));
    EXPECT_EQ(g_cpu.r[15], kOutside);  // LR = A + 2: ARM at A, while the dispatch gets A + 2
    EXPECT_EQ(g_cpu.cpsr & host::kCpsrThumb, 0u);
    EXPECT_EQ(lines.back(), call_line("runtime_dispatch_with_exchange", {kOutside + 2}));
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
