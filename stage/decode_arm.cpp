// ARM (32-bit) decoding. Only the forms that have a lowering come back with a kind;
// every other encoding is reported with the reason it is left untranslated.
#include "decode.hpp"
#include "text.hpp"

namespace stage {
namespace {

using detail::bit;
using detail::bits;
using detail::cond_suffix;
using detail::dp_mnemonic;
using detail::no_lowering;
using detail::operand2_text;

// A shift by 32 is undefined in C++, so a rotation by 0 returns v instead of computing v << 32.
std::uint32_t ror32(std::uint32_t v, unsigned n) { return n == 0 ? v : (v >> n) | (v << (32 - n)); }

// These are the operations whose carry comes from the shifter rather than the adder; the ROR check
// below uses this.
bool is_logic(DpOp op) {
    switch (op) {
    case DpOp::and_: case DpOp::eor: case DpOp::tst: case DpOp::teq:
    case DpOp::orr: case DpOp::mov: case DpOp::bic: case DpOp::mvn:
        return true;
    default:
        return false;
    }
}

// Assemblers never set the fields that the architecture asks to be zero.
const char kShouldBeZero[] = "an encoding with should-be-zero fields set is unpredictable";

bool is_compare(DpOp op) { return op == DpOp::tst || op == DpOp::teq || op == DpOp::cmp || op == DpOp::cmn; }

// Which S forms of ARM data processing have a lowering (the compares always set flags).
bool arm_s_form_lowered(DpOp op) {
    switch (op) {
    case DpOp::and_: case DpOp::sub: case DpOp::rsb: case DpOp::add:
    case DpOp::orr: case DpOp::mov: case DpOp::tst: case DpOp::cmp:
        return true;
    default:
        return false;
    }
}

Insn decode_data_processing(Insn insn) {
    const std::uint32_t w = insn.raw;
    // Bits 24..21 hold the opcode in DpOp order and bit 20 is S. Bit 25 chooses an immediate or a
    // register second operand.
    insn.op = static_cast<DpOp>(bits(w, 24, 21));
    insn.set_flags = bit(w, 20);
    insn.rn = bits(w, 19, 16);
    insn.rd = bits(w, 15, 12);
    Operand2& op2 = insn.op2;
    if (bit(w, 25)) {
        // The 4-bit rotate field counts in steps of two: 0xFF with field 4 rotates right by 8 to
        // 0xFF000000.
        const unsigned rot = bits(w, 11, 8) * 2;
        op2.kind = Operand2::Kind::imm;
        op2.imm = ror32(bits(w, 7, 0), rot);
        // imm_carry is -1 when the rotation is 0, which leaves the carry as it was. Otherwise it
        // is bit 31 of the rotated value, 1 for 0xFF000000.
        op2.imm_carry = rot == 0 ? -1 : static_cast<std::int8_t>(op2.imm >> 31);
    } else {
        op2.rm = bits(w, 3, 0);
        op2.shift = static_cast<Shift>(bits(w, 6, 5));
        if (bit(w, 4)) {
            op2.kind = Operand2::Kind::reg_reg_shift;
            op2.rs = bits(w, 11, 8);
        } else {
            op2.kind = Operand2::Kind::reg_imm_shift;
            // Bits 11..7 give 0..31. An amount of 0 with LSR, ASR or ROR encodes a special case
            // that is refused below.
            op2.amount = bits(w, 11, 7);
        }
    }

    // The text is built before any check, so a refused form still disassembles. Compares show no s
    // since they always set flags, and MOV and MVN omit Rn.
    const char* m = dp_mnemonic(insn.op);
    const char* s = insn.set_flags && !is_compare(insn.op) ? "s" : "";
    const std::string c = cond_suffix(insn.cond);
    if (is_compare(insn.op))
        insn.text = strf("%s%s %s, %s", m, c.c_str(), reg_name(insn.rn), operand2_text(op2).c_str());
    else if (insn.op == DpOp::mov || insn.op == DpOp::mvn)
        insn.text = strf("%s%s%s %s, %s", m, s, c.c_str(), reg_name(insn.rd), operand2_text(op2).c_str());
    else
        insn.text = strf("%s%s%s %s, %s, %s", m, s, c.c_str(), reg_name(insn.rd), reg_name(insn.rn),
                         operand2_text(op2).c_str());

    // Compares must encode Rd as 0, and MOV and MVN must encode Rn as 0.
    if ((is_compare(insn.op) && insn.rd != 0) || ((insn.op == DpOp::mov || insn.op == DpOp::mvn) && insn.rn != 0))
        return no_lowering(insn, kShouldBeZero);
    if (insn.op == DpOp::rsc || insn.op == DpOp::teq || insn.op == DpOp::cmn)
        return no_lowering(insn, strf("%s has no lowering", dp_mnemonic(insn.op)));
    if (insn.set_flags && !arm_s_form_lowered(insn.op))
        return no_lowering(insn, strf("the flag-setting %ss has no lowering", m));
    // Amount 0 with ROR encodes RRX, and with LSR or ASR a shift by 32.
    if (op2.kind == Operand2::Kind::reg_imm_shift && op2.amount == 0 && op2.shift != Shift::lsl)
        return no_lowering(insn, op2.shift == Shift::ror ? "RRX has no lowering" : "a shift by #32 has no lowering");
    // Only flag-setting logic operations take the shifter's carry, so ROR passes under arithmetic
    // operations or without S.
    if (op2.kind == Operand2::Kind::reg_imm_shift && op2.shift == Shift::ror && insn.set_flags && is_logic(insn.op))
        return no_lowering(insn, "ROR under a flag-setting logic operation has no lowering");
    if (op2.kind == Operand2::Kind::reg_reg_shift &&
        (insn.rd == 15 || insn.rn == 15 || op2.rm == 15 || op2.rs == 15))
        return no_lowering(insn, "PC in a register-shifted operation is unpredictable");
    if (insn.rd == 15 && !is_compare(insn.op)) {
        // The one data-processing write to PC: the jump-table ADD pc, pc, Rm, LSL #2.
        if (insn.op == DpOp::add && !insn.set_flags && insn.rn == 15 && op2.kind == Operand2::Kind::reg_imm_shift &&
            op2.shift == Shift::lsl && op2.amount == 2 && op2.rm != 15) {
            // The computed branch keeps its index register in rm; Rm may not be PC here.
            insn.kind = Kind::computed_branch;
            insn.rm = op2.rm;
            return insn;
        }
        return no_lowering(insn, "data processing that writes PC has no lowering");
    }
    // Everything left is plain data processing, including writes to SP and PC as Rn or as Rm with
    // an immediate shift.
    insn.kind = Kind::data;
    return insn;
}

Insn decode_multiply(Insn insn) {
    const std::uint32_t w = insn.raw;
    // Bits 23..21 select the form, in the order of kNames; 2 and 3 are undefined.
    const unsigned op = bits(w, 23, 21);
    const bool s = bit(w, 20);
    static const char* const kNames[8] = {"mul", "mla", "", "", "umull", "umlal", "smull", "smlal"};
    insn.rm = bits(w, 3, 0);
    insn.rs = bits(w, 11, 8);
    const std::string c = cond_suffix(insn.cond);
    // Long multiplies put RdLo in bits 15..12 and RdHi in bits 19..16. Of them, only UMULL and
    // SMULL without S are lowered.
    if (op >= 4) {
        insn.rd = bits(w, 15, 12);  // RdLo
        insn.rd_hi = bits(w, 19, 16);
        insn.text = strf("%s%s%s %s, %s, %s, %s", kNames[op], s ? "s" : "", c.c_str(), reg_name(insn.rd),
                         reg_name(insn.rd_hi), reg_name(insn.rm), reg_name(insn.rs));
        if (op == 5 || op == 7) return no_lowering(insn, strf("%s has no lowering", kNames[op]));
        if (s) return no_lowering(insn, "a long multiply with S has no lowering");
        if (insn.rd == 15 || insn.rd_hi == 15 || insn.rm == 15 || insn.rs == 15)
            return no_lowering(insn, "PC in a multiply is unpredictable");
        if (insn.rd == insn.rd_hi) return no_lowering(insn, "RdLo equal to RdHi is unpredictable");
        insn.kind = Kind::multiply;
        insn.mul = op == 4 ? MulOp::umull : MulOp::smull;
        return insn;
    }
    if (op > 1) return no_lowering(insn, "undefined multiply encoding");
    // The short forms put Rd in bits 19..16 and the accumulator Rn in bits 15..12, the reverse of
    // where data processing keeps them.
    insn.rd = bits(w, 19, 16);
    insn.rn = bits(w, 15, 12);
    if (op == 0)
        insn.text = strf("mul%s%s %s, %s, %s", s ? "s" : "", c.c_str(), reg_name(insn.rd), reg_name(insn.rm),
                         reg_name(insn.rs));
    else
        insn.text = strf("mla%s%s %s, %s, %s, %s", s ? "s" : "", c.c_str(), reg_name(insn.rd), reg_name(insn.rm),
                         reg_name(insn.rs), reg_name(insn.rn));
    if (op == 1 && s) return no_lowering(insn, "MLAS has no lowering");
    if (op == 0 && insn.rn != 0) return no_lowering(insn, kShouldBeZero);
    if (insn.rd == 15 || insn.rm == 15 || insn.rs == 15 || (op == 1 && insn.rn == 15))
        return no_lowering(insn, "PC in a multiply is unpredictable");
    insn.kind = Kind::multiply;
    // S survives only for MUL, as muls, because MLA with S was refused above.
    insn.mul = op == 1 ? MulOp::mla : (s ? MulOp::muls : MulOp::mul);
    return insn;
}

// BX, BLX register, CLZ and the signed halfword multiplies; the rest of this space
// (status register moves, saturating arithmetic, breakpoints) has no lowering.
Insn decode_misc(Insn insn) {
    const std::uint32_t w = insn.raw;
    const std::string c = cond_suffix(insn.cond);
    insn.rm = bits(w, 3, 0);
    // Each form is matched with its condition field masked off, so a conditional BX decodes too; a
    // conditional BLX is refused afterwards.
    if ((w & 0x0FFFFFF0u) == 0x012FFF10u) {
        insn.text = strf("bx%s %s", c.c_str(), reg_name(insn.rm));
        // SP and PC targets are refused; any other register, LR included, gives a lowered
        // exchange.
        if (insn.rm == 13 || insn.rm == 15) return no_lowering(insn, "BX through SP or PC has no lowering");
        insn.kind = Kind::exchange;
        return insn;
    }
    if ((w & 0x0FFFFFF0u) == 0x012FFF30u) {
        insn.text = strf("blx%s %s", c.c_str(), reg_name(insn.rm));
        if (insn.cond != 14) return no_lowering(insn, "a conditional BLX has no lowering");
        // Rm of 13, 14 or 15 is refused.
        if (insn.rm >= 13) return no_lowering(insn, "BLX through SP, LR or PC has no lowering");
        insn.kind = Kind::call;
        insn.call = CallForm::blx_reg;
        return insn;
    }
    // The mask leaves Rd (bits 15..12) and Rm free, so CLZ matches any register pair.
    if ((w & 0x0FFF0FF0u) == 0x016F0F10u) {
        insn.rd = bits(w, 15, 12);
        insn.text = strf("clz%s %s, %s", c.c_str(), reg_name(insn.rd), reg_name(insn.rm));
        if (insn.rd == 15 || insn.rm == 15) return no_lowering(insn, "PC in CLZ is unpredictable");
        insn.kind = Kind::clz;
        return insn;
    }
    const unsigned op = bits(w, 24, 21);
    // Bit 7 set and bit 4 clear with op 8 or 11 select the signed halfword multiplies, and op 8
    // accumulates. Ops 9 and 10 fall through to the final rejection.
    if (bit(w, 7) && !bit(w, 4) && (op == 8 || op == 11)) {
        const bool accumulate = op == 8;
        insn.rd = bits(w, 19, 16);
        insn.rn = bits(w, 15, 12);
        insn.rs = bits(w, 11, 8);
        const char* xy[4] = {"bb", "tb", "bt", "tt"};
        // Bits 6..5 pick the halves shown in the mnemonic; only 0, printed bb, is lowered.
        const char* halves = xy[bits(w, 6, 5)];
        if (accumulate)
            insn.text = strf("smla%s%s %s, %s, %s, %s", halves, c.c_str(), reg_name(insn.rd), reg_name(insn.rm),
                             reg_name(insn.rs), reg_name(insn.rn));
        else
            insn.text = strf("smul%s%s %s, %s, %s", halves, c.c_str(), reg_name(insn.rd), reg_name(insn.rm),
                             reg_name(insn.rs));
        if (bits(w, 6, 5) != 0) return no_lowering(insn, strf("%s has no lowering", accumulate ? "SMLAxy other than BB" : "SMULxy other than BB"));
        if (!accumulate && insn.rn != 0) return no_lowering(insn, kShouldBeZero);
        if (insn.rd == 15 || insn.rm == 15 || insn.rs == 15 || (accumulate && insn.rn == 15))
            return no_lowering(insn, "PC in a multiply is unpredictable");
        insn.kind = Kind::multiply;
        insn.mul = accumulate ? MulOp::smlabb : MulOp::smulbb;
        return insn;
    }
    return no_lowering(insn, "status register, saturating and other miscellaneous instructions have no lowering");
}

// LDRH, STRH, LDRSB, LDRSH (and the LDRD/STRD encodings, which have no lowering).
Insn decode_halfword_transfer(Insn insn) {
    const std::uint32_t w = insn.raw;
    const bool pre = bit(w, 24), up = bit(w, 23), imm = bit(w, 22), wb = bit(w, 21), load = bit(w, 20);
    const unsigned sh = bits(w, 6, 5);
    insn.rd = bits(w, 15, 12);
    MemAccess& m = insn.mem;
    m.rn = bits(w, 19, 16);
    m.rm = bits(w, 3, 0);
    m.load = load;
    // sh 1 is an unsigned halfword, 2 a signed byte and 3 a signed halfword. Under a store, 2 and
    // 3 are LDRD and STRD.
    m.sign = sh >= 2;
    m.size = sh == 2 ? 1 : 2;
    m.subtract = !up;
    const std::string c = cond_suffix(insn.cond);
    static const char* const kLoad[4] = {"", "ldrh", "ldrsb", "ldrsh"};
    static const char* const kStore[4] = {"", "strh", "ldrd", "strd"};
    const char* name = load ? kLoad[sh] : kStore[sh];
    std::string off = imm ? strf("#%s0x%X", up ? "" : "-", bits(w, 11, 8) << 4 | bits(w, 3, 0))
                          : strf("%s%s", up ? "" : "-", reg_name(m.rm));
    if (pre)
        insn.text = strf("%s%s %s, [%s, %s]%s", name, c.c_str(), reg_name(insn.rd), reg_name(m.rn), off.c_str(),
                         wb ? "!" : "");
    else
        insn.text = strf("%s%s %s, [%s], %s", name, c.c_str(), reg_name(insn.rd), reg_name(m.rn), off.c_str());

    if (!load && sh >= 2) return no_lowering(insn, "LDRD and STRD have no lowering");
    if (pre && wb) return no_lowering(insn, "pre-indexed transfers with writeback have no lowering");
    // Post-indexing always writes back, so W set with P clear is not a valid form.
    if (!pre && wb) return no_lowering(insn, "unpredictable halfword transfer encoding");
    if (m.rn == 15) return no_lowering(insn, "PC as the base of a halfword or signed transfer has no lowering");
    if (insn.rd == 15) return no_lowering(insn, "a halfword or byte transfer of PC has no lowering");
    if (imm) {
        // The high nibble comes from bits 11..8 and the low one from bits 3..0: 0x1 and 0x4 give
        // offset 0x14.
        m.offset = bits(w, 11, 8) << 4 | bits(w, 3, 0);
        m.addressing = pre ? Addressing::offset_imm : Addressing::post_imm;
    } else {
        // Register offsets are lowered only when pre-indexed, added and free of writeback, with
        // bits 11..8 zero.
        if (!pre) return no_lowering(insn, "post-indexed register offsets have no lowering");
        if (!up) return no_lowering(insn, "subtracted register offsets have no lowering");
        if (m.rm == 15) return no_lowering(insn, "PC as index register has no lowering");
        if (bits(w, 11, 8) != 0) return no_lowering(insn, kShouldBeZero);
        m.addressing = Addressing::offset_reg;
    }
    // A post-indexed form writes its base, so a base equal to the destination would get both the
    // loaded value and the new address.
    if (!pre && m.rn == insn.rd) return no_lowering(insn, "a writeback form whose base is its destination has no lowering");
    insn.kind = Kind::single;
    return insn;
}

// LDR, STR, LDRB, STRB.
Insn decode_word_byte_transfer(Insn insn) {
    const std::uint32_t w = insn.raw;
    const bool reg = bit(w, 25), pre = bit(w, 24), up = bit(w, 23), byte = bit(w, 22), wb = bit(w, 21),
               load = bit(w, 20);
    static const char* const kShift[4] = {"lsl", "lsr", "asr", "ror"};
    insn.rd = bits(w, 15, 12);
    MemAccess& m = insn.mem;
    m.rn = bits(w, 19, 16);
    m.load = load;
    m.size = byte ? 1 : 4;
    m.subtract = !up;
    const std::string c = cond_suffix(insn.cond);
    const char* name = load ? (byte ? "ldrb" : "ldr") : (byte ? "strb" : "str");
    std::string off;
    if (reg) {
        m.rm = bits(w, 3, 0);
        m.shift = static_cast<Shift>(bits(w, 6, 5));
        m.amount = bits(w, 11, 7);
        off = strf("%s%s", up ? "" : "-", reg_name(m.rm));
        if (m.amount != 0 || m.shift != Shift::lsl) off += strf(", %s #%u", kShift[static_cast<int>(m.shift)], m.amount);
    } else {
        off = strf("#%s0x%X", up ? "" : "-", bits(w, 11, 0));
    }
    if (pre)
        insn.text = strf("%s%s %s, [%s, %s]%s", name, c.c_str(), reg_name(insn.rd), reg_name(m.rn), off.c_str(),
                         wb ? "!" : "");
    else
        insn.text = strf("%s%s%s %s, [%s], %s", name, wb ? "t" : "", c.c_str(), reg_name(insn.rd), reg_name(m.rn),
                         off.c_str());

    // Post-indexed forms with W set are the T forms, which the text marks with t.
    if (!pre && wb) return no_lowering(insn, "LDRT, STRT, LDRBT and STRBT have no lowering");
    if (pre && wb) return no_lowering(insn, "pre-indexed transfers with writeback have no lowering");
    if (insn.rd == 15) return no_lowering(insn, load ? "a load into PC has no lowering" : "a store of PC has no lowering");
    if (reg) {
        if (!pre) return no_lowering(insn, "post-indexed register offsets have no lowering");
        if (!up) return no_lowering(insn, "subtracted register offsets have no lowering");
        if (m.rm == 15) return no_lowering(insn, "PC as index register has no lowering");
        // Of the scaled offsets, only LSL by any amount and LSR by 1..31 remain, since LSR with
        // amount 0 encodes a shift by 32.
        if (m.shift == Shift::asr || m.shift == Shift::ror)
            return no_lowering(insn, "ASR, ROR and RRX scaled offsets have no lowering");
        if (m.shift == Shift::lsr && m.amount == 0) return no_lowering(insn, "an LSR #32 scaled offset has no lowering");
        if (m.rn == 15) return no_lowering(insn, "PC as the base of a register-offset transfer has no lowering");
        m.addressing = Addressing::offset_reg;
    } else {
        m.offset = bits(w, 11, 0);
        if (m.rn == 15) {
            // With PC as the base, only the pre-indexed word load without writeback is lowered, as
            // a literal read.
            if (!load || byte || !pre) return no_lowering(insn, "PC as the base of anything but the word LDR has no lowering");
            m.addressing = Addressing::literal;
            // The literal's address is resolved here and kept in offset, with subtract cleared: a
            // pc_value() of 0x02200008 with 0x10 subtracted gives 0x021FFFF8.
            m.offset = up ? insn.pc_value() + m.offset : insn.pc_value() - m.offset;
            m.subtract = false;
            insn.text = strf("ldr%s %s, [pc, #%s0x%X] ; =%08X", c.c_str(), reg_name(insn.rd), up ? "" : "-",
                             bits(w, 11, 0), m.offset);
        } else {
            m.addressing = pre ? Addressing::offset_imm : Addressing::post_imm;
        }
    }
    if (!pre && m.rn == insn.rd) return no_lowering(insn, "a writeback form whose base is its destination has no lowering");
    insn.kind = Kind::single;
    return insn;
}

Insn decode_block(Insn insn) {
    const std::uint32_t w = insn.raw;
    const bool pre = bit(w, 24), up = bit(w, 23), user = bit(w, 22), wb = bit(w, 21), load = bit(w, 20);
    BlockTransfer& b = insn.block;
    b.load = load;
    b.rn = bits(w, 19, 16);
    b.list = static_cast<std::uint16_t>(bits(w, 15, 0));
    b.writeback = wb;
    static const char* const kMode[4] = {"da", "ia", "db", "ib"};
    // P and U combine into 0 da, 1 ia, 2 db and 3 ib, the order of kMode.
    const unsigned mode = (pre ? 2 : 0) | (up ? 1 : 0);
    const std::string c = cond_suffix(insn.cond);
    const std::string list = detail::reg_list_text(b.list);
    // PUSH is STMDB on SP with writeback and POP is LDMIA on SP with writeback; no other block
    // writeback is lowered.
    const bool push = !load && mode == 2 && wb && b.rn == 13;
    const bool pop = load && mode == 1 && wb && b.rn == 13;
    if (push)
        insn.text = strf("push%s %s", c.c_str(), list.c_str());
    else if (pop)
        insn.text = strf("pop%s %s", c.c_str(), list.c_str());
    else
        insn.text = strf("%s%s%s %s%s, %s%s", load ? "ldm" : "stm", kMode[mode], c.c_str(), reg_name(b.rn),
                         wb ? "!" : "", list.c_str(), user ? "^" : "");

    if (user) return no_lowering(insn, "user-bank LDM and STM have no lowering");
    if (b.list == 0) return no_lowering(insn, "an empty register list is unpredictable");
    if (b.rn == 15) return no_lowering(insn, "PC as the base of a block transfer has no lowering");
    if (wb && !push && !pop) return no_lowering(insn, "block writeback other than PUSH and POP on SP has no lowering");
    // Without writeback only the incrementing modes ia and ib pass, so da is never lowered.
    if (!wb && mode != 1 && mode != 3)
        return no_lowering(insn, "decrementing block transfers without SP writeback have no lowering");
    if (!load && (b.list & 0x8000)) return no_lowering(insn, "STM with PC in the list has no lowering");
    // PC in the list is never stored and is loaded only by POP, which is_unconditional_transfer
    // then treats as a transfer.
    if (load && (b.list & 0x8000) && !pop) return no_lowering(insn, "LDM loading PC other than POP has no lowering");
    // A store whose list includes its own base is refused, as is any writeback whose list holds
    // the base.
    if (!load && (b.list & (1u << b.rn))) return no_lowering(insn, "a block store whose list holds its base has no lowering");
    if (wb && (b.list & (1u << b.rn))) return no_lowering(insn, "a writeback form whose list holds its base has no lowering");
    // At this point mode 0 is gone and mode 2 remains only for PUSH, so the db case is always
    // PUSH.
    b.mode = mode == 1 ? BlockMode::ia : mode == 3 ? BlockMode::ib : BlockMode::db;
    insn.kind = Kind::block;
    return insn;
}

Insn decode_branch(Insn insn) {
    const std::uint32_t w = insn.raw;
    // Shifting the 24-bit field to the top and arithmetically back by 6 sign-extends it and
    // multiplies it by 4: field 0xFFFFFE gives -8.
    const std::int32_t offset = static_cast<std::int32_t>(w << 8) >> 6;
    const std::string c = cond_suffix(insn.cond);
    if (insn.cond == 15) {
        // Bit 24 adds one halfword (2) to the target. cond is then set to 14, so later stages see
        // an unconditional call.
        insn.target = insn.pc_value() + static_cast<std::uint32_t>(offset) + (bit(w, 24) << 1);
        insn.text = strf("blx %08X", insn.target);
        insn.kind = Kind::call;
        insn.call = CallForm::arm_blx_imm;
        insn.cond = 14;
        return insn;
    }
    insn.target = insn.pc_value() + static_cast<std::uint32_t>(offset);
    if (bit(w, 24)) {
        insn.text = strf("bl%s %08X", c.c_str(), insn.target);
        // A conditional BL is refused, while B keeps its condition and becomes a branch under any
        // condition.
        if (insn.cond != 14) return no_lowering(insn, "a conditional BL has no lowering");
        insn.kind = Kind::call;
        insn.call = CallForm::arm_bl;
        return insn;
    }
    insn.text = strf("b%s %08X", c.c_str(), insn.target);
    insn.kind = Kind::branch;
    return insn;
}

} // namespace

Insn decode_arm(std::uint32_t addr, std::uint32_t raw) {
    Insn insn;
    insn.iset = Iset::arm;
    insn.addr = addr;
    insn.raw = raw;
    insn.cond = bits(raw, 31, 28);
    // Condition 15 is the unconditional space, where only the BLX immediate encoding, with bits
    // 27..25 equal to 5, is decoded.
    if (insn.cond == 15) {
        if (bits(raw, 27, 25) == 5) return decode_branch(insn);
        return no_lowering(insn, "unconditional-space instructions other than BLX have no lowering");
    }
    switch (bits(raw, 27, 25)) {
    case 0:
        // Bits 7 and 4 both set mark the multiply and extra load/store space. Nonzero bits 6..5
        // are halfword transfers, bits 27..24 all zero are multiplies, and the rest is SWP.
        if (bit(raw, 4) && bit(raw, 7)) {
            if (bits(raw, 6, 5) != 0) return decode_halfword_transfer(insn);
            if (bits(raw, 27, 24) == 0) return decode_multiply(insn);
            return no_lowering(insn, "SWP and SWPB have no lowering");
        }
        // Opcodes 8 to 11, the compares, without S are not data processing; that gap holds the
        // miscellaneous instructions.
        if (bits(raw, 24, 23) == 2 && !bit(raw, 20)) return decode_misc(insn);
        return decode_data_processing(insn);
    case 1:
        // The same gap with an immediate operand holds MSR.
        if (bits(raw, 24, 23) == 2 && !bit(raw, 20)) return no_lowering(insn, "MSR has no lowering");
        return decode_data_processing(insn);
    case 2:
        return decode_word_byte_transfer(insn);
    case 3:
        // Bit 4 set under a register offset is an undefined encoding.
        if (bit(raw, 4)) return no_lowering(insn, "undefined instruction");
        return decode_word_byte_transfer(insn);
    case 4:
        return decode_block(insn);
    case 5:
        return decode_branch(insn);
    // Bits 27..25 equal to 6 or 7.
    default:
        return no_lowering(insn, "coprocessor instructions and SWI have no lowering");
    }
}

} // namespace stage
