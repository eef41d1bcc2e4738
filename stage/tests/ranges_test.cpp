// Function ranges: the checks of explicit ranges and the choice from entry points.
#include <gtest/gtest.h>

#include "bank_words.hpp"

namespace stage {
namespace {

// Two ARM functions with a literal pool between them, a Thumb function, and an ARM
// function that runs into the bank's end.
Bank sample_bank() {
    // Builds the bank most tests share: a 12-byte ARM function at 0x100 whose load reads the pool
    // word at 0x10C right after it, an 8-byte ARM function at 0x110, a 6-byte Thumb function at
    // 0x200, and two adds at 0xFF8 with no return, so a range from 0xFF8 can only stop at the
    // bank's end at kBase + 0x1000.
    Bank bank = filler_bank();
    put_arm(bank, kBase + 0x100, {arm_ldr_literal(1, kBase + 0x100, kBase + 0x10C), kArmAddR0, kArmBxLr});
    put_arm(bank, kBase + 0x10C, {0x12345678});  // literal pool
    put_arm(bank, kBase + 0x110, {kArmAddR0, kArmBxLr});
    put_thumb(bank, kBase + 0x200, {kThumbAddR0, kThumbAddR0, kThumbBxLr});
    put_arm(bank, kBase + 0xFF8, {kArmAddR0, kArmAddR0});
    return bank;
}

TEST(CheckRanges, AcceptsRangesThatEndOnATransferOrTheBankEnd) {
    // The ranges are passed out of address order, so the checks below show that check_ranges sorts
    // them before numbering.
    const auto functions = check_ranges(sample_bank(), {{Iset::arm, kBase + 0xFF8, 8},
                                                        {Iset::thumb, kBase + 0x200, 6},
                                                        {Iset::arm, kBase + 0x100, 12},
                                                        {Iset::arm, kBase + 0x110, 8}});
    ASSERT_EQ(functions.size(), 4u);
    // Ascending, numbered in address order, decoded slot by slot.
    EXPECT_EQ(functions[0].start, kBase + 0x100);
    EXPECT_EQ(functions[3].start, kBase + 0xFF8);
    for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(functions[i].number, i);
    // Index 2 is the Thumb function at 0x200, because it sorts after 0x100 and 0x110; its 6 bytes
    // split into three halfword slots.
    EXPECT_EQ(functions[2].slots.size(), 3u);
    EXPECT_EQ(functions[2].iset, Iset::thumb);
}

TEST(CheckRanges, ThumbPrefixOnTheBanksLastHalfwordMayEndARange) {
    Bank bank = filler_bank();
    // 0xF000 is the first half of a Thumb BL pair. Here it sits in the last halfword, so its
    // second half would fall outside the bank, yet the 4-byte range is still accepted.
    put_thumb(bank, kBase + 0xFFC, {kThumbAddR0, 0xF000});
    EXPECT_EQ(check_ranges(bank, {{Iset::thumb, kBase + 0xFFC, 4}}).size(), 1u);
}

// One rejected input: the ranges to check, the address the RangeError must carry, and a piece of
// text its message must contain.
struct BadRanges {
    std::vector<FunctionRange> ranges;
    std::uint32_t addr;
    const char* reason;
};

TEST(CheckRanges, BadRangesNameTheAddressAndTheReason) {
    Bank bank = sample_bank();
    // The MRS at 0x304 has no lowering, so a range over it is rejected at that slot rather than at
    // the range's start.
    put_arm(bank, kBase + 0x300, {kArmAddR0, kArmMrs, kArmBxLr});
    // This load reads 0x404, the bx lr of its own range, so code and data would share a word.
    put_arm(bank, kBase + 0x400, {arm_ldr_literal(2, kBase + 0x400, kBase + 0x404), kArmBxLr});
    put_arm(bank, kBase + 0x10C, {0x12800001});  // the literal word decodes as addne r0, r0, #1
    const BadRanges cases[] = {
        {{{Iset::arm, kBase + 0x102, 12}}, kBase + 0x102, "aligned to 4"},
        {{{Iset::thumb, kBase + 0x201, 6}}, kBase + 0x201, "aligned to 2"},
        {{{Iset::arm, kBase - 4, 8}}, kBase - 4, "outside the bank"},
        {{{Iset::arm, kBase + 0xFF8, 12}}, kBase + 0xFF8, "runs past the bank's end"},
        {{{Iset::arm, kBase + 0x100, 10}}, kBase + 0x100, "not a multiple of 4"},
        {{{Iset::arm, kBase + 0x100, 0}}, kBase + 0x100, "empty"},
        {{{Iset::arm, kBase + 0x100, 12}, {Iset::arm, kBase + 0x108, 12}}, kBase + 0x108, "overlaps the range at 0216B100"},
        {{{Iset::arm, kBase + 0x100, 8}}, kBase + 0x104, "neither an unconditional transfer"},
        {{{Iset::arm, kBase + 0x300, 12}}, kBase + 0x304, ".word 0xE10F0000: status register"},
        {{{Iset::arm, kBase + 0x400, 8}}, kBase + 0x400, "reads the word at 0216B404 inside the range at 0216B400"},
        {{{Iset::arm, kBase + 0x100, 12}, {Iset::arm, kBase + 0x10C, 12}}, kBase + 0x100, "reads the word at 0216B10C"},
        {{}, kBase, "no function ranges"},
    };
    // Each case must throw. Finishing normally counts as a failure, and a throw must report both
    // the expected address and the expected message text.
    for (const BadRanges& c : cases) {
        try {
            check_ranges(bank, c.ranges);
            ADD_FAILURE() << "accepted: " << c.reason;
        } catch (const RangeError& e) {
            EXPECT_EQ(e.addr, c.addr) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

// The conditional branch and the BL target addresses inside the bank, so each target becomes a
// function. The final b leaves the bank, so it ends the function at 12 bytes without adding one.
TEST(ChooseRanges, FollowsBranchesAndCallsInsideTheBank) {
    Bank bank = filler_bank();
    // 100: bne 120; bl 140; b 0x02000000 (outside); 120: add; bx lr; 140: add; bx lr
    put_arm(bank, kBase + 0x100, {arm_b(1, kBase + 0x100, kBase + 0x120), arm_bl(kBase + 0x104, kBase + 0x140),
                                  arm_b(14, kBase + 0x108, 0x02000000)});
    put_arm(bank, kBase + 0x120, {kArmAddR0, kArmBxLr});
    put_arm(bank, kBase + 0x140, {kArmAddR0, kArmBxLr});
    const RangeChoice choice = choose_ranges(bank, {{Iset::arm, kBase + 0x100}});
    ASSERT_EQ(choice.functions.size(), 3u);
    EXPECT_EQ(choice.functions[0].start, kBase + 0x100);
    EXPECT_EQ(choice.functions[0].length, 12u);
    EXPECT_EQ(choice.functions[1].start, kBase + 0x120);
    EXPECT_EQ(choice.functions[2].start, kBase + 0x140);
    EXPECT_TRUE(choice.left_out.empty());
}

// Reading pc gives the instruction's address plus 8, so addls jumps to 0x10C + 4*r1, which is
// 0x10C, 0x110 or 0x114 for r1 = 0..2. For r1 > 2 it falls through to b 140. The cmp bounds the
// table to three entries, so the word at 0x118 is never treated as code.
TEST(ChooseRanges, FollowsTheBranchTableOfAnArmComputedBranch) {
    Bank bank = filler_bank();
    // 100: cmp r1, #2; addls pc, pc, r1, lsl #2; b 140 (default); b 120; b 128; b 130; then data
    put_arm(bank, kBase + 0x100, {0xE3510002, 0x908FF101, arm_b(14, kBase + 0x108, kBase + 0x140),
                                  arm_b(14, kBase + 0x10C, kBase + 0x120), arm_b(14, kBase + 0x110, kBase + 0x128),
                                  arm_b(14, kBase + 0x114, kBase + 0x130), 0x12345678});
    // Each branch target gets a two-instruction body that ends in a return.
    for (std::uint32_t c : {0x120u, 0x128u, 0x130u, 0x140u}) put_arm(bank, kBase + c, {kArmAddR0, kArmBxLr});
    const RangeChoice choice = choose_ranges(bank, {{Iset::arm, kBase + 0x100}});
    std::vector<std::uint32_t> starts;
    for (const Function& f : choice.functions) starts.push_back(f.start - kBase);
    EXPECT_EQ(starts, (std::vector<std::uint32_t>{0x100, 0x10C, 0x110, 0x114, 0x120, 0x128, 0x130, 0x140}));
    EXPECT_TRUE(choice.left_out.empty());
}

// The entry at 0x114 lies inside the range found from 0x110, so it adds no function of its own.
TEST(ChooseRanges, EntriesInsideOneRangeGiveOneFunction) {
    const RangeChoice choice = choose_ranges(sample_bank(), {{Iset::arm, kBase + 0x114}, {Iset::arm, kBase + 0x110}});
    ASSERT_EQ(choice.functions.size(), 1u);
    EXPECT_EQ(choice.functions[0].start, kBase + 0x110);
    EXPECT_EQ(choice.functions[0].length, 8u);
}

// end() is start plus length: 0xFF8 + 8 reaches exactly kBase + 0x1000.
TEST(ChooseRanges, EndsAtTheBanksLastSlot) {
    const RangeChoice choice = choose_ranges(sample_bank(), {{Iset::arm, kBase + 0xFF8}});
    ASSERT_EQ(choice.functions.size(), 1u);
    EXPECT_EQ(choice.functions[0].end(), kBase + 0x1000);
}

// A range with no lowering is dropped, not thrown. Its reason starts with the failing slot's
// address, and the other entry is still kept.
TEST(ChooseRanges, LeavesOutRangesWithoutALoweringAndSaysWhy) {
    Bank bank = sample_bank();
    put_arm(bank, kBase + 0x300, {kArmAddR0, kArmMrs, kArmBxLr});
    const RangeChoice choice = choose_ranges(bank, {{Iset::arm, kBase + 0x300}, {Iset::thumb, kBase + 0x200}});
    ASSERT_EQ(choice.functions.size(), 1u);
    EXPECT_EQ(choice.functions[0].iset, Iset::thumb);
    ASSERT_EQ(choice.left_out.size(), 1u);
    EXPECT_EQ(choice.left_out[0].start, kBase + 0x300);
    EXPECT_NE(choice.left_out[0].reason.find("0216B304: .word 0xE10F0000: status register"), std::string::npos) << choice.left_out[0].reason;
}

TEST(ChooseRanges, KeepsLiteralWordsOutOfEveryRange) {
    Bank bank = sample_bank();
    // An entry at the literal pool would run through it (0x12345678 decodes as a
    // conditional instruction); the load at 100 reads that word, so that range goes.
    put_arm(bank, kBase + 0x10C, {0x12800001});  // addne r0, r0, #1 as data
    // Here the range that holds the loaded word is dropped. check_ranges instead raises the error
    // at the load's own range.
    const RangeChoice choice = choose_ranges(bank, {{Iset::arm, kBase + 0x100}, {Iset::arm, kBase + 0x10C}});
    ASSERT_EQ(choice.functions.size(), 1u);
    EXPECT_EQ(choice.functions[0].start, kBase + 0x100);
    ASSERT_EQ(choice.left_out.size(), 1u);
    EXPECT_EQ(choice.left_out[0].start, kBase + 0x10C);
    EXPECT_NE(choice.left_out[0].reason.find("holds the word at 0216B10C"), std::string::npos) << choice.left_out[0].reason;
}

TEST(ChooseRanges, ArmAndThumbCodeOverTheSameBytesAreBothLeftOut) {
    Bank bank = sample_bank();
    // The ARM range 0x110..0x118 and the Thumb entry at 0x114 cover the same bytes.
    const RangeChoice choice =
        choose_ranges(bank, {{Iset::arm, kBase + 0x110}, {Iset::thumb, kBase + 0x114}, {Iset::thumb, kBase + 0x200}});
    ASSERT_EQ(choice.functions.size(), 1u);
    EXPECT_EQ(choice.functions[0].start, kBase + 0x200);
    bool arm_out = false, thumb_out = false;
    // left_out is searched with flags rather than by index, so the order of the entries in it does
    // not matter.
    for (const LeftOut& l : choice.left_out) {
        arm_out |= l.iset == Iset::arm && l.start == kBase + 0x110 && l.reason == "overlaps Thumb code at 0216B114";
        thumb_out |= l.iset == Iset::thumb && l.start == kBase + 0x114 && l.reason == "overlaps ARM code at 0216B110";
    }
    EXPECT_TRUE(arm_out && thumb_out);
}

// Each entry address is checked on its own, and the thrown error carries that address.
TEST(ChooseRanges, BadEntryPointsAreErrors) {
    const Bank bank = sample_bank();
    struct Case {
        EntryPoint entry;
        const char* reason;
    } cases[] = {{{Iset::arm, kBase + 0x1000}, "outside the bank"},
                 {{Iset::arm, kBase + 0x102}, "aligned to 4"},
                 {{Iset::arm, kBase + 0x800}, "no range could be kept: 0216B800: "}};
    for (const Case& c : cases) {
        try {
            choose_ranges(bank, {c.entry});
            ADD_FAILURE() << c.reason;
        } catch (const RangeError& e) {
            EXPECT_EQ(e.addr, c.entry.addr);
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

} // namespace
} // namespace stage
