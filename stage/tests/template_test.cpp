// The translated-function template: entry switch, slot skeleton, exits and the bank
// fall-through, by the exact engine calls that a built module makes.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "translated_bank.hpp"

namespace stage_test {
namespace {

// Both banks are built from assembly once per suite, with functions at fixed offsets; kTail and
// kPrefixTail each end exactly at their bank's last byte.
constexpr std::uint32_t kBase = 0x02110000;
constexpr std::uint32_t kThumbBase = 0x02111000;
constexpr std::uint32_t kCounter = kBase;          // 4 ARM slots: 3 adds, bx lr
constexpr std::uint32_t kConditional = kBase + 0x20;
constexpr std::uint32_t kThumb = kBase + 0x40;     // 3 Thumb slots: odd number of halfwords
constexpr std::uint32_t kLoneReturn = kBase + 0x60;
constexpr std::uint32_t kTail = kBase + 0xFF0;     // runs into the next bank
// Six Thumb bytes: adds and movs, then the lone first half of a BL or BLX pair in the last
// halfword, at 0xFFE.
constexpr std::uint32_t kPrefixTail = kThumbBase + 0xFFA;

using Lines = std::vector<std::string>;

// The engine calls of a plain slot: yield test, base cost, tick of its cost (the base cost
// plus `extra`), unwinding test.
Lines plain_slot(std::uint32_t s, std::uint32_t extra = 0) {
    // The third argument of call_line is the answer the engine gives; yield and unwinding answers
    // of 0 let the run go on.
    return {call_line("runtime_should_yield", {}, 0), call_line("runtime_code_cycles", {s}, base_cost(s)),
            call_line("runtime_tick", {base_cost(s) + extra}), call_line("runtime_unwinding", {}, 0)};
}

Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The banks are built and loaded once in SetUpTestSuite and unloaded in TearDownTestSuite; each
// test only resets the engine and places their bytes again in SetUp.
class Template : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        arm_ = new TranslatedBank(kBase,
                                  {{kCounter, false, "add r0, r0, #1\nadd r0, r0, #1\nadd r0, r0, #1\nbx lr\n"},
                                   {kConditional, false, "addeq r0, r0, #1\nbx lr\n"},
                                   {kThumb, true, "add r8, r1\nadd r8, r1\nbx lr\n"},
                                   {kLoneReturn, false, "bx lr\n"},
                                   {kTail, false, "add r0, r0, #1\nadd r0, r0, #1\nadd r0, r0, #1\nadd r0, r0, #1\n"}},
                                  {{stage::Iset::arm, kCounter, 16},
                                   {stage::Iset::arm, kConditional, 8},
                                   {stage::Iset::thumb, kThumb, 6},
                                   {stage::Iset::arm, kLoneReturn, 4},
                                   {stage::Iset::arm, kTail, 16}});
        thumb_ = new TranslatedBank(kThumbBase, {{kPrefixTail, true, "adds r0, #1\nmovs r1, r1\n.hword 0xF7FF\n"}},
                                    {{stage::Iset::thumb, kPrefixTail, 6}});
    }
    static void TearDownTestSuite() {
        delete arm_;
        delete thumb_;
        host::unload_modules();
    }
    void SetUp() override {
        host::reset();
        arm_->place();
        thumb_->place();
        g_cpu.r[14] = 0x02000000;  // LR: no translated code there, the run stops
    }
    // Enters the function holding s at s and returns the recorded lines.
    Lines enter(std::uint32_t s, bool thumb, std::uint8_t* status = nullptr) {
        // Recording starts right before entry, so the lines hold only this run's calls; the status
        // is the byte that host::enter returns.
        host::start_recording();
        const std::uint8_t st = host::enter(s, thumb);
        if (status) *status = st;
        return host::recorded_lines();
    }
    // The slot bx lr at s as a plain exchange that the engine does not take as a return.
    static Lines bx_lr(std::uint32_t s, std::uint32_t lr) {
        // arm9_refill_cycles answers 2 for a Thumb target (bit 0 set) and 3 for ARM, and this slot
        // ticks that refill instead of its base cost.
        const std::uint32_t refill = (lr & 1) ? 2 : 3;
        return {call_line("runtime_should_yield", {}, 0),
                call_line("runtime_code_cycles", {s}, base_cost(s)),
                call_line("arm9_refill_cycles", {lr}, refill),
                call_line("runtime_tick", {refill}),
                call_line("runtime_unwinding", {}, 0),
                call_line("runtime_call_should_return", {lr & ~1u}, 0),
                call_line("runtime_live_transfer", {s, lr, 3}),
                call_line("runtime_dispatch_with_exchange", {lr})};
    }

    static TranslatedBank* arm_;
    static TranslatedBank* thumb_;
};

TranslatedBank* Template::arm_ = nullptr;
TranslatedBank* Template::thumb_ = nullptr;

TEST_F(Template, EntryAtEverySlotRunsFromThereOn) {
    for (std::uint32_t k = 0; k < 4; ++k) {
        // The fixture already ran SetUp once; each further entry needs the reset state again, with
        // r0 back at 0.
        SetUp();
        const std::uint32_t s = kCounter + 4 * k;
        Lines expected;
        for (std::uint32_t a = s; a < kCounter + 12; a += 4) expected = expected + plain_slot(a);
        expected = expected + bx_lr(kCounter + 12, 0x02000000);
        EXPECT_EQ(enter(s, false), expected) << "entry at slot " << k;
        // Entering at slot k runs the 3 - k remaining adds and the return: k = 1 gives r0 = 2 and
        // 3 counted instructions.
        EXPECT_EQ(g_cpu.r[0], 3 - k);
        EXPECT_EQ(g_insn_count, 4 - k);
    }
}

TEST_F(Template, BadEntriesGoToTheEngineUnchanged) {
    // Addresses outside the function (before its start or at its end), inside an ARM slot (offsets
    // 1, 2 and 6) or on an odd Thumb address.
    const std::pair<std::uint32_t, bool> bad[] = {{kCounter - 4, false}, {kCounter + 16, false}, {kCounter + 1, false},
                                                   {kCounter + 2, false}, {kCounter + 6, false}, {kThumb + 1, true},
                                                   {kThumb + 6, true}, {kThumb - 2, true}};
    for (const auto& [pc, thumb] : bad) {
        SetUp();
        // Enter the function that the neighbouring good slot names, with r15 set by hand.
        const live_dispatch_entry* entry = host::find_entry(thumb ? kThumb : kCounter, thumb);
        ASSERT_NE(entry, nullptr);
        g_cpu.r[15] = pc;
        g_cpu.cpsr = thumb ? host::kCpsrThumb : 0;
        host::start_recording();
        // Calling the entry's function directly lets r15 differ from every slot that function
        // serves; the switch must pass such a pc to runtime_dispatch_bad_entry without running or
        // counting anything.
        const std::uint8_t status = entry->fn();
        EXPECT_EQ(host::recorded_lines(), Lines{call_line("runtime_dispatch_bad_entry", {pc})}) << std::hex << pc;
        EXPECT_EQ(status, host::kStatusStop);
        EXPECT_EQ(g_cpu.r[15], pc);
        EXPECT_EQ(g_insn_count, 0u);
        host::clear_unwinding();
    }
}

TEST_F(Template, YieldAtTheFirstSlotReturnsBeforeAnythingHappens) {
    // The first should_yield call answers 0x33, so the entry returns that status at the first
    // slot's test.
    host::script_should_yield(host::answer_on_call(1, 0x33));
    std::uint8_t status = 0;
    EXPECT_EQ(enter(kCounter, false, &status), Lines{call_line("runtime_should_yield", {}, 0x33)});
    EXPECT_EQ(status, 0x33);
    // r15 stays on the slot, so a later entry at kCounter resumes exactly where the yield
    // happened.
    EXPECT_EQ(g_cpu.r[15], kCounter);
    EXPECT_EQ(g_insn_count, 0u);
    EXPECT_EQ(g_cpu.r[0], 0u);
    // Calling again runs the slot from its beginning.
    const Lines again = enter(kCounter, false);
    EXPECT_EQ(again.front(), call_line("runtime_should_yield", {}, 0));
    EXPECT_EQ(g_cpu.r[0], 3u);
}

TEST_F(Template, YieldAtSlotKLeavesTheSlotsBeforeItComplete) {
    // Call 3 is the yield test of the third slot, reached after two complete slots.
    host::script_should_yield(host::answer_on_call(3, 0x44));
    std::uint8_t status = 0;
    const Lines lines = enter(kCounter, false, &status);
    EXPECT_EQ(lines, plain_slot(kCounter) + plain_slot(kCounter + 4) + Lines{call_line("runtime_should_yield", {}, 0x44)});
    EXPECT_EQ(status, 0x44);
    EXPECT_EQ(g_cpu.r[15], kCounter + 8);
    EXPECT_EQ(g_cpu.r[0], 2u);
    EXPECT_EQ(g_insn_count, 2u);
    EXPECT_EQ(g_runtime_cycles, base_cost(kCounter) + base_cost(kCounter + 4));
}

TEST_F(Template, UnwindingAfterSlotKReturnsWithTheSlotComplete) {
    // Call 2 is the unwinding test after the second slot, so both adds are done and r15 already
    // names the third slot.
    host::script_unwinding(host::answer_on_call(2, 0x66));
    std::uint8_t status = 0;
    const Lines lines = enter(kCounter, false, &status);
    Lines expected = plain_slot(kCounter) + plain_slot(kCounter + 4);
    expected.back() = call_line("runtime_unwinding", {}, 0x66);
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(status, 0x66);
    EXPECT_EQ(g_cpu.r[15], kCounter + 8);
    EXPECT_EQ(g_cpu.r[0], 2u);
}

TEST_F(Template, TheHookRunsOncePerSlotAfterTheCountBeforeTheBaseCost) {
    // With the hook armed, each slot calls runtime_insn_slow between the yield test and the base
    // cost; the yield on call 3 stops the run after two slots.
    g_insn_hook_armed = 1;
    host::script_should_yield(host::answer_on_call(3, 1));
    std::uint64_t count_at_hook = 0;
    host::set_call_observer([&](const host::Call& call) {
        // Only the first hook call is kept: by then count_at_hook is 1, not 0, so later calls
        // leave it alone.
        if (call.fn == host::Fn::runtime_insn_slow && count_at_hook == 0) count_at_hook = g_insn_count;
    });
    const Lines lines = enter(kCounter, false);
    host::set_call_observer(nullptr);
    const Lines slot0 = {call_line("runtime_should_yield", {}, 0), call_line("runtime_insn_slow", {}, 0),
                         call_line("runtime_code_cycles", {kCounter}, base_cost(kCounter)),
                         call_line("runtime_tick", {base_cost(kCounter)}), call_line("runtime_unwinding", {}, 0)};
    Lines slot1 = slot0;
    slot1[2] = call_line("runtime_code_cycles", {kCounter + 4}, base_cost(kCounter + 4));
    slot1[3] = call_line("runtime_tick", {base_cost(kCounter + 4)});
    EXPECT_EQ(lines, slot0 + slot1 + Lines{call_line("runtime_should_yield", {}, 1)});
    // A count of 1 at the first hook shows the slot was counted before its hook ran.
    EXPECT_EQ(count_at_hook, 1u);
}

TEST_F(Template, AFailingConditionTicksTheBaseCostAndChangesNothing) {
    // From the reset flags, arm_cond_passes is expected to answer 0 for condition 0 (EQ), so addeq
    // changes nothing but still ticks its base cost and counts.
    const Lines lines = enter(kConditional, false);
    const Lines slot = {call_line("runtime_should_yield", {}, 0), call_line("runtime_code_cycles", {kConditional}, base_cost(kConditional)),
                        call_line("arm_cond_passes", {0}, 0), call_line("runtime_tick", {base_cost(kConditional)}),
                        call_line("runtime_unwinding", {}, 0)};
    EXPECT_EQ(lines, slot + bx_lr(kConditional + 4, 0x02000000));
    EXPECT_EQ(g_cpu.r[0], 0u);
    EXPECT_EQ(g_insn_count, 2u);
}

TEST_F(Template, ThumbFunctionsStepByTwo) {
    // LR with bit 0 set keeps the return in Thumb state, which the bx_lr lines show as a refill of
    // 2.
    g_cpu.r[14] = 0x02000001;
    g_cpu.r[1] = 1;
    EXPECT_EQ(enter(kThumb, true), plain_slot(kThumb) + plain_slot(kThumb + 2) + bx_lr(kThumb + 4, 0x02000001));
    // r8 = 0 + 1 + 1 from the two add r8, r1 slots at kThumb and kThumb + 2.
    EXPECT_EQ(g_cpu.r[8], 2u);
}

TEST_F(Template, AOneSlotFunctionRunsTheWholeSkeletonAndItsTransfer) {
    std::uint8_t status = 0;
    // With only one slot, the whole expectation is the bx lr slot's own lines.
    EXPECT_EQ(enter(kLoneReturn, false, &status), bx_lr(kLoneReturn, 0x02000000));
    EXPECT_EQ(status, host::kStatusStop);  // no code at LR
}

TEST_F(Template, TheBanksLastSlotFallsThroughToTheNextBank) {
    // Entering at kTail + 8 runs the last two slots; with no transfer at 0xFFC, the template
    // dispatches to kBase + 0x1000.
    const Lines lines = enter(kTail + 8, false);
    EXPECT_EQ(lines, plain_slot(kTail + 8) + plain_slot(kTail + 12) +
                         Lines{call_line("runtime_dispatch_literal_fallthrough", {kBase + 0x1000})});
    EXPECT_EQ(g_cpu.r[15], kBase + 0x1000);

    // Unwinding after the last slot returns first, with r15 already in the next bank.
    SetUp();
    // The first unwinding test comes after the last slot; the status returns before the
    // fall-through dispatch, yet r15 already holds the next bank's base.
    host::script_unwinding(host::answer_on_call(1, 0x21));
    std::uint8_t status = 0;
    Lines expected = plain_slot(kTail + 12);
    expected.back() = call_line("runtime_unwinding", {}, 0x21);
    EXPECT_EQ(enter(kTail + 12, false, &status), expected);
    EXPECT_EQ(status, 0x21);
    EXPECT_EQ(g_cpu.r[15], kBase + 0x1000);
}

TEST_F(Template, AThumbCallPrefixOnTheLastHalfwordSetsLrAndFallsThrough) {
    const std::uint32_t prefix = kThumbBase + 0xFFE;
    // The BL prefix only sets LR and counts as a plain slot; its second half lies in the next
    // bank, so the run falls through to it.
    const Lines lines = enter(prefix, true);
    EXPECT_EQ(lines, plain_slot(prefix) + Lines{call_line("runtime_dispatch_literal_fallthrough", {kThumbBase + 0x1000})});
    EXPECT_EQ(g_cpu.r[14], prefix + 4 - 0x1000);  // hi = 0x7FF: -1 << 12
    EXPECT_EQ(g_cpu.r[15], kThumbBase + 0x1000);
}

// A conditional instruction in the bank's last slot, one of each class, after a plain
// slot: when it does not transfer, because it is no transfer or because its condition
// fails, the next bank follows.
struct LastSlotCase {
    const char* source;
    bool thumb;
    // The condition number that arm_cond_passes is asked about: 1 for NE, 9 for LS, 0 for EQ.
    std::uint32_t cond;
    std::uint32_t passing_flags, failing_flags;
    const char* passed_last_call;  // "%#x": the r15 it leaves
    std::uint32_t passed_r15;      // from the bank base, or kNoCode
    unsigned reg;                  // a register the slot writes when it runs
    std::uint32_t passed_value;
};

// Banks 0x2000 apart: the ones in between hold no code, so a run that leaves stops.
constexpr std::uint32_t kLastSlotBanks = 0x02140000;
// kData holds 0x1234 for the load, kStack holds kNoCode | 1 for the ldm, and kNoCode is the LR and
// return target that has no code.
constexpr std::uint32_t kData = 0x02000100, kStack = 0x02000200, kNoCode = 0x02000000;

// Passed r15 values, from the base: bne at 0xFFC goes back 0x1000 to base - 4, written as
// 0xFFFFFFFC so the addition wraps; addls reads pc as 0xFFC + 8 = 0x1004 with r0 = 0; the Thumb
// beq at 0xFFE goes to 0xFFE + 0x40 = 0x103E.
const LastSlotCase kLastSlotCases[] = {
    {"addne r0, r0, #1", false, 1, 0, host::kCpsrZ, "runtime_dispatch_literal_fallthrough(%#x)", 0x1000, 0, 1},
    {"ldrne r0, [r1]", false, 1, 0, host::kCpsrZ, "runtime_dispatch_literal_fallthrough(%#x)", 0x1000, 0, 0x1234},
    {"stmdbne sp!, {r0}", false, 1, 0, host::kCpsrZ, "runtime_dispatch_literal_fallthrough(%#x)", 0x1000, 13, kStack - 4},
    {"bne . - 0x1000", false, 1, 0, host::kCpsrZ, "runtime_dispatch_literal_branch(%#x)", 0xFFFFFFFC, 0, 0},
    {"bxne lr", false, 1, 0, host::kCpsrZ, "runtime_dispatch_with_exchange(%#x)", kNoCode, 0, 0},
    {"ldmiane sp!, {pc}", false, 1, 0, host::kCpsrZ, "runtime_dispatch_with_exchange(0x2000001)", kNoCode, 13, kStack + 4},
    {"addls pc, pc, r0, lsl #2", false, 9, 0, host::kCpsrC, "runtime_dispatch(%#x)", 0x1004, 0, 0},
    {"beq . + 0x40", true, 0, host::kCpsrZ, 0, "runtime_dispatch_literal_branch(%#x)", 0x103E, 0, 0},
};

TEST(ConditionalLastSlot, FallsThroughToTheNextBankUnlessItTransfers) {
    std::vector<std::unique_ptr<TranslatedBank>> banks;
    for (const LastSlotCase& c : kLastSlotCases) {
        const std::uint32_t base = kLastSlotBanks + 0x2000 * static_cast<std::uint32_t>(banks.size());
        // The function is two slots ending at the bank's last byte: for ARM, base + 0xFF8 and base
        // + 0xFFC.
        const std::uint32_t step = c.thumb ? 2 : 4, start = base + 0x1000 - 2 * step;
        const std::string code = std::string(c.thumb ? "add r8, r1\n" : "mov r2, r2\n") + c.source + "\n";
        banks.push_back(std::make_unique<TranslatedBank>(
            base, std::vector<CodePiece>{{start, c.thumb, code}},
            std::vector<stage::FunctionRange>{{c.thumb ? stage::Iset::thumb : stage::Iset::arm, start, 2 * step}}));
    }
    for (std::size_t i = 0; i < banks.size(); ++i) {
        const LastSlotCase& c = kLastSlotCases[i];
        const std::uint32_t base = banks[i]->bank().base, step = c.thumb ? 2 : 4;
        // s is the conditional last slot and before is the plain slot entered first, so the run
        // reaches s from a completed slot.
        const std::uint32_t s = base + 0x1000 - step, before = s - step;
        for (const bool passes : {true, false}) {
            SCOPED_TRACE(std::string(c.source) + (passes ? ": the condition passes" : ": the condition fails"));
            host::reset();
            banks[i]->place();
            g_cpu.r[1] = kData;
            g_cpu.r[13] = kStack;
            g_cpu.r[14] = kNoCode;
            host::write_u32(kData, 0x1234);
            // Bit 0 set makes the ldm's pc load an exchange to Thumb, matching its expected
            // dispatch_with_exchange(0x2000001).
            host::write_u32(kStack, kNoCode | 1);
            g_cpu.cpsr = passes ? c.passing_flags : c.failing_flags;
            host::start_recording();
            host::enter(before, c.thumb);
            const Lines lines = host::recorded_lines();
            // Both outcomes share the plain slot and the last slot's yield test, cost and
            // condition check; only what follows differs.
            const Lines prologue = plain_slot(before) + Lines{call_line("runtime_should_yield", {}, 0),
                                                              call_line("runtime_code_cycles", {s}, base_cost(s)),
                                                              call_line("arm_cond_passes", {c.cond}, passes ? 1 : 0)};
            ASSERT_GT(lines.size(), prologue.size());
            EXPECT_EQ(Lines(lines.begin(), lines.begin() + prologue.size()), prologue);
            if (passes) {
                // kNoCode cases name an absolute target; the rest are offsets from the base, with
                // the bne one wrapping to base - 4.
                const std::uint32_t r15 = c.passed_r15 == kNoCode ? kNoCode : base + c.passed_r15;
                char last[80];
                std::snprintf(last, sizeof last, c.passed_last_call, r15);
                EXPECT_EQ(lines.back(), last);
                EXPECT_EQ(g_cpu.r[15], r15);
                EXPECT_EQ(g_cpu.r[c.reg], c.passed_value);
            } else {
                EXPECT_EQ(Lines(lines.begin() + prologue.size(), lines.end()),
                          (Lines{call_line("runtime_tick", {base_cost(s)}), call_line("runtime_unwinding", {}, 0),
                                 call_line("runtime_dispatch_literal_fallthrough", {base + 0x1000})}));
                EXPECT_EQ(g_cpu.r[15], base + 0x1000);
                // A failed condition changes no register: sp keeps kStack and the others keep
                // their reset value of 0.
                EXPECT_EQ(g_cpu.r[c.reg], c.reg == 13 ? kStack : 0u);
            }
            // Both slots count whether or not the condition passes.
            EXPECT_EQ(g_insn_count, 2u);
        }
    }
    host::unload_modules();
}

} // namespace
} // namespace stage_test
