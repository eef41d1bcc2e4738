// Decoding: the forms that have a lowering come out with their operands folded;
// every other encoding comes out as having no lowering, with its reason.
#include <gtest/gtest.h>

#include "decode.hpp"

namespace stage {
namespace {

struct Accepted {
    Iset iset;
    std::uint32_t raw;
    Kind kind;
    const char* text;
};

// Encodings as arm-none-eabi-as produces them for ARMv5TE.
const Accepted kAccepted[] = {
    {Iset::arm, 0xE2810004, Kind::data, "add r0, r1, #0x4"},
    {Iset::arm, 0xE0902181, Kind::data, "adds r2, r0, r1, lsl #3"},
    {Iset::arm, 0xE1B03152, Kind::data, "movs r3, r2, asr r1"},
    {Iset::arm, 0xE3110802, Kind::data, "tst r1, #0x20000"},
    {Iset::arm, 0x9A000001, Kind::branch, "bls 0000000C"},
    {Iset::arm, 0xE0C11002, Kind::data, "sbc r1, r1, r2"},
    {Iset::arm, 0xE0040293, Kind::multiply, "mul r4, r3, r2"},
    {Iset::arm, 0xE0150394, Kind::multiply, "muls r5, r4, r3"},
    {Iset::arm, 0xE0810392, Kind::multiply, "umull r0, r1, r2, r3"},
    {Iset::arm, 0xE1052384, Kind::multiply, "smlabb r5, r4, r3, r2"},
    {Iset::arm, 0xE16F1F12, Kind::clz, "clz r1, r2"},
    {Iset::arm, 0xE59F6008, Kind::single, "ldr r6, [pc, #0x8] ; =00000010"},
    {Iset::arm, 0xE4910004, Kind::single, "ldr r0, [r1], #0x4"},
    {Iset::arm, 0xE7910102, Kind::single, "ldr r0, [r1, r2, lsl #2]"},
    {Iset::arm, 0xE1D100B2, Kind::single, "ldrh r0, [r1, #0x2]"},
    {Iset::arm, 0xE19100F2, Kind::single, "ldrsh r0, [r1, r2]"},
    {Iset::arm, 0xE92D4010, Kind::block, "push {r4, lr}"},
    {Iset::arm, 0xE8BD8010, Kind::block, "pop {r4, pc}"},
    {Iset::arm, 0xE9910006, Kind::block, "ldmib r1, {r1, r2}"},
    {Iset::arm, 0xEB000000, Kind::call, "bl 00000008"},
    {Iset::arm, 0xFA000000, Kind::call, "blx 00000008"},
    {Iset::arm, 0xE12FFF1E, Kind::exchange, "bx lr"},
    {Iset::arm, 0xE12FFF33, Kind::call, "blx r3"},
    {Iset::arm, 0x908FF101, Kind::computed_branch, "addls pc, pc, r1, lsl #2"},
    {Iset::thumb, 0x0048, Kind::data, "lsls r0, r1, #1"},
    {Iset::thumb, 0x1C04, Kind::data, "adds r4, r0, #0"},
    {Iset::thumb, 0x4248, Kind::data, "negs r0, r1"},
    {Iset::thumb, 0x4350, Kind::multiply, "muls r0, r2"},
    {Iset::thumb, 0x4478, Kind::data, "add r0, pc"},
    {Iset::thumb, 0xB085, Kind::data, "sub sp, #0x14"},
    {Iset::thumb, 0xA901, Kind::data, "add r1, sp, #0x4"},
    {Iset::thumb, 0x4801, Kind::single, "ldr r0, [pc, #0x4] ; =00000008"},
    {Iset::thumb, 0x5E88, Kind::single, "ldsh r0, [r1, r2]"},
    {Iset::thumb, 0xB510, Kind::block, "push {r4, lr}"},
    {Iset::thumb, 0xBD10, Kind::block, "pop {r4, pc}"},
    {Iset::thumb, 0xC906, Kind::block, "ldmia r1, {r1, r2}"},
    {Iset::thumb, 0xD0FE, Kind::branch, "beq 00000000"},
    {Iset::thumb, 0xF000, Kind::call_prefix, "bl/blx prefix lr = pc + 0"},
    {Iset::thumb, 0xF802, Kind::call, "bl suffix lr + 0x4"},
    {Iset::thumb, 0xE802, Kind::call, "blx suffix lr + 0x4"},
    {Iset::thumb, 0x4770, Kind::exchange, "bx lr"},
    {Iset::thumb, 0x4487, Kind::computed_branch, "add pc, r0"},
};

TEST(Decode, LoweredFormsKeepTheirOperands) {
    for (const Accepted& a : kAccepted) {
        const Insn insn = decode(a.iset, 0, a.raw);
        EXPECT_EQ(insn.kind, a.kind) << a.text << ": " << insn.reason;
        EXPECT_EQ(insn.text, a.text);
    }
}

TEST(Decode, FoldsImmediatesCarriesAndTargets) {
    const Insn tst = decode_arm(0, 0xE3110802);  // tst r1, #0x20000: rotated, carry 0
    EXPECT_EQ(tst.op2.imm, 0x20000u);
    EXPECT_EQ(tst.op2.imm_carry, 0);
    const Insn ands = decode_arm(0, 0xE21EC102);  // ands ip, lr, #0x80000000: carry 1
    EXPECT_EQ(ands.op2.imm, 0x80000000u);
    EXPECT_EQ(ands.op2.imm_carry, 1);
    const Insn movs = decode_arm(0, 0xE3B01000);  // movs r1, #0: the current carry
    EXPECT_EQ(movs.op2.imm_carry, -1);

    const Insn b = decode_arm(0x02000100, 0xEAFFFFFE);  // b . : S + 8 - 8
    EXPECT_EQ(b.target, 0x02000100u);
    const Insn blx = decode_arm(0x02000100, 0xFB000000);  // blx with H = 1
    EXPECT_EQ(blx.target, 0x0200010Au);
    EXPECT_EQ(blx.cond, 14);
    const Insn thumb_b = decode_thumb(0x02000102, 0xE7FE);
    EXPECT_EQ(thumb_b.target, 0x02000102u);
    // Thumb PC-relative loads use the word-aligned slot + 4; slots s and s + 2 read one word.
    EXPECT_EQ(decode_thumb(0x02000100, 0x4801).mem.offset, 0x02000108u);
    EXPECT_EQ(decode_thumb(0x02000102, 0x4801).mem.offset, 0x02000108u);
    EXPECT_EQ(decode_thumb(0x02000100, 0xF7FF).prefix_offset, -4096);
    // Thumb NEG is RSBS Rd, Rs, #0; ADDS r4, r0, #0 keeps its immediate 0.
    const Insn neg = decode_thumb(0, 0x4248);
    EXPECT_EQ(neg.op, DpOp::rsb);
    EXPECT_EQ(neg.rn, 1);
    EXPECT_EQ(neg.op2.imm, 0u);
}

struct Rejected {
    Iset iset;
    std::uint32_t raw;
    const char* reason;  // a part of the reason
};

const Rejected kRejected[] = {
    {Iset::arm, 0xE0E11002, "rsc"},                         // rsc r1, r1, r2
    {Iset::arm, 0xE1310002, "teq"},                         // teq r1, r2
    {Iset::arm, 0xE0311002, "eors"},                        // eors r1, r1, r2
    {Iset::arm, 0xE1A01062, "RRX"},                         // rrx r1, r2
    {Iset::arm, 0xE1A01022, "#32"},                         // lsr r1, r2, #32
    {Iset::arm, 0xE1B01162, "ROR under a flag-setting"},    // movs r1, r2, ror #2
    {Iset::arm, 0xE1A0F001, "writes PC"},                   // mov pc, r1
    {Iset::arm, 0xE0321293, "MLAS"},                        // mlas r2, r3, r2, r1
    {Iset::arm, 0xE0A10392, "umlal"},                       // umlal r0, r1, r2, r3
    {Iset::arm, 0xE10F0000, "status register"},             // mrs r0, cpsr
    {Iset::arm, 0xE16103A2, "SMULxy"},                      // smultb r1, r2, r3
    {Iset::arm, 0xE1C100D0, "LDRD"},                        // ldrd r0, [r1]
    {Iset::arm, 0xE5B10004, "pre-indexed"},                 // ldr r0, [r1, #4]!
    {Iset::arm, 0xE4B10004, "LDRT"},                        // ldrt r0, [r1], #4
    {Iset::arm, 0xE7110002, "subtracted"},                  // ldr r0, [r1, -r2]
    {Iset::arm, 0xE7910142, "ASR, ROR"},                    // ldr r0, [r1, r2, asr #2]
    {Iset::arm, 0xE59FF000, "load into PC"},                // ldr pc, [pc]
    {Iset::arm, 0xE5DF0000, "PC as the base"},              // ldrb r0, [pc]
    {Iset::arm, 0xE4900004, "destination"},                 // ldr r0, [r0], #4
    {Iset::arm, 0xE1000091, "SWP"},                         // swp r0, r1, [r0]
    {Iset::arm, 0xE92D8000, "STM with PC"},                 // push {pc}
    {Iset::arm, 0xE8918000, "other than POP"},              // ldm r1, {pc}
    {Iset::arm, 0xE8D10003, "user-bank"},                   // ldm r1, {r0, r1}^
    {Iset::arm, 0xE9110003, "decrementing"},                // ldmdb r1, {r0, r1}
    {Iset::arm, 0xE8A10003, "writeback"},                   // stmia r1!, {r0, r1}
    {Iset::arm, 0xE8810006, "holds its base"},              // stm r1, {r1, r2}
    {Iset::arm, 0x0B000000, "conditional BL"},              // bleq
    {Iset::arm, 0xE12FFF3E, "BLX through SP, LR"},          // blx lr
    {Iset::arm, 0xE12FFF1F, "BX through SP or PC"},         // bx pc
    {Iset::arm, 0xEF000000, "SWI"},                         // swi 0
    {Iset::arm, 0xE156D710, "should-be-zero"},              // cmp r6, r0, lsl r7 with Rd = 13
    {Iset::arm, 0xE3B5A306, "should-be-zero"},              // movs r10, #0x18000000 with Rn = 5
    {Iset::arm, 0xE16A3084, "should-be-zero"},              // smulbb r10, r4, r0 with bits 15-12 = 3
    {Iset::arm, 0xE0041293, "should-be-zero"},              // mul r4, r3, r2 with Rn = 1
    {Iset::arm, 0xEE010F10, "coprocessor"},                 // mcr
    {Iset::thumb, 0x42C8, "CMN"},                           // cmn r0, r1
    {Iset::thumb, 0x4548, "CMP of high"},                   // cmp r0, r9
    {Iset::thumb, 0x46C7, "MOV to PC"},                     // mov pc, r8
    {Iset::thumb, 0xA001, "ADD Rd, PC"},                    // add r0, pc, #4
    {Iset::thumb, 0x0808, "#32"},                           // lsrs r0, r1, #32
    {Iset::thumb, 0xC103, "holds its base"},                // stmia r1!, {r0, r1}
    {Iset::thumb, 0xDF00, "SWI"},                           // swi 0
    {Iset::thumb, 0xBE00, "BKPT"},                          // bkpt 0
    {Iset::thumb, 0xE801, "bit 0"},                         // blx suffix with an odd offset
    {Iset::thumb, 0x47F0, "BLX through SP, LR"},            // blx lr
    {Iset::thumb, 0xBC00, "empty register list"},           // pop {}
};

TEST(Decode, EveryOtherFormHasNoLoweringAndSaysWhy) {
    for (const Rejected& r : kRejected) {
        const Insn insn = decode(r.iset, 0, r.raw);
        EXPECT_EQ(insn.kind, Kind::none) << std::hex << r.raw << " " << insn.text;
        EXPECT_NE(insn.reason.find(r.reason), std::string::npos) << std::hex << r.raw << ": " << insn.reason;
        EXPECT_FALSE(insn.text.empty());
    }
}

TEST(Decode, UnconditionalTransfersEndRanges) {
    EXPECT_TRUE(is_unconditional_transfer(decode_arm(0, 0xEAFFFFFE)));   // b
    EXPECT_FALSE(is_unconditional_transfer(decode_arm(0, 0x1AFFFFFE)));  // bne
    EXPECT_TRUE(is_unconditional_transfer(decode_arm(0, 0xE12FFF1E)));   // bx lr
    EXPECT_FALSE(is_unconditional_transfer(decode_arm(0, 0x012FFF1E)));  // bxeq lr
    EXPECT_TRUE(is_unconditional_transfer(decode_arm(0, 0xE8BD8010)));   // pop {r4, pc}
    EXPECT_FALSE(is_unconditional_transfer(decode_arm(0, 0xE8BD0010)));  // pop {r4}
    EXPECT_FALSE(is_unconditional_transfer(decode_arm(0, 0xEB000000)));  // bl: the call comes back
    EXPECT_TRUE(is_unconditional_transfer(decode_thumb(0, 0x4487)));     // add pc, r0
    EXPECT_TRUE(is_unconditional_transfer(decode_thumb(0, 0xBD10)));     // pop {r4, pc}
    EXPECT_FALSE(is_unconditional_transfer(decode_thumb(0, 0xF000)));    // BL prefix
}

} // namespace
} // namespace stage
