// Loads, stores and block transfers, ARM and Thumb: every form of the lowering tables
// and their edge cases on one slot each, by the exact engine calls and cost, and by
// registers and memory against Unicorn's ARM926. Unicorn neither rotates misaligned
// word loads nor follows the rules for odd halfword loads, so those rows check the
// values the rules give instead (see fuzz_known_differences.txt).
#include <gtest/gtest.h>

#include <functional>

#include "oracle.h"
#include "translated_bank.hpp"

namespace stage_test {
namespace {

// Runs every load, store and block-transfer row as one slot of a single bank. Suite setup joins
// each row table into one function, so ARM row i sits at kBase + 4i and Thumb row i at kThumbStart
// + 2i. Small extra functions cover POP of PC and literal loads. run_row resets and places the
// bank, seeds memory, registers and flags, copies that state into the Unicorn oracle and scripts
// the yield answer, so host::enter is expected to stop after one slot. The recorded calls are then
// compared with single_slot_calls built from the row's memory calls and combined cost, followed by
// registers, memory, and Unicorn for rows whose rules match its model.
constexpr std::uint32_t kBase = 0x02180000;
// The Thumb rows start halfway into the 0x1000-byte bank.
constexpr std::uint32_t kThumbStart = kBase + 0x800;
constexpr std::uint32_t kData = 0x02200000;  // main RAM
constexpr std::uint32_t kStack = 0x02280000;
// In ARM, pc reads as slot + 8, so ldr r0, [pc, #8] at 0x760 reads 0x768 + 8 = 0x770.
constexpr std::uint32_t kArmLiteral = kBase + 0x760;    // reads kBase + 0x770, a gap
// (0x790 + 4) & ~3 = 0x794, plus 4 gives 0x798. For the load at 0x792, (0x796) & ~3 = 0x794 as
// well.
constexpr std::uint32_t kThumbLiteral = kBase + 0x790;  // both loads read kBase + 0x798

using Lines = std::vector<std::string>;

// The result is 1 for a sequential access, otherwise 3 for a word and 2 for a byte or halfword. A
// row's mem_cycles is the sum of these results: for example, push {r4, r5, lr} gives 3 + 1 + 1 =
// 5.
std::string mem(std::uint32_t addr, std::uint32_t size, std::uint32_t seq) {
    return call_line("runtime_mem_cycles", {addr, size, seq}, seq ? 1 : (size == 4 ? 3 : 2));
}
// The expected trace event of a store: the constant first argument, then the slot, address, value
// and size.
std::string trace(std::uint32_t s, std::uint32_t a, std::uint32_t v, std::uint32_t size) {
    return call_line("runtime_trace_event", {4, s, a, v, size});
}
// Every store row ends its memory calls with this note.
const std::string kCodeWrite = call_line("runtime_note_code_write", {}, 0);

// Mirrors arm9_cycle_combine: the largest of code, mem, and their sum minus 6. For example, code 2
// with mem 3 has a sum of 5, below 6, so the result is 3.
std::uint32_t combine(std::uint32_t code, std::uint32_t m) {
    const std::uint32_t sum = code + m, over = sum >= 6 ? sum - 6 : 0;
    return std::max({code, m, over});
}

struct Row {
    const char* text;
    std::vector<std::pair<unsigned, std::uint32_t>> regs;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> words;  // memory before
    // Receives the slot address, because each trace line carries it.
    std::function<Lines(std::uint32_t s)> calls;                 // between the base cost and the tick
    std::uint32_t mem_cycles;                                    // summed memory cycles of the slot
    std::vector<std::pair<unsigned, std::uint32_t>> expect;      // registers after
    bool unicorn = true;                                         // false: the rules differ from Unicorn's model
    std::uint32_t flags = 0;                                     // cpsr condition flags before
    std::vector<std::pair<std::uint32_t, std::uint32_t>> memory = {};  // words after
};

// Order fixes the slots: inserting a row moves every later row and lengthens the ARM range. Rows
// marked false check the rule values. A misaligned ldr rotates the aligned word right by 8 times
// the low bits, so 0x11223344 at +1 gives 0x44112233. ldrh at +1 rotates 0xABCD by 8 to
// 0xCD0000AB. ldrsh at +1 sign-extends the byte 0xAB. str and strh at +1 write at the aligned
// address. ldrne with Z set makes only the condition query and costs no memory cycles. In ldmia
// with the base in the list, the loaded value wins. A pop from kStack + 2 reads aligned words and
// writes back kStack + 10.
const std::vector<Row> kArmRows = {
    {"ldr r0, [r1, #4]", {{1, kData}}, {{kData + 4, 0x11223344}}, [](std::uint32_t) { return Lines{mem(kData + 4, 4, 0)}; }, 3,
     {{0, 0x11223344}}},
    {"ldr r0, [r1, #-4]", {{1, kData + 8}}, {{kData + 4, 0x55}}, [](std::uint32_t) { return Lines{mem(kData + 4, 4, 0)}; }, 3,
     {{0, 0x55}}},
    {"ldr r0, [r1], #4", {{1, kData}}, {{kData, 7}}, [](std::uint32_t) { return Lines{mem(kData, 4, 0)}; }, 3,
     {{0, 7}, {1, kData + 4}}},
    {"ldr r0, [r1], #-4", {{1, kData + 4}}, {{kData + 4, 9}}, [](std::uint32_t) { return Lines{mem(kData + 4, 4, 0)}; }, 3,
     {{0, 9}, {1, kData}}},
    {"ldr r0, [r1, r2]", {{1, kData}, {2, 8}}, {{kData + 8, 0xAB}}, [](std::uint32_t) { return Lines{mem(kData + 8, 4, 0)}; }, 3,
     {{0, 0xAB}}},
    {"ldr r0, [r1, r2, lsl #2]", {{1, kData}, {2, 3}}, {{kData + 12, 0xCD}},
     [](std::uint32_t) { return Lines{mem(kData + 12, 4, 0)}; }, 3, {{0, 0xCD}}},
    {"ldr r0, [r1, r2, lsr #1]", {{1, kData}, {2, 32}}, {{kData + 16, 0xEF}},
     [](std::uint32_t) { return Lines{mem(kData + 16, 4, 0)}; }, 3, {{0, 0xEF}}},
    // misaligned word loads rotate the aligned word
    {"ldr r0, [r1, #1]", {{1, kData}}, {{kData, 0x11223344}}, [](std::uint32_t) { return Lines{mem(kData + 1, 4, 0)}; }, 3,
     {{0, 0x44112233}}, false},
    {"ldr r0, [r1, #2]", {{1, kData}}, {{kData, 0x11223344}}, [](std::uint32_t) { return Lines{mem(kData + 2, 4, 0)}; }, 3,
     {{0, 0x33441122}}, false},
    {"ldr r0, [r1, #3]", {{1, kData}}, {{kData, 0x11223344}}, [](std::uint32_t) { return Lines{mem(kData + 3, 4, 0)}; }, 3,
     {{0, 0x22334411}}, false},
    {"ldrb r0, [r1, #3]", {{1, kData}}, {{kData, 0x81223344}}, [](std::uint32_t) { return Lines{mem(kData + 3, 1, 0)}; }, 2,
     {{0, 0x81}}},
    {"ldrb r0, [r1], #-1", {{1, kData + 1}}, {{kData, 0x3344}}, [](std::uint32_t) { return Lines{mem(kData + 1, 1, 0)}; }, 2,
     {{0, 0x33}, {1, kData}}},
    {"ldrsb r0, [r1, #3]", {{1, kData}}, {{kData, 0x81223344}}, [](std::uint32_t) { return Lines{mem(kData + 3, 1, 0)}; }, 2,
     {{0, 0xFFFFFF81}}},
    {"ldrsb r0, [r1, r2]", {{1, kData}, {2, 1}}, {{kData, 0x7F00}}, [](std::uint32_t) { return Lines{mem(kData + 1, 1, 0)}; }, 2,
     {{0, 0x7F}}},
    {"ldrh r0, [r1, #2]", {{1, kData}}, {{kData, 0x8765ABCD}}, [](std::uint32_t) { return Lines{mem(kData + 2, 2, 0)}; }, 2,
     {{0, 0x8765}}},
    {"ldrh r0, [r1, #1]", {{1, kData}}, {{kData, 0x8765ABCD}}, [](std::uint32_t) { return Lines{mem(kData + 1, 2, 0)}; }, 2,
     {{0, 0xCD0000AB}}, false},
    {"ldrh r0, [r1], #2", {{1, kData}}, {{kData, 0x1234}}, [](std::uint32_t) { return Lines{mem(kData, 2, 0)}; }, 2,
     {{0, 0x1234}, {1, kData + 2}}},
    {"ldrsh r0, [r1, #2]", {{1, kData}}, {{kData, 0x8765ABCD}}, [](std::uint32_t) { return Lines{mem(kData + 2, 2, 0)}; }, 2,
     {{0, 0xFFFF8765}}},
    {"ldrsh r0, [r1, #1]", {{1, kData}}, {{kData, 0x8765ABCD}}, [](std::uint32_t) { return Lines{mem(kData + 1, 2, 0)}; }, 2,
     {{0, 0xFFFFFFAB}}, false},
    {"ldrsh r0, [r1, r2]", {{1, kData}, {2, 2}}, {{kData, 0x7FFF0000}}, [](std::uint32_t) { return Lines{mem(kData + 2, 2, 0)}; }, 2,
     {{0, 0x7FFF}}},
    {"str r0, [r1, #4]", {{0, 0xCAFEBABE}, {1, kData}}, {},
     [](std::uint32_t s) { return Lines{mem(kData + 4, 4, 0), trace(s, kData + 4, 0xCAFEBABE, 4), kCodeWrite}; }, 3, {}},
    {"str r0, [r1, #1]", {{0, 0xCAFEBABE}, {1, kData}}, {},
     [](std::uint32_t s) { return Lines{mem(kData + 1, 4, 0), trace(s, kData, 0xCAFEBABE, 4), kCodeWrite}; }, 3, {}, false, 0,
     {{kData, 0xCAFEBABE}}},
    {"str r0, [r1], #-8", {{0, 5}, {1, kData + 8}}, {},
     [](std::uint32_t s) { return Lines{mem(kData + 8, 4, 0), trace(s, kData + 8, 5, 4), kCodeWrite}; }, 3, {{1, kData}}},
    {"str r0, [r1, r2, lsl #3]", {{0, 6}, {1, kData}, {2, 2}}, {},
     [](std::uint32_t s) { return Lines{mem(kData + 16, 4, 0), trace(s, kData + 16, 6, 4), kCodeWrite}; }, 3, {}},
    {"strh r0, [r1, #1]", {{0, 0x12345678}, {1, kData}}, {{kData, 0xFFFFFFFF}},
     [](std::uint32_t s) { return Lines{mem(kData + 1, 2, 0), trace(s, kData, 0x5678, 2), kCodeWrite}; }, 2, {}, false, 0,
     {{kData, 0xFFFF5678}}},
    {"strh r0, [r1, r2]", {{0, 0x12345678}, {1, kData}, {2, 2}}, {},
     [](std::uint32_t s) { return Lines{mem(kData + 2, 2, 0), trace(s, kData + 2, 0x5678, 2), kCodeWrite}; }, 2, {}},
    {"strh r0, [r1], #2", {{0, 0xABCD}, {1, kData}}, {},
     [](std::uint32_t s) { return Lines{mem(kData, 2, 0), trace(s, kData, 0xABCD, 2), kCodeWrite}; }, 2, {{1, kData + 2}}},
    {"strb r0, [r1, #1]", {{0, 0x12345678}, {1, kData}}, {},
     [](std::uint32_t s) { return Lines{mem(kData + 1, 1, 0), trace(s, kData + 1, 0x78, 1), kCodeWrite}; }, 2, {}},
    {"strb r0, [r1], #1", {{0, 0x1FF}, {1, kData}}, {},
     [](std::uint32_t s) { return Lines{mem(kData, 1, 0), trace(s, kData, 0xFF, 1), kCodeWrite}; }, 2, {{1, kData + 1}}},
    // a failing condition makes no memory-cycle query, no trace event, no access
    {"ldrne r0, [r1]", {{0, 3}, {1, kData}}, {{kData, 9}},
     [](std::uint32_t) { return Lines{call_line("arm_cond_passes", {1}, 0)}; }, 0, {{0, 3}}, true, host::kCpsrZ},
    {"streq r0, [r1]", {{0, 3}, {1, kData}}, {},
     [](std::uint32_t s) { return Lines{call_line("arm_cond_passes", {0}, 1), mem(kData, 4, 0), trace(s, kData, 3, 4), kCodeWrite}; },
     3, {}, true, host::kCpsrZ},
    // block transfers
    {"push {r4, r5, lr}", {{4, 4}, {5, 5}, {14, 0xE}, {13, kStack}}, {},
     [](std::uint32_t s) {
         // Stores go lowest register to lowest address: kStack - 12 is non-sequential, and the
         // next two are sequential. Each is followed by its trace and note, giving 3 + 1 + 1 = 5
         // cycles.
         return Lines{mem(kStack - 12, 4, 0), trace(s, kStack - 12, 4, 4),    kCodeWrite, mem(kStack - 8, 4, 1),
                      trace(s, kStack - 8, 5, 4), kCodeWrite, mem(kStack - 4, 4, 1), trace(s, kStack - 4, 0xE, 4), kCodeWrite};
     },
     5, {{13, kStack - 12}}},
    {"stmdb sp!, {r0}", {{0, 0x77}, {13, kStack}}, {},
     [](std::uint32_t s) { return Lines{mem(kStack - 4, 4, 0), trace(s, kStack - 4, 0x77, 4), kCodeWrite}; }, 3, {{13, kStack - 4}}},
    {"pop {r4, r5}", {{13, kStack}}, {{kStack, 0x40}, {kStack + 4, 0x50}},
     [](std::uint32_t) { return Lines{mem(kStack, 4, 0), mem(kStack + 4, 4, 1)}; }, 4, {{4, 0x40}, {5, 0x50}, {13, kStack + 8}}},
    {"ldmia sp!, {r6}", {{13, kStack}}, {{kStack, 0x60}}, [](std::uint32_t) { return Lines{mem(kStack, 4, 0)}; }, 3,
     {{6, 0x60}, {13, kStack + 4}}},
    {"ldmia r1, {r1, r2}", {{1, kData}}, {{kData, 0xA}, {kData + 4, 0xB}},
     [](std::uint32_t) { return Lines{mem(kData, 4, 0), mem(kData + 4, 4, 1)}; }, 4, {{1, 0xA}, {2, 0xB}}},
    {"ldmia r2, {r1, r2}", {{2, kData}}, {{kData, 0xA}, {kData + 4, 0xB}},
     [](std::uint32_t) { return Lines{mem(kData, 4, 0), mem(kData + 4, 4, 1)}; }, 4, {{1, 0xA}, {2, 0xB}}},
    {"ldmib r1, {r2, r3}", {{1, kData}}, {{kData + 4, 0xC}, {kData + 8, 0xD}},
     [](std::uint32_t) { return Lines{mem(kData + 4, 4, 0), mem(kData + 8, 4, 1)}; }, 4, {{2, 0xC}, {3, 0xD}}},
    {"ldmia r1, {r2, r3}", {{1, kData + 2}}, {{kData, 0xE}, {kData + 4, 0xF}},
     [](std::uint32_t) { return Lines{mem(kData, 4, 0), mem(kData + 4, 4, 1)}; }, 4, {{2, 0xE}, {3, 0xF}}, false},
    {"stmia r1, {r2, r3}", {{1, kData}, {2, 2}, {3, 3}}, {},
     [](std::uint32_t s) { return Lines{mem(kData, 4, 0), trace(s, kData, 2, 4), kCodeWrite, mem(kData + 4, 4, 1), trace(s, kData + 4, 3, 4), kCodeWrite}; },
     4, {}},
    {"stmib sp, {r2, r3}", {{13, kStack}, {2, 2}, {3, 3}}, {},
     [](std::uint32_t s) { return Lines{mem(kStack + 4, 4, 0), trace(s, kStack + 4, 2, 4), kCodeWrite, mem(kStack + 8, 4, 1), trace(s, kStack + 8, 3, 4), kCodeWrite}; },
     4, {{13, kStack}}},
    // a misaligned SP: aligned words, writeback keeps the low bits
    {"pop {r4, r5}", {{13, kStack + 2}}, {{kStack, 0x41}, {kStack + 4, 0x51}},
     [](std::uint32_t) { return Lines{mem(kStack, 4, 0), mem(kStack + 4, 4, 1)}; }, 4, {{4, 0x41}, {5, 0x51}, {13, kStack + 10}}, false},
};

// Row i runs at kThumbStart + 2i. The register-offset ldr with r2 = 2 rotates like ARM, giving
// 0x33441122 from 0x11223344. A halfword store keeps only the low 16 bits, so 0x12345 stores
// 0x2345, and a byte store of 0x199 stores 0x99.
const std::vector<Row> kThumbRows = {
    {"ldr r0, [r1, r2]", {{1, kData}, {2, 4}}, {{kData + 4, 0x44}}, [](std::uint32_t) { return Lines{mem(kData + 4, 4, 0)}; }, 3,
     {{0, 0x44}}},
    {"ldr r0, [r1, r2]", {{1, kData}, {2, 2}}, {{kData, 0x11223344}}, [](std::uint32_t) { return Lines{mem(kData + 2, 4, 0)}; }, 3,
     {{0, 0x33441122}}, false},
    {"ldrb r0, [r1, r2]", {{1, kData}, {2, 2}}, {{kData, 0x11223344}}, [](std::uint32_t) { return Lines{mem(kData + 2, 1, 0)}; }, 2,
     {{0, 0x22}}},
    {"ldrh r0, [r1, r2]", {{1, kData}, {2, 2}}, {{kData, 0x11223344}}, [](std::uint32_t) { return Lines{mem(kData + 2, 2, 0)}; }, 2,
     {{0, 0x1122}}},
    {"ldrsh r0, [r1, r2]", {{1, kData}, {2, 0}}, {{kData, 0x8001}}, [](std::uint32_t) { return Lines{mem(kData, 2, 0)}; }, 2,
     {{0, 0xFFFF8001}}},
    {"ldrsb r0, [r1, r2]", {{1, kData}, {2, 0}}, {{kData, 0x80}}, [](std::uint32_t) { return Lines{mem(kData, 1, 0)}; }, 2,
     {{0, 0xFFFFFF80}}},
    {"str r0, [r1, r2]", {{0, 0x99}, {1, kData}, {2, 8}}, {},
     [](std::uint32_t s) { return Lines{mem(kData + 8, 4, 0), trace(s, kData + 8, 0x99, 4), kCodeWrite}; }, 3, {}},
    {"strb r0, [r1, r2]", {{0, 0x199}, {1, kData}, {2, 3}}, {},
     [](std::uint32_t s) { return Lines{mem(kData + 3, 1, 0), trace(s, kData + 3, 0x99, 1), kCodeWrite}; }, 2, {}},
    {"strh r0, [r1, r2]", {{0, 0x12345}, {1, kData}, {2, 4}}, {},
     [](std::uint32_t s) { return Lines{mem(kData + 4, 2, 0), trace(s, kData + 4, 0x2345, 2), kCodeWrite}; }, 2, {}},
    {"ldr r0, [r1, #8]", {{1, kData}}, {{kData + 8, 0x88}}, [](std::uint32_t) { return Lines{mem(kData + 8, 4, 0)}; }, 3,
     {{0, 0x88}}},
    {"ldrb r0, [r1, #5]", {{1, kData}}, {{kData + 4, 0x5500}}, [](std::uint32_t) { return Lines{mem(kData + 5, 1, 0)}; }, 2,
     {{0, 0x55}}},
    {"ldrh r0, [r1, #6]", {{1, kData}}, {{kData + 4, 0x66660000}}, [](std::uint32_t) { return Lines{mem(kData + 6, 2, 0)}; }, 2,
     {{0, 0x6666}}},
    {"str r0, [r1, #4]", {{0, 1}, {1, kData}}, {},
     [](std::uint32_t s) { return Lines{mem(kData + 4, 4, 0), trace(s, kData + 4, 1, 4), kCodeWrite}; }, 3, {}},
    {"strb r0, [r1, #1]", {{0, 2}, {1, kData}}, {},
     [](std::uint32_t s) { return Lines{mem(kData + 1, 1, 0), trace(s, kData + 1, 2, 1), kCodeWrite}; }, 2, {}},
    {"strh r0, [r1, #2]", {{0, 3}, {1, kData}}, {},
     [](std::uint32_t s) { return Lines{mem(kData + 2, 2, 0), trace(s, kData + 2, 3, 2), kCodeWrite}; }, 2, {}},
    {"ldr r0, [sp, #8]", {{13, kStack}}, {{kStack + 8, 0x38}}, [](std::uint32_t) { return Lines{mem(kStack + 8, 4, 0)}; }, 3,
     {{0, 0x38}}},
    {"str r0, [sp, #4]", {{0, 4}, {13, kStack}}, {},
     [](std::uint32_t s) { return Lines{mem(kStack + 4, 4, 0), trace(s, kStack + 4, 4, 4), kCodeWrite}; }, 3, {}},
    {"push {r4, lr}", {{4, 4}, {14, 0xE}, {13, kStack}}, {},
     [](std::uint32_t s) {
         // Two words: 3 for the first plus 1 for the sequential second gives 4.
         return Lines{mem(kStack - 8, 4, 0), trace(s, kStack - 8, 4, 4), kCodeWrite, mem(kStack - 4, 4, 1), trace(s, kStack - 4, 0xE, 4), kCodeWrite};
     },
     4, {{13, kStack - 8}}},
    {"pop {r4}", {{13, kStack}}, {{kStack, 0x40}}, [](std::uint32_t) { return Lines{mem(kStack, 4, 0)}; }, 3,
     {{4, 0x40}, {13, kStack + 4}}},
    {"stmia r1!, {r2, r3}", {{1, kData}, {2, 2}, {3, 3}}, {},
     [](std::uint32_t s) { return Lines{mem(kData, 4, 0), trace(s, kData, 2, 4), kCodeWrite, mem(kData + 4, 4, 1), trace(s, kData + 4, 3, 4), kCodeWrite}; },
     4, {{1, kData + 8}}},
    {"ldmia r1!, {r2, r3}", {{1, kData}}, {{kData, 0x20}, {kData + 4, 0x30}},
     [](std::uint32_t) { return Lines{mem(kData, 4, 0), mem(kData + 4, 4, 1)}; }, 4, {{1, kData + 8}, {2, 0x20}, {3, 0x30}}},
    {"ldmia r1, {r1, r2}", {{1, kData}}, {{kData, 0x10}, {kData + 4, 0x20}},
     [](std::uint32_t) { return Lines{mem(kData, 4, 0), mem(kData + 4, 4, 1)}; }, 4, {{1, 0x10}, {2, 0x20}}},
};

// One instruction per line, so row i becomes instruction i of the function.
std::string join(const std::vector<Row>& rows) {
    std::string text;
    for (const Row& r : rows) text += std::string(r.text) + "\n";
    return text;
}

class Memory : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string thumb = join(kThumbRows);
        // Fills with mov r8, r8 from the end of the Thumb rows to kBase + 0x1000, so the declared
        // 0x800-byte Thumb range is fully occupied.
        for (std::uint32_t a = kThumbStart + 2 * kThumbRows.size(); a < kBase + 0x1000; a += 2) thumb += "mov r8, r8\n";
        // The ARM range is 4 bytes per row plus the final bx lr, and it must end at or before
        // kBase + 0x700, where the pop function starts. That function holds pop {r4, pc} at 0x700,
        // popne at 0x704 and bx lr at 0x708, 12 bytes in all.
        bank_ = new TranslatedBank(kBase,
                                   {{kBase, false, join(kArmRows) + "bx lr\n"},
                                    {kBase + 0x700, false, "pop {r4, pc}\npopne {r4, pc}\nbx lr\n"},
                                    {kBase + 0x780, true, "pop {r0, pc}\n"},
                                    {kArmLiteral, false, "ldr r0, [pc, #8]\nbx lr\n"},
                                    {kThumbLiteral, true, "ldr r0, [pc, #4]\nldr r1, [pc, #4]\nbx lr\n"},
                                    {kThumbStart, true, thumb}},
                                   {{stage::Iset::arm, kBase, static_cast<std::uint32_t>(4 * kArmRows.size() + 4)},
                                    {stage::Iset::arm, kBase + 0x700, 12},
                                    {stage::Iset::thumb, kBase + 0x780, 2},
                                    {stage::Iset::arm, kArmLiteral, 8},
                                    {stage::Iset::thumb, kThumbLiteral, 6},
                                    {stage::Iset::thumb, kThumbStart, 0x800}});
    }
    static void TearDownTestSuite() {
        delete bank_;
        host::unload_modules();
    }

    // sp defaults to kStack before the row's registers are applied, so a row can override it.
    // Memory words are written after place(). cpsr holds exactly the row's flags plus T for Thumb.
    static void start(const Row& row, std::uint32_t s, bool thumb) {
        host::reset();
        bank_->place();
        for (const auto& [addr, value] : row.words) host::write_u32(addr, value);
        g_cpu.r[13] = kStack;
        for (const auto& [r, v] : row.regs) g_cpu.r[r] = v;
        g_cpu.r[15] = s;
        g_cpu.cpsr = row.flags | (thumb ? host::kCpsrThumb : 0);
    }

    void run_row(const Row& row, std::uint32_t s, bool thumb) {
        SCOPED_TRACE(row.text);
        start(row, s, thumb);
        Oracle oracle;
        oracle.copy_engine_state();
        // The scripted yield answer is 0x5A, which enter is expected to return after the first
        // slot, so only this row runs.
        host::script_should_yield(host::answer_on_call(2, 0x5A));
        host::start_recording();
        EXPECT_EQ(host::enter(s, thumb), 0x5A);
        const std::uint32_t next = s + (thumb ? 2 : 4);
        EXPECT_EQ(g_cpu.r[15], next);
        const Lines middle = row.calls(s);
        // A row whose first call is a failing arm_cond_passes ticks only the base cost. Any other
        // row ticks combine(base, mem_cycles): for example, a word load with 3 memory cycles.
        const bool skipped = !middle.empty() && middle[0] == call_line("arm_cond_passes", {1}, 0);
        EXPECT_EQ(host::recorded_lines(),
                  single_slot_calls(s, middle, skipped ? base_cost(s) : combine(base_cost(s), row.mem_cycles)));
        for (const auto& [r, v] : row.expect) EXPECT_EQ(g_cpu.r[r], v) << "r" << r;
        for (const auto& [addr, v] : row.memory) EXPECT_EQ(host::read_u32(addr), v) << std::hex << addr;
        // Rows marked false skip Unicorn, since its model differs for those forms.
        if (row.unicorn) {
            ASSERT_EQ(oracle.run(s, thumb, next), "");
            EXPECT_EQ(compare_with_engine(oracle), "");
        }
    }

    static TranslatedBank* bank_;
};

TranslatedBank* Memory::bank_ = nullptr;

TEST_F(Memory, EveryArmFormCallsAndCostsAsTheRulesSayAndMatchesUnicorn) {
    for (std::size_t i = 0; i < kArmRows.size(); ++i) run_row(kArmRows[i], kBase + 4 * static_cast<std::uint32_t>(i), false);
}

TEST_F(Memory, EveryThumbFormCallsAndCostsAsTheRulesSayAndMatchesUnicorn) {
    for (std::size_t i = 0; i < kThumbRows.size(); ++i)
        run_row(kThumbRows[i], kThumbStart + 2 * static_cast<std::uint32_t>(i), true);
}

TEST_F(Memory, LiteralLoadsAreRealBusReadsAtConstantAddresses) {
    host::reset();
    bank_->place();
    // The pool words are written after place(), so a load returning them is a real bus read at run
    // time, not a value fixed at translation.
    host::write_u32(kBase + 0x770, 0x12345678);  // a value stored into the pool is the value loaded
    host::write_u32(kBase + 0x798, 0x9ABCDEF0);
    g_cpu.r[14] = 0x02000000;
    host::start_recording();
    host::enter(kArmLiteral, false);
    Lines lines = host::recorded_lines();
    EXPECT_EQ(lines[2], mem(kBase + 0x770, 4, 0));
    EXPECT_EQ(g_cpu.r[0], 0x12345678u);

    // Thumb: (slot + 4) with bits 0 and 1 cleared, so the loads at s and s + 2 read one word.
    g_cpu.cpsr = host::kCpsrThumb;
    host::start_recording();
    host::enter(kThumbLiteral, true);
    lines = host::recorded_lines();
    // Both Thumb loads query the same word at 0x798.
    EXPECT_EQ(lines[2], mem(kBase + 0x798, 4, 0));
    EXPECT_EQ(lines[7], mem(kBase + 0x798, 4, 0));
    EXPECT_EQ(g_cpu.r[0], 0x9ABCDEF0u);
    EXPECT_EQ(g_cpu.r[1], 0x9ABCDEF0u);
}

// A POP of PC: loads, writeback, r15 and T, then the return sequence.
TEST_F(Memory, BlockLoadsOfPcSetTheStateAndReturn) {
    // loaded is the word popped into PC. pc and thumb_after are the expected r15 and T bit.
    struct Case {
        std::uint32_t s;
        bool thumb;
        std::uint32_t loaded;
        std::uint32_t pc;
        bool thumb_after;
    } cases[] = {{kBase + 0x700, false, 0x02001235, 0x02001234, true},
                 {kBase + 0x700, false, 0x02001236, 0x02001236, false},
                 {kBase + 0x780, true, 0x02001001, 0x02001000, true},
                 {kBase + 0x780, true, 0x02001000, 0x02001000, false}};
    for (const Case& c : cases) {
        host::reset();
        bank_->place();
        g_cpu.r[13] = kStack;
        host::write_u32(kStack, 0x44);
        host::write_u32(kStack + 4, c.loaded);
        g_cpu.cpsr = c.thumb ? host::kCpsrThumb : 0;
        host::start_recording();
        host::enter(c.s, c.thumb);
        // The refill costs 2 for a Thumb target and 3 for an ARM one. The tick adds it to
        // combine(base, 4), where 4 is 3 + 1 for the two popped words.
        const std::uint32_t refill = (c.loaded & 1) ? 2 : 3;
        const std::uint32_t base = base_cost(c.s);
        const Lines expected = {call_line("runtime_should_yield", {}, 0),
                                call_line("runtime_code_cycles", {c.s}, base),
                                mem(kStack, 4, 0),
                                mem(kStack + 4, 4, 1),
                                call_line("arm9_refill_cycles", {c.loaded}, refill),
                                call_line("runtime_tick", {combine(base, 4) + refill}),
                                call_line("runtime_unwinding", {}, 0),
                                call_line("runtime_call_should_return", {c.pc}, 0),
                                call_line("runtime_live_transfer", {c.s, c.loaded, 8}),
                                call_line("runtime_dispatch_with_exchange", {c.loaded})};
        EXPECT_EQ(host::recorded_lines(), expected) << std::hex << c.loaded;
        EXPECT_EQ(g_cpu.r[15], c.pc);
        EXPECT_EQ((g_cpu.cpsr & host::kCpsrThumb) != 0, c.thumb_after);
        EXPECT_EQ(g_cpu.r[13], kStack + 8);
        // The first popped word lands in r0 for the Thumb pop and in r4 for the ARM pop.
        EXPECT_EQ(g_cpu.r[c.thumb ? 0 : 4], 0x44u);
    }
}

TEST_F(Memory, AFailingConditionalPopOfPcReadsNothing) {
    host::reset();
    bank_->place();
    g_cpu.r[13] = kStack;
    g_cpu.cpsr = host::kCpsrZ;
    // popne at 0x704 with Z set fails its condition. The second yield query answers 1, ending the
    // run after the tick and the unwinding check. sp is left unchanged and nothing is read.
    host::script_should_yield(host::answer_on_call(2, 1));
    host::start_recording();
    host::enter(kBase + 0x704, false);
    const std::uint32_t s = kBase + 0x704;
    EXPECT_EQ(host::recorded_lines(), (Lines{call_line("runtime_should_yield", {}, 0), call_line("runtime_code_cycles", {s}, base_cost(s)),
                                             call_line("arm_cond_passes", {1}, 0), call_line("runtime_tick", {base_cost(s)}),
                                             call_line("runtime_unwinding", {}, 0), call_line("runtime_should_yield", {}, 1)}));
    EXPECT_EQ(g_cpu.r[13], kStack);
}

TEST_F(Memory, TheReturnQuestionEndsTheFunctionWhenTheEngineSaysSo) {
    host::reset();
    bank_->place();
    g_cpu.r[13] = kStack;
    host::write_u32(kStack + 4, 0x02001234);
    host::start_recording();
    // A caller waits for 0x02001234: the return answers 1 and nothing follows.
    g_cpu.r[15] = kBase + 0x700;
    const live_dispatch_entry* entry = host::find_entry(kBase + 0x700, false);
    ASSERT_NE(entry, nullptr);
    // Pushes 0x02001234 as the awaited return, the value the pop loads into PC.
    // runtime_call_should_return then answers 1, and the function ends with kStatusReturn as its
    // last recorded call.
    runtime_call_push_return(0x02001234);
    EXPECT_EQ(entry->fn(), host::kStatusReturn);
    const Lines lines = host::recorded_lines();
    EXPECT_EQ(lines.back(), call_line("runtime_call_should_return", {0x02001234}, 1));
    host::clear_unwinding();
}

} // namespace
} // namespace stage_test
