// The stand-in engine's own semantics: flags against Unicorn's ARM926, the slow bus,
// the return stack, dispatch lookup, the recording and the scripted answers.
#include "arm_asm.h"
#include "engine.h"
#include "oracle.h"

#include <gtest/gtest.h>

#include <random>

namespace {

constexpr uint32_t kCode = 0x02000000;
constexpr uint32_t kFlags = host::kCpsrN | host::kCpsrZ | host::kCpsrC | host::kCpsrV;

class HostEngine : public ::testing::Test {
protected:
    void SetUp() override {
        host::unload_modules();
        host::reset();
    }
};

// Each instruction runs alone in Unicorn; the engine's flag function gets the operands
// and the result that the instruction computes.
struct FlagCase {
    const char *instruction;
    void (*engine)(uint32_t op1, uint32_t op2, uint32_t carry);
};

uint32_t carry_in() { return (g_cpu.cpsr & host::kCpsrC) != 0 ? 1 : 0; }

// LSL by register, the shifter of MOVS r2, r0, LSL r1.
void lsl_by_register(uint32_t rm, uint32_t rs, uint32_t carry) {
    const uint32_t a = rs & 0xFF;
    uint32_t result = rm, c = carry;
    if (a >= 1 && a <= 31) {
        result = rm << a;
        c = (rm >> (32 - a)) & 1;
    } else if (a == 32) {
        result = 0;
        c = rm & 1;
    } else if (a > 32) {
        result = 0;
        c = 0;
    }
    arm_set_nzc_logic(result, c);
}

const FlagCase kFlagCases[] = {
    {"adds r2, r0, r1", [](uint32_t a, uint32_t b, uint32_t) { arm_set_nzcv_add(a, b, a + b); }},
    {"subs r2, r0, r1", [](uint32_t a, uint32_t b, uint32_t) { arm_set_nzcv_sub(a, b, a - b); }},
    {"adcs r2, r0, r1", [](uint32_t a, uint32_t b, uint32_t c) { arm_set_nzcv_adc(a, b, c, a + b + c); }},
    {"sbcs r2, r0, r1", [](uint32_t a, uint32_t b, uint32_t c) { arm_set_nzcv_sbc(a, b, c, a - b - 1 + c); }},
    {"rsbs r2, r0, r1", [](uint32_t a, uint32_t b, uint32_t) { arm_set_nzcv_sub(b, a, b - a); }},
    {"ands r2, r0, r1", [](uint32_t a, uint32_t b, uint32_t c) { arm_set_nzc_logic(a & b, c); }},
    {"movs r2, r0, lsl r1", lsl_by_register},
    {"muls r2, r0, r1", [](uint32_t a, uint32_t b, uint32_t) { arm_set_nz(a * b); }},
};

TEST_F(HostEngine, FlagFunctionsMatchArm926) {
    std::string source;
    for (const FlagCase &c : kFlagCases)
        source += std::string(c.instruction) + "\n";
    host::write_bytes(kCode, stage_test::assemble(source, false, kCode));
    stage_test::Oracle oracle;
    oracle.copy_engine_state();

    const uint32_t edges[] = {0, 1, 2, 31, 32, 33, 0xFF, 0x100, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFE,
                              0xFFFFFFFF};
    std::vector<std::pair<uint32_t, uint32_t>> operands;
    for (uint32_t a : edges)
        for (uint32_t b : edges)
            operands.emplace_back(a, b);
    std::mt19937 random(1234);
    for (int i = 0; i < 300; ++i)
        operands.emplace_back(random(), random() >> (random() % 32));

    int compared = 0;
    for (size_t k = 0; k < std::size(kFlagCases); ++k) {
        const uint32_t address = kCode + 4 * uint32_t(k);
        for (const auto &[a, b] : operands) {
            for (uint32_t flags_in : {0u, kFlags, host::kCpsrC, host::kCpsrV | host::kCpsrZ}) {
                cpu_state start{};
                start.r[0] = a;
                start.r[1] = b;
                start.cpsr = flags_in;
                oracle.load_registers(start);
                ASSERT_EQ(oracle.run(address, false, address + 4), "");
                g_cpu.cpsr = flags_in;
                kFlagCases[k].engine(a, b, carry_in());
                ASSERT_EQ(g_cpu.cpsr & kFlags, oracle.cpu().cpsr & kFlags)
                    << kFlagCases[k].instruction << " with r0=" << a << " r1=" << b << " flags " << flags_in;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 3000);
}

TEST_F(HostEngine, ConditionsMatchArm926ForEveryFlagCombination) {
    static const char *const kConds[] = {"eq", "ne", "cs", "cc", "mi", "pl", "vs", "vc",
                                         "hi", "ls", "ge", "lt", "gt", "le", "al"};
    std::string source;
    for (const char *cond : kConds)
        source += std::string("mov") + cond + " r0, #1\n";
    host::write_bytes(kCode, stage_test::assemble(source, false, kCode));
    stage_test::Oracle oracle;
    oracle.copy_engine_state();
    for (uint32_t nzcv = 0; nzcv < 16; ++nzcv) {
        for (uint32_t cond = 0; cond < 15; ++cond) {
            cpu_state start{};
            start.cpsr = nzcv << 28;
            oracle.load_registers(start);
            const uint32_t address = kCode + 4 * cond;
            ASSERT_EQ(oracle.run(address, false, address + 4), "");
            g_cpu.cpsr = nzcv << 28;
            EXPECT_EQ(arm_cond_passes(cond), oracle.cpu().r[0]) << "condition " << cond << " flags " << nzcv;
        }
        g_cpu.cpsr = nzcv << 28;
        EXPECT_EQ(arm_cond_passes(15), 1u);
    }
}

TEST_F(HostEngine, FlagSettersLeaveOtherBitsAlone) {
    g_cpu.cpsr = kFlags | host::kCpsrQ | host::kCpsrThumb | 0x13;
    arm_set_nz(1);  // clears N and Z only
    EXPECT_EQ(g_cpu.cpsr, host::kCpsrC | host::kCpsrV | host::kCpsrQ | host::kCpsrThumb | 0x13);
    arm_set_nzc_logic(0, 0);  // sets Z, clears C, keeps V
    EXPECT_EQ(g_cpu.cpsr, host::kCpsrZ | host::kCpsrV | host::kCpsrQ | host::kCpsrThumb | 0x13);
    arm_set_nzcv_add(0x7FFFFFFF, 1, 0x80000000);
    EXPECT_EQ(g_cpu.cpsr, host::kCpsrN | host::kCpsrV | host::kCpsrQ | host::kCpsrThumb | 0x13);
}

TEST_F(HostEngine, CountLeadingZeros) {
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 32}, {1, 31}, {0x80000000, 0}, {0x00010000, 15}, {0xFFFF, 16}};
    for (const auto &[value, count] : cases)
        EXPECT_EQ(runtime_clz(value), count) << value;
}

TEST_F(HostEngine, SlowBusFollowsTheRegionSelection) {
    host::write_u32(0x02400010, 0x11223344);  // main RAM mirror
    EXPECT_EQ(host::region(host::kMain).data[0x10], 0x44);
    EXPECT_EQ(bus_read_u32_slow(0x02000010), 0x11223344u);

    bus_write_u16_slow(0x027E0002, 0xBEEF);  // DTCM before main RAM
    EXPECT_EQ(host::region(host::kDtcm).data[2], 0xEF);
    EXPECT_EQ(host::region(host::kMain).data[0x3E0002], 0);

    g_busf_itcm_limit = 0x02100000;  // ITCM before everything
    bus_write_u8_slow(0x02000020, 0x5A);
    EXPECT_EQ(host::region(host::kItcm).data[0x20], 0x5A);
    EXPECT_EQ(host::region(host::kMain).data[0x20], 0);
    g_busf_itcm_limit = 0x02000000;

    bus_write_u32_slow(0x0380FFFE, 0xAABBCCDD);  // crosses the end of WRAM: wraps through the mask
    EXPECT_EQ(host::region(host::kWramHi).data[0xFFFF], 0xCC);
    EXPECT_EQ(host::region(host::kWramHi).data[0], 0xBB);

    bus_write_u32_slow(0x04000100, 0x01020304);  // outside every region
    EXPECT_EQ(bus_read_u32_slow(0x04000100), 0x01020304u);
    EXPECT_EQ(bus_read_u32_slow(0x05000000), 0u);
    EXPECT_EQ(host::outside_pages(), std::vector<uint32_t>{0x04000000});

    host::region(host::kWramLo).data = nullptr;  // a null region falls to outside memory
    bus_write_u8_slow(0x03000001, 7);
    EXPECT_EQ(bus_read_u8_slow(0x03000001), 7u);
    EXPECT_EQ(host::outside_pages().size(), 2u);
}

TEST_F(HostEngine, ReturnStackAnswersOnlyItsTop) {
    runtime_call_push_return(0x100);
    runtime_call_push_return(0x200);
    runtime_call_push_return(0x300);
    EXPECT_EQ(runtime_call_should_return(0x200), 0u);  // not on top
    EXPECT_EQ(runtime_call_should_return(0x300), 1u);
    EXPECT_EQ(host::return_stack(), (std::vector<uint32_t>{0x100, 0x200}));
    runtime_call_push_return(0x400);
    // Cancelling 0x200 drops it and the frame above it, then continues at r15, which
    // holds no code here: the engine stops.
    g_cpu.r[15] = 0x08000000;
    EXPECT_EQ(runtime_call_cancel_return(0x200), host::kStatusStop);
    EXPECT_EQ(host::return_stack(), std::vector<uint32_t>{0x100});
    EXPECT_EQ(host::stop_reason(), host::Stop::no_code);
    EXPECT_EQ(runtime_unwinding(), host::kStatusStop);  // lasts until the outermost returns
    EXPECT_EQ(runtime_unwinding(), host::kStatusStop);
}

uint8_t fn_a() { return 0xA; }
uint8_t fn_b() { return 0xB; }
uint8_t fn_c() { return 0xC; }

const live_dispatch_entry kTableOne[] = {
    {0x02001000, 0, fn_a, nullptr}, {0x02001004, 0, fn_a, nullptr}, {0x02001010, 1, fn_b, nullptr},
    {0x02001012, 1, fn_b, nullptr}, {0x02001014, 1, fn_b, nullptr}, {0x02001FFC, 0, fn_c, nullptr},
};
const live_dispatch_entry kTableTwo[] = {{0x02001000, 0, fn_c, nullptr}, {0x02001008, 0, fn_c, nullptr}};

live_bank_info bank(const live_dispatch_entry *entries, uint32_t count) {
    live_bank_info info{};
    info.bank_name = "nds_live_arm9_02001000";
    info.dispatch = entries;
    info.dispatch_len = count;
    return info;
}

TEST_F(HostEngine, DispatchFindsEverySlotByAddressAndInstructionSet) {
    static const live_bank_info one = bank(kTableOne, std::size(kTableOne));
    static const live_bank_info two = bank(kTableTwo, std::size(kTableTwo));
    host::register_bank(&one, "");
    host::register_bank(&two, "");
    for (const live_dispatch_entry &e : kTableOne)
        EXPECT_EQ(host::find_entry(e.arm_addr, e.thumb != 0), &e) << e.arm_addr;
    // The first registered module wins; a later one fills only what the first lacks.
    EXPECT_EQ(host::find_entry(0x02001008, false), &kTableTwo[1]);
    const std::pair<uint32_t, bool> misses[] = {{0x02001000, true},  {0x02001010, false}, {0x02001002, false},
                                                {0x0200100C, false}, {0x02001016, true},  {0x02000FFC, false},
                                                {0x02002000, false}, {0x02001FFE, true}};
    for (const auto &[address, thumb] : misses)
        EXPECT_EQ(host::find_entry(address, thumb), nullptr) << address << " thumb " << thumb;
}

TEST_F(HostEngine, DispatchRunsTheTargetAndStopsWhereNoCodeIs) {
    static const live_bank_info one = bank(kTableOne, std::size(kTableOne));
    host::register_bank(&one, "");
    host::start_recording();
    EXPECT_EQ(runtime_dispatch_with_exchange(0x02001013), 0xB);  // Thumb, bit 0 dropped
    EXPECT_EQ(g_cpu.r[15], 0x02001012u);
    EXPECT_NE(g_cpu.cpsr & host::kCpsrThumb, 0u);
    EXPECT_EQ(runtime_dispatch_with_exchange(0x02001006), 0xA);  // ARM: bits 0 and 1 dropped
    EXPECT_EQ(g_cpu.r[15], 0x02001004u);
    EXPECT_EQ(g_cpu.cpsr & host::kCpsrThumb, 0u);
    EXPECT_EQ(runtime_dispatch_literal_branch(0x02001FFC), 0xC);
    EXPECT_EQ(host::stop_reason(), host::Stop::none);
    EXPECT_EQ(runtime_dispatch(0x02001010), host::kStatusStop);  // Thumb code, ARM state
    EXPECT_EQ(host::stop_reason(), host::Stop::no_code);
    EXPECT_EQ(host::recorded_lines(),
              (std::vector<std::string>{"runtime_dispatch_with_exchange(0x2001013)",
                                        "runtime_dispatch_with_exchange(0x2001006)",
                                        "runtime_dispatch_literal_branch(0x2001ffc)", "runtime_dispatch(0x2001010)"}));
}

TEST_F(HostEngine, RecordingKeepsEveryCallInOrder) {
    host::start_recording();
    runtime_tick(3);
    EXPECT_EQ(runtime_code_cycles(0x02000006), 4u);
    EXPECT_EQ(runtime_mem_cycles(0x02000000, 4, 0), 3u);
    EXPECT_EQ(runtime_mem_cycles(0x02000004, 4, 1), 1u);
    EXPECT_EQ(arm9_refill_cycles(0x02000001), 2u);
    runtime_trace_event(trace_store, 0x02000010, 0x02000100, 0xFF, 1);
    host::stop_recording();
    runtime_tick(5);  // not recorded
    EXPECT_EQ(host::recorded_lines(),
              (std::vector<std::string>{"runtime_tick(0x3)", "runtime_code_cycles(0x2000006) -> 0x4",
                                        "runtime_mem_cycles(0x2000000, 0x4, 0) -> 0x3",
                                        "runtime_mem_cycles(0x2000004, 0x4, 0x1) -> 0x1",
                                        "arm9_refill_cycles(0x2000001) -> 0x2",
                                        "runtime_trace_event(0x4, 0x2000010, 0x2000100, 0xff, 0x1)"}));
    EXPECT_EQ(g_runtime_cycles, 8u);
}

TEST_F(HostEngine, ScriptedAnswersAndTheLastingUnwind) {
    host::script_should_yield(host::answer_on_call(2, 0x33));
    host::script_slice_yield(host::answer_on_call(1, 0x44));
    EXPECT_EQ(runtime_should_yield(), 0);
    EXPECT_EQ(runtime_should_yield(), 0x33);
    EXPECT_EQ(runtime_should_yield(), 0);
    EXPECT_EQ(host::stop_reason(), host::Stop::yielded);
    EXPECT_EQ(runtime_unwinding(), 0x33);  // a yield unwinds every nested frame
    host::clear_unwinding();
    EXPECT_EQ(runtime_unwinding(), 0);
    EXPECT_EQ(runtime_slice_yield(), 0x44);
    host::clear_unwinding();

    host::reset();
    host::script_unwinding(host::answer_on_call(3, 0x55));
    EXPECT_EQ(runtime_unwinding(), 0);
    EXPECT_EQ(runtime_unwinding(), 0);
    EXPECT_EQ(runtime_unwinding(), 0x55);
    EXPECT_EQ(runtime_unwinding(), 0x55);  // keeps answering, though the script said once
    EXPECT_EQ(host::stop_reason(), host::Stop::unwound);
}

TEST_F(HostEngine, ObserverSeesCallsAsTheyHappen) {
    std::vector<std::string> seen;
    host::set_call_observer([&seen](const host::Call &call) { seen.push_back(host::to_string(call)); });
    runtime_note_live_write(0x027E0000, 4, 1, 2);
    EXPECT_EQ(runtime_note_code_write(), 0u);
    EXPECT_EQ(seen, (std::vector<std::string>{"runtime_note_live_write(0x27e0000, 0x4, 0x1, 0x2)",
                                              "runtime_note_code_write() -> 0"}));
    EXPECT_TRUE(host::recorded_calls().empty());
}

}  // namespace

namespace {

// The oracle's model of misaligned accesses, checked against values worked out by hand
// from the ARM9 rules on the bytes 11 22 33 44 55 66 77 88 at 0x02100000.
TEST_F(HostEngine, OracleFollowsTheArm9AlignmentRules) {
    const char *source =
        "ldr r0, [r1]\n ldrh r2, [r1]\n ldrsh r3, [r1]\n ldr r4, [r1, #2]\n"
        "str r5, [r1, #6]\n strh r5, [r1, #1]\n ldmia r1!, {r8, r9}\n stmib r1, {r10}\n";
    host::write_bytes(kCode, stage_test::assemble(source, false, kCode));
    host::write_bytes(0x02100000, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0, 0, 0, 0, 0, 0, 0, 0});
    g_cpu.r[1] = 0x02100001;
    g_cpu.r[5] = 0xAABBCCDD;
    g_cpu.r[10] = 0x01020304;
    stage_test::Oracle oracle;
    oracle.follow_arm9_alignment();
    oracle.copy_engine_state();
    ASSERT_EQ(oracle.run(kCode, false, kCode + 32), "");
    const cpu_state s = oracle.cpu();
    EXPECT_EQ(s.r[0], 0x11443322u);  // word at 0x02100000 rotated by 8
    EXPECT_EQ(s.r[2], 0x11000022u);  // halfword 0x2211 rotated by 8
    EXPECT_EQ(s.r[3], 0x00000022u);  // the odd byte, sign-extended
    EXPECT_EQ(s.r[4], 0x33221144u);  // at 0x02100003: the same word rotated by 24
    EXPECT_EQ(s.r[8], 0xCCDD2211u);  // LDMIA from 0x02100001 reads the aligned words, after the stores
    EXPECT_EQ(s.r[9], 0xAABBCCDDu);  // the word that STR stored at 0x02100004
    EXPECT_EQ(s.r[1], 0x02100009u);  // writeback keeps the low bits
    // STR at 0x02100007 wrote the aligned word 0x02100004; STRH at 0x02100002 is aligned;
    // STMIB from 0x02100009 writes 0x0210000C.
    EXPECT_EQ(oracle.read(0x02100000, 16),
              (std::vector<uint8_t>{0x11, 0x22, 0xDD, 0xCC, 0xDD, 0xCC, 0xBB, 0xAA, 0, 0, 0, 0, 4, 3, 2, 1}));
}

}  // namespace

namespace {

// A call slot that calls its own function again and again: the engine ends the run when
// the return stack passes its limit, before the host stack runs out.
uint8_t endless_recursion() {
    runtime_call_push_return(0x02003004);
    if (uint8_t status = runtime_unwinding())
        return status;
    runtime_dispatch(0x02003000);
    return runtime_unwinding();
}

const live_dispatch_entry kRecursion[] = {{0x02003000, 0, endless_recursion, nullptr}};

TEST_F(HostEngine, RunawayRecursionStopsAtTheReturnDepth) {
    static const live_bank_info info = bank(kRecursion, 1);
    host::register_bank(&info, "");
    host::RunOptions options;
    options.max_return_depth = 100;
    const host::RunResult result = host::run(0x02003000, false, options);
    EXPECT_EQ(result.stop, host::Stop::depth);
    EXPECT_EQ(host::return_stack().size(), 101u);  // the run's own return address and 100 calls
    EXPECT_EQ(runtime_unwinding(), 0);
}

}  // namespace
