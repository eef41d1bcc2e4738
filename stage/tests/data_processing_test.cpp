// Data processing and multiplies, ARM and Thumb: every row of the lowering tables and
// their edge cases, checked two ways on one slot each: the exact engine calls and cost
// with the recording engine, and registers and flags against Unicorn's ARM926.
#include <gtest/gtest.h>

#include <memory>

#include "oracle.h"
#include "translated_bank.hpp"

namespace stage_test {
namespace {

// ARM slots sit at kBase + 4 * row and Thumb slots at kThumbStart + 2 * row. The ARM table plus
// its closing bx lr must stay under 0x800 bytes, or it runs into the Thumb region.
constexpr std::uint32_t kBase = 0x02100000;
constexpr std::uint32_t kThumbStart = kBase + 0x800;
// Short names for the CPSR flag bits, so the tables can write initial flags as C, Z or Q.
constexpr std::uint32_t C = host::kCpsrC, Z = host::kCpsrZ, N = host::kCpsrN, V = host::kCpsrV, Q = host::kCpsrQ;

// One table row holds an instruction, its starting state, the engine calls the recording engine
// must show for its single slot, and the cost added on top of the base cost.
struct Row {
    const char* text;
    std::vector<std::pair<unsigned, std::uint32_t>> regs;  // initial registers
    std::uint32_t flags;                                   // initial cpsr flags
    std::vector<std::string> calls;                        // engine calls between the base cost and the tick
    std::uint32_t extra;                                   // cost beyond the base cost
    std::uint32_t check_reg = 16;                          // a register whose result is spelled out, 16 none
    // Compared only when check_reg is below 16. Otherwise the result is checked only against
    // Unicorn's registers and flags.
    std::uint32_t check_value = 0;
};

std::string logic(std::uint32_t r, std::uint32_t c) { return call_line("arm_set_nzc_logic", {r, c}); }
// The result argument wraps modulo 2^32, so add(0xFFFFFFFF, 1) records a result of 0.
std::string add(std::uint32_t a, std::uint32_t b) { return call_line("arm_set_nzcv_add", {a, b, a + b}); }
// sub(3, 5) records 0xFFFFFFFE. Reverse subtractions pass their operands swapped, as the rsbs row
// spells out by hand.
std::string sub(std::uint32_t a, std::uint32_t b) { return call_line("arm_set_nzcv_sub", {a, b, a - b}); }
std::string mul_cycles(std::uint32_t s, std::uint32_t f1, std::uint32_t f2) {
    return call_line("runtime_mul_cycles", {s, f1, f2}, 0);
}
// The last argument is the value the call answers. run_row spots a failing condition by a first
// line that starts with arm_cond_passes and ends in '0', so cond(c, false) has to yield such a
// line.
std::string cond(std::uint32_t c, bool passes) { return call_line("arm_cond_passes", {c}, passes ? 1 : 0); }

// Row i is assembled at kBase + 4 * i, so order matters: the PC test reads row 6. For rsbs, r0 =
// 0x80000000 asr #14 gives 0xFFFE0000, and subtracting r8 = 3 gives 0xFFFDFFFD. For movs lsl r1,
// only r1's bottom byte counts: 0x100 shifts by 0 and keeps the incoming carry, 32 gives 0 with
// carry from bit 0, and 33 gives 0 with carry 0.
const std::vector<Row> kArmRows = {
    // AND, EOR, SUB, RSB, ADD, ADC, SBC without S: no engine call
    {"and r0, r1, r2", {{1, 0xF0F0}, {2, 0xFF00}}, 0, {}, 0, 0, 0xF000},
    {"eor r0, r1, r2, lsl #4", {{1, 0xFF}, {2, 0xF}}, 0, {}, 0, 0, 0x0F},
    {"sub r0, r1, #1", {{1, 0}}, 0, {}, 0, 0, 0xFFFFFFFF},
    {"rsb r0, r1, #0", {{1, 5}}, 0, {}, 0, 0, 0xFFFFFFFB},
    {"add r6, sp, #0", {{13, 0x027FFF00}}, 0, {}, 0, 6, 0x027FFF00},
    {"add r0, r1, r2, ror #8", {{1, 1}, {2, 0x12345678}}, 0, {}, 0, 0, 0x78123457},
    {"add r0, pc, #4", {}, 0, {}, 0},
    {"adc r0, r1, r2", {{1, 1}, {2, 2}}, C, {}, 0, 0, 4},
    {"adc r0, r1, r2", {{1, 1}, {2, 2}}, 0, {}, 0, 0, 3},
    {"sbc r1, r1, r2", {{1, 10}, {2, 3}}, C, {}, 0, 1, 7},
    {"sbc r1, r1, r2", {{1, 10}, {2, 3}}, 0, {}, 0, 1, 6},
    {"bic r0, r1, #0xFF", {{1, 0x1234}}, 0, {}, 0, 0, 0x1200},
    {"mvn r0, r1", {{1, 0x0F}}, 0, {}, 0, 0, 0xFFFFFFF0},
    {"mvn r0, #0", {}, 0, {}, 0, 0, 0xFFFFFFFF},
    {"mov r0, #0x3F0", {}, 0, {}, 0, 0, 0x3F0},
    {"orr r0, r1, r2, lsl r3", {{1, 1}, {2, 1}, {3, 4}}, 0, {}, 1, 0, 0x11},
    // S forms and compares
    {"ands ip, lr, #0x80000000", {{14, 0x80000001}}, 0, {logic(0x80000000, 1)}, 0},
    {"ands r0, r1, r2", {{1, 6}, {2, 3}}, C, {logic(2, 1)}, 0},
    {"subs r0, r1, r2", {{1, 3}, {2, 5}}, 0, {sub(3, 5)}, 0},
    {"rsbs r7, r8, r0, asr #14", {{0, 0x80000000}, {8, 3}}, 0,
     {call_line("arm_set_nzcv_sub", {0xFFFE0000, 3, 0xFFFDFFFD})}, 0},
    {"adds r2, r0, r1, lsl #3", {{0, 0x7FFFFFF8}, {1, 1}}, 0, {add(0x7FFFFFF8, 8)}, 0},
    {"tst r0, #0x20000", {{0, 0x30000}}, C, {logic(0x20000, 0)}, 0},
    {"tst r1, #1", {{1, 3}}, C, {logic(1, 1)}, 0},
    {"tst r0, r1, lsl r2", {{0, 0xFF}, {1, 1}, {2, 0x100}}, C, {logic(1, 1)}, 1},
    {"cmp r0, r1", {{0, 5}, {1, 5}}, 0, {sub(5, 5)}, 0},
    {"cmp r0, #0x100", {{0, 0x80}}, 0, {sub(0x80, 0x100)}, 0},
    {"orrs r0, r1, r2, lsr #3", {{1, 0x10}, {2, 0x4}}, 0, {logic(0x10, 1)}, 0},
    {"movs r1, #0", {{1, 7}}, C, {logic(0, 1)}, 0},
    {"movs r0, r0, lsr #31", {{0, 0x40000000}}, 0, {logic(0, 1)}, 0},
    {"movs r2, r1, lsl #1", {{1, 0x80000001}}, 0, {logic(2, 1)}, 0},
    {"movs r4, r0", {{0, 0x80}}, C, {logic(0x80, 1)}, 0},
    {"movs r3, r2, asr #31", {{2, 0xC0000000}}, 0, {logic(0xFFFFFFFF, 1)}, 0},
    {"movs r3, r2, lsl r1", {{2, 0x80000003}, {1, 32}}, 0, {logic(0, 1)}, 1},
    {"movs r3, r2, lsl r1", {{2, 0x80000003}, {1, 33}}, C, {logic(0, 0)}, 1},
    {"movs r3, r2, lsl r1", {{2, 0x80000003}, {1, 0x100}}, C, {logic(0x80000003, 1)}, 1},
    {"movs r3, r2, asr r1", {{2, 0x80000000}, {1, 40}}, 0, {logic(0xFFFFFFFF, 1)}, 1},
    {"movs r3, r2, asr r1", {{2, 0x40000000}, {1, 30}}, 0, {logic(1, 0)}, 1},
    // multiplies
    {"mul r4, r3, r2", {{3, 7}, {2, 6}}, 0, {mul_cycles(6, 1, 0)}, 1, 4, 42},
    {"muls r5, r4, r3", {{4, 0x10000}, {3, 0x10000}}, 0, {mul_cycles(0x10000, 1, 0), call_line("arm_set_nz", {0})}, 3},
    {"mla r0, r1, r2, r3", {{1, 3}, {2, 4}, {3, 5}}, 0, {mul_cycles(4, 1, 1)}, 1, 0, 17},
    {"umull r0, r1, r2, r3", {{2, 0xFFFFFFFF}, {3, 1}}, 0, {mul_cycles(1, 0, 1)}, 1, 1, 0},
    {"smull r0, r1, r2, r3", {{2, 0xFFFFFFFF}, {3, 1}}, 0, {mul_cycles(1, 1, 1)}, 1, 1, 0xFFFFFFFF},
    {"umull r0, r2, r1, r2", {{1, 0x80000000}, {2, 4}}, 0, {mul_cycles(4, 0, 1)}, 1, 2, 2},
    {"smulbb r0, r1, r2", {{1, 0x1234FFFF}, {2, 0x00050003}}, 0, {}, 0, 0, 0xFFFFFFFD},
    {"smlabb r5, r4, r3, r2", {{4, 0x8000}, {3, 0x8000}, {2, 0x40000000}}, 0, {}, 0, 5, 0x80000000},
    {"smlabb r5, r4, r3, r2", {{4, 2}, {3, 3}, {2, 4}}, Q, {}, 0, 5, 10},
    {"smlabb r5, r4, r3, r2", {{4, 2}, {3, 3}, {2, 4}}, 0, {}, 0, 5, 10},
    {"clz r1, r2", {{2, 0x00010000}}, 0, {call_line("runtime_clz", {0x10000}, 15)}, 0, 1, 15},
    // conditions: a failing one costs the base alone and calls nothing else
    {"addeq r0, r1, r2", {{0, 9}, {1, 1}, {2, 2}}, 0, {cond(0, false)}, 0, 0, 9},
    {"mulne r2, r1, r2", {{1, 3}, {2, 4}}, Z, {cond(1, false)}, 0, 2, 4},
    {"movsne r0, r0, lsl r1", {{0, 1}, {1, 4}}, Z, {cond(1, false)}, 0, 0, 1},
    {"addne r0, r0, #1", {{0, 1}}, 0, {cond(1, true)}, 0, 0, 2},
    {"subsgt r0, r0, #1", {{0, 1}}, 0, {cond(12, true), sub(1, 1)}, 0},
    {"mulls r0, r1, r2", {{1, 2}, {2, 3}}, Z, {cond(9, true), mul_cycles(3, 1, 0)}, 1, 0, 6},
};

// Row i sits at kThumbStart + 2 * i. Rows 30 and 31 repeat add r0, pc so that one slot is word
// aligned and the other is not, which the PC test relies on. rors by 32 leaves 0x80000001
// unchanged with carry from bit 31, and rors by 33 rotates 3 right by one into 0x80000001.
const std::vector<Row> kThumbRows = {
    // format 1
    {"lsls r0, r2, #0", {{2, 0x80}}, C, {logic(0x80, 1)}, 0, 0, 0x80},
    {"lsls r0, r1, #1", {{1, 0x80000001}}, 0, {logic(2, 1)}, 0},
    {"lsrs r0, r1, #31", {{1, 0xC0000000}}, 0, {logic(1, 1)}, 0},
    {"asrs r0, r1, #4", {{1, 0x80000018}}, 0, {logic(0xF8000001, 1)}, 0},
    // format 2
    {"adds r4, r0, #0", {{0, 0x1234}}, 0, {add(0x1234, 0)}, 0, 4, 0x1234},
    {"adds r0, r1, r2", {{1, 0xFFFFFFFF}, {2, 1}}, 0, {add(0xFFFFFFFF, 1)}, 0},
    {"subs r0, r1, r2", {{1, 1}, {2, 2}}, 0, {sub(1, 2)}, 0},
    {"subs r0, r1, #7", {{1, 7}}, 0, {sub(7, 7)}, 0},
    // format 3
    {"movs r0, #0x80", {}, C, {logic(0x80, 1)}, 0},
    {"cmp r0, #5", {{0, 3}}, 0, {sub(3, 5)}, 0},
    {"adds r1, #200", {{1, 0x7FFFFFFF}}, 0, {add(0x7FFFFFFF, 200)}, 0},
    {"subs r1, #1", {{1, 0}}, 0, {sub(0, 1)}, 0},
    // format 4
    {"ands r0, r1", {{0, 6}, {1, 3}}, C, {logic(2, 1)}, 0},
    {"eors r0, r1", {{0, 6}, {1, 3}}, 0, {logic(5, 0)}, 0},
    {"orrs r0, r1", {{0, 6}, {1, 3}}, 0, {logic(7, 0)}, 0},
    {"bics r0, r1", {{0, 7}, {1, 3}}, C, {logic(4, 1)}, 0},
    {"mvns r0, r1", {{1, 0}}, 0, {logic(0xFFFFFFFF, 0)}, 0},
    {"tst r0, r1", {{0, 6}, {1, 1}}, C, {logic(0, 1)}, 0},
    {"lsls r0, r1", {{0, 0x80000003}, {1, 32}}, 0, {logic(0, 1)}, 1},
    {"lsrs r0, r1", {{0, 0x80000000}, {1, 32}}, 0, {logic(0, 1)}, 1},
    {"lsrs r0, r1", {{0, 0x80000000}, {1, 33}}, C, {logic(0, 0)}, 1},
    {"asrs r0, r1", {{0, 0x80000000}, {1, 40}}, 0, {logic(0xFFFFFFFF, 1)}, 1},
    {"rors r0, r1", {{0, 0x80000001}, {1, 32}}, 0, {logic(0x80000001, 1)}, 1},
    {"rors r0, r1", {{0, 0x00000001}, {1, 0}}, C, {logic(1, 1)}, 1},
    {"rors r0, r1", {{0, 0x00000003}, {1, 33}}, 0, {logic(0x80000001, 1)}, 1},
    {"adcs r0, r1", {{0, 1}, {1, 2}}, C, {call_line("arm_set_nzcv_adc", {1, 2, 1, 4})}, 0},
    {"sbcs r0, r1", {{0, 5}, {1, 2}}, 0, {call_line("arm_set_nzcv_sbc", {5, 2, 0, 2})}, 0},
    {"negs r0, r1", {{1, 5}}, 0, {call_line("arm_set_nzcv_sub", {0, 5, 0xFFFFFFFB})}, 0},
    {"cmp r0, r1", {{0, 2}, {1, 3}}, 0, {sub(2, 3)}, 0},
    {"muls r0, r2", {{0, 5}, {2, 7}}, 0, {mul_cycles(5, 0, 0), call_line("arm_set_nz", {35})}, 3, 0, 35},
    // format 5
    {"add r0, pc", {{0, 0x10}}, 0, {}, 0},
    {"add r0, pc", {{0, 0x10}}, 0, {}, 0},
    {"add r8, r1", {{8, 1}, {1, 2}}, 0, {}, 0, 8, 3},
    {"mov r9, r0", {{0, 0x55}}, 0, {}, 0, 9, 0x55},
    {"mov r0, r9", {{9, 0x66}}, 0, {}, 0, 0, 0x66},
    // formats 12 and 13
    {"add r1, sp, #8", {{13, 0x02200000}}, 0, {}, 0, 1, 0x02200008},
    {"sub sp, #0x14", {{13, 0x02200000}}, 0, {}, 0, 13, 0x021FFFEC},
    {"add sp, #0x20", {{13, 0x02200000}}, 0, {}, 0, 13, 0x02200020},
};

std::string join(const std::vector<Row>& rows) {
    std::string text;
    // One instruction per line in table order, which is what puts row i at its slot address.
    for (const Row& r : rows) text += std::string(r.text) + "\n";
    return text;
}

std::string thumb_source() {
    std::string text = join(kThumbRows);
    // Pads with mov r8, r8 from the slot after the last row up to kBase + 0x1000. This fills
    // exactly the 0x800-byte Thumb range declared in SetUpTestSuite; with 38 rows that is 986
    // fillers.
    for (std::uint32_t a = kThumbStart + 2 * kThumbRows.size(); a < kBase + 0x1000; a += 2) text += "mov r8, r8\n";
    return text;
}

class DataProcessing : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Built once for the whole suite and shared by every test. The ARM range length, 4 * rows
        // + 4, covers the appended bx lr, and the Thumb range spans the padded 0x800 bytes.
        bank_ = new TranslatedBank(kBase, {{kBase, false, join(kArmRows) + "bx lr\n"}, {kThumbStart, true, thumb_source()}},
                                   {{stage::Iset::arm, kBase, static_cast<std::uint32_t>(4 * kArmRows.size() + 4)},
                                    {stage::Iset::thumb, kThumbStart, 0x800}});
    }
    // Frees the shared bank before unloading the host modules.
    static void TearDownTestSuite() {
        delete bank_;
        host::unload_modules();
    }

    // Runs the one slot of a row at s, from the row's state, against both models.
    void run_row(const Row& row, std::uint32_t s, bool thumb) {
        SCOPED_TRACE(row.text);
        // Each row starts from a reset host with the bank placed again, so no state carries over
        // from the previous row.
        host::reset();
        bank_->place();
        for (const auto& [r, v] : row.regs) g_cpu.r[r] = v;
        // Rows that do not set r13 get a fixed stack pointer, so sp-relative rows see the same
        // value in the engine and in Unicorn.
        if (row.regs.empty() || std::none_of(row.regs.begin(), row.regs.end(), [](auto& p) { return p.first == 13; }))
            g_cpu.r[13] = 0x02200000;
        // The Thumb bit has to match the slot's instruction set for both the engine and the
        // oracle.
        g_cpu.cpsr = row.flags | (thumb ? host::kCpsrThumb : 0);
        // This snapshot is used only in the failure message at the end.
        const cpu_state before = g_cpu;

        Oracle oracle;
        g_cpu.r[15] = s;
        // The oracle copies the state after r15 is set to the slot, so both models start at s.
        oracle.copy_engine_state();

        host::script_should_yield(host::answer_on_call(2, 0x5A));
        host::start_recording();
        // Entry must return the scripted 0x5A, with r15 at the next slot and one instruction
        // counted. Together these show that exactly one slot ran.
        EXPECT_EQ(host::enter(s, thumb), 0x5A);
        const std::uint32_t next = s + (thumb ? 2 : 4);
        EXPECT_EQ(g_cpu.r[15], next);

        // A failing condition adds only the base cost. For example, addeq with Z clear records
        // just cond(0, false) and leaves r0 at 9.
        const bool failed_condition = !row.calls.empty() && row.calls[0].find("arm_cond_passes") == 0 &&
                                      row.calls[0].back() == '0';
        // Example: muls expects base_cost(s) + 3 after its mul_cycles and arm_set_nz lines.
        EXPECT_EQ(host::recorded_lines(),
                  single_slot_calls(s, row.calls, base_cost(s) + (failed_condition ? 0 : row.extra)));
        EXPECT_EQ(g_insn_count, 1u);
        if (row.check_reg < 16) {
            EXPECT_EQ(g_cpu.r[row.check_reg], row.check_value);
        }

        // ASSERT returns from run_row only, so the test loop still runs the later rows. The
        // register comparison is skipped when Unicorn's run reports an error.
        ASSERT_EQ(oracle.run(s, thumb, next), "");
        EXPECT_EQ(compare_with_engine(oracle), "") << "registers before: r0=" << before.r[0];
    }

    static TranslatedBank* bank_;
};

TranslatedBank* DataProcessing::bank_ = nullptr;

TEST_F(DataProcessing, EveryArmRowCallsAndCostsAsTheTableSaysAndMatchesUnicorn) {
    // Slot addresses follow join's order, with row i at kBase + 4 * i.
    for (std::size_t i = 0; i < kArmRows.size(); ++i) run_row(kArmRows[i], kBase + 4 * static_cast<std::uint32_t>(i), false);
}

TEST_F(DataProcessing, EveryThumbRowCallsAndCostsAsTheTableSaysAndMatchesUnicorn) {
    for (std::size_t i = 0; i < kThumbRows.size(); ++i)
        run_row(kThumbRows[i], kThumbStart + 2 * static_cast<std::uint32_t>(i), true);
}

TEST_F(DataProcessing, PcAsAnOperandIsTheSlotAddressPlusEightOrFour) {
    // ARM: add r0, pc, #4 reads S + 8; Thumb: add r0, pc adds S + 4 without word alignment.
    const std::uint32_t arm_slot = kBase + 4 * 6;
    host::reset();
    bank_->place();
    host::script_should_yield(host::answer_on_call(2, 1));
    host::enter(arm_slot, false);
    // ARM reads pc as the slot + 8, so adding #4 leaves r0 at arm_slot + 12.
    EXPECT_EQ(g_cpu.r[0], arm_slot + 12);
    // Slots 30 and 31 are kThumbStart + 60, which is word aligned, and kThumbStart + 62, which is
    // not. Both expect 0x10 + s + 4.
    for (std::uint32_t i : {30u, 31u}) {
        const std::uint32_t s = kThumbStart + 2 * i;
        host::reset();
        bank_->place();
        g_cpu.r[0] = 0x10;
        g_cpu.cpsr = host::kCpsrThumb;
        host::script_should_yield(host::answer_on_call(2, 1));
        host::enter(s, true);
        EXPECT_EQ(g_cpu.r[0], 0x10 + s + 4) << std::hex << s;
    }
}

} // namespace
} // namespace stage_test
