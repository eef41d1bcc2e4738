// Thumb (16-bit) decoding. Data-processing formats are expressed as the ARM
// operations they perform, so one lowering table serves both instruction sets.
#include "decode.hpp"
#include "text.hpp"

namespace stage {
namespace {

using detail::bit;
using detail::bits;
using detail::no_lowering;


// Builds a plain register operand with kind reg_imm_shift; shift and amount keep their Operand2
// defaults, so a caller that wants a shifted register sets them afterwards, as shift_immediate
// does.
Operand2 reg_operand(unsigned rm) {
    Operand2 op2;
    op2.kind = Operand2::Kind::reg_imm_shift;
    op2.rm = static_cast<std::uint8_t>(rm);
    return op2;
}

// Thumb immediates are stored as their plain value, not as an ARM rotated encoding, and every
// immediate built here gets imm_carry set to -1.
Operand2 imm_operand(std::uint32_t value) {
    Operand2 op2;
    op2.kind = Operand2::Kind::imm;
    op2.imm = value;
    op2.imm_carry = -1;
    return op2;
}

// Fills the data-processing fields of an Insn taken by value, so the iset, addr and raw set by
// decode_thumb carry through. Callers pass rn or rd as 0 where the operation has no such operand.
Insn data(Insn insn, DpOp op, bool s, unsigned rd, unsigned rn, Operand2 op2, std::string text) {
    insn.kind = Kind::data;
    insn.op = op;
    insn.set_flags = s;
    insn.rd = static_cast<std::uint8_t>(rd);
    insn.rn = static_cast<std::uint8_t>(rn);
    insn.op2 = op2;
    insn.text = std::move(text);
    return insn;
}

// Format 1: move shifted register.
Insn shift_immediate(Insn insn, unsigned w) {
    static const char* const kNames[3] = {"lsls", "lsrs", "asrs"};
    // op comes from bits 12-11 and is only 0..2 here, because decode_thumb sends op 3 to
    // add_subtract. The cast to Shift relies on lsl, lsr and asr having the values 0, 1 and 2.
    const unsigned op = bits(w, 12, 11), amount = bits(w, 10, 6), rs = bits(w, 5, 3), rd = bits(w, 2, 0);
    Operand2 op2 = reg_operand(rs);
    op2.shift = static_cast<Shift>(op);
    op2.amount = static_cast<std::uint8_t>(amount);
    insn = data(insn, DpOp::mov, true, rd, 0, op2, strf("%s %s, %s, #%u", kNames[op], reg_name(rd), reg_name(rs), amount));
    // For LSR and ASR an encoded amount of 0 stands for a shift by 32. The Insn is still returned
    // with its text but marked with no_lowering. LSL #0 is an ordinary flag-setting move.
    if (op != 0 && amount == 0) return no_lowering(insn, "LSR or ASR by #32 has no lowering");
    return insn;
}

// Format 2: add/subtract.
Insn add_subtract(Insn insn, unsigned w) {
    // Bit 10 chooses whether the three-bit field in bits 8-6 is an immediate or a register. For
    // example, 0x1C48 has imm set, sub clear, field 1, rs 1 and rd 0, giving an add of immediate 1
    // to r1 into r0.
    const bool imm = bit(w, 10), sub = bit(w, 9);
    const unsigned rn = bits(w, 8, 6), rs = bits(w, 5, 3), rd = bits(w, 2, 0);
    const std::string x = imm ? strf("#%u", rn) : std::string(reg_name(rn));
    return data(insn, sub ? DpOp::sub : DpOp::add, true, rd, rs, imm ? imm_operand(rn) : reg_operand(rn),
                strf("%s %s, %s, %s", sub ? "subs" : "adds", reg_name(rd), reg_name(rs), x.c_str()));
}

// Format 3: move/compare/add/subtract immediate.
Insn immediate(Insn insn, unsigned w) {
    // rd is both the destination and the first operand, and the 8-bit immediate is used unrotated.
    // For example, 0x2005 gives op 0 and rd 0 with imm 5, which is movs with a value of 5.
    static const DpOp kOps[4] = {DpOp::mov, DpOp::cmp, DpOp::add, DpOp::sub};
    static const char* const kNames[4] = {"movs", "cmp", "adds", "subs"};
    const unsigned op = bits(w, 12, 11), rd = bits(w, 10, 8), imm = bits(w, 7, 0);
    return data(insn, kOps[op], true, rd, rd, imm_operand(imm), strf("%s %s, #0x%X", kNames[op], reg_name(rd), imm));
}

// Format 4: ALU operations.
Insn alu(Insn insn, unsigned w) {
    static const char* const kNames[16] = {"ands", "eors", "lsls", "lsrs", "asrs", "adcs", "sbcs", "rors",
                                           "tst",  "negs", "cmp",  "cmn",  "orrs", "muls", "bics", "mvns"};
    const unsigned op = bits(w, 9, 6), rs = bits(w, 5, 3), rd = bits(w, 2, 0);
    const std::string text = strf("%s %s, %s", kNames[op], reg_name(rd), reg_name(rs));
    // Prepared for the shift opcodes only: rd shifted by the amount held in register rs, written
    // back to rd as a flag-setting MOV.
    Operand2 by_reg = reg_operand(rd);
    by_reg.kind = Operand2::Kind::reg_reg_shift;
    by_reg.rs = static_cast<std::uint8_t>(rs);
    switch (op) {
    case 0: return data(insn, DpOp::and_, true, rd, rd, reg_operand(rs), text);
    case 1: return data(insn, DpOp::eor, true, rd, rd, reg_operand(rs), text);
    case 2: case 3: case 4: case 7:
        by_reg.shift = op == 2 ? Shift::lsl : op == 3 ? Shift::lsr : op == 4 ? Shift::asr : Shift::ror;
        return data(insn, DpOp::mov, true, rd, 0, by_reg, text);
    case 5: return data(insn, DpOp::adc, true, rd, rd, reg_operand(rs), text);
    case 6: return data(insn, DpOp::sbc, true, rd, rd, reg_operand(rs), text);
    // TST and CMP have no destination, so rd is passed as 0 and rd acts as the first operand.
    case 8: return data(insn, DpOp::tst, true, 0, rd, reg_operand(rs), text);
    // NEG is lowered as RSB rd, rs, #0, that is 0 minus rs.
    case 9: return data(insn, DpOp::rsb, true, rd, rs, imm_operand(0), text);
    case 10: return data(insn, DpOp::cmp, true, 0, rd, reg_operand(rs), text);
    case 11: insn.text = text; return no_lowering(insn, "Thumb CMN has no lowering");
    case 12: return data(insn, DpOp::orr, true, rd, rd, reg_operand(rs), text);
    case 13:
        // MUL multiplies rd by rs into rd. The multiply kind uses rd, rm and rs instead of the
        // data-processing fields, so this case sets them directly.
        insn.kind = Kind::multiply;
        insn.mul = MulOp::thumb_mul;
        insn.rd = static_cast<std::uint8_t>(rd);
        insn.rm = static_cast<std::uint8_t>(rd);
        insn.rs = static_cast<std::uint8_t>(rs);
        insn.text = text;
        return insn;
    case 14: return data(insn, DpOp::bic, true, rd, rd, reg_operand(rs), text);
    // op is four bits and cases 0-14 are listed, so only MVN (op 15) arrives here.
    default: return data(insn, DpOp::mvn, true, rd, 0, reg_operand(rs), text);
    }
}

// Format 5: high-register operations and BX/BLX.
Insn high_register(Insn insn, unsigned w) {
    const unsigned op = bits(w, 9, 8);
    // Bit 7 (H1) extends rd to four bits, and rs already spans bits 6-3 including H2. For example,
    // 0x4687 gives op 2 with rd 7|8 = 15 and rs 0, a move into the PC, which is rejected below.
    const unsigned rd = bits(w, 2, 0) | (bit(w, 7) << 3), rs = bits(w, 6, 3);
    switch (op) {
    case 0:
        insn.text = strf("add %s, %s", reg_name(rd), reg_name(rs));
        if (rd < 8 && rs < 8) return no_lowering(insn, "ADD of two low registers in format 5 is unpredictable");
        // ADD with the PC as destination becomes a computed branch through rs. ADD pc, pc is
        // rejected.
        if (rd == 15) {
            if (rs == 15) return no_lowering(insn, "ADD pc, pc has no lowering");
            insn.kind = Kind::computed_branch;
            insn.rm = static_cast<std::uint8_t>(rs);
            return insn;
        }
        // Format 5 ADD and MOV leave the flags alone, hence set_flags is false.
        return data(insn, DpOp::add, false, rd, rd, reg_operand(rs), insn.text);
    case 1:
        insn.text = strf("cmp %s, %s", reg_name(rd), reg_name(rs));
        return no_lowering(insn, "CMP of high registers has no lowering");
    case 2:
        insn.text = strf("mov %s, %s", reg_name(rd), reg_name(rs));
        if (rd < 8 && rs < 8) return no_lowering(insn, "MOV of two low registers in format 5 is unpredictable");
        if (rd == 15) return no_lowering(insn, "MOV to PC has no lowering");
        return data(insn, DpOp::mov, false, rd, 0, reg_operand(rs), insn.text);
    default: {
        // rm and text are set before the checks so that a rejected BX or BLX still carries them.
        // BX lr is accepted, while BLX also refuses lr.
        const bool link = bit(w, 7);
        insn.rm = static_cast<std::uint8_t>(rs);
        insn.text = strf("%s %s", link ? "blx" : "bx", reg_name(rs));
        if (bits(w, 2, 0) != 0) return no_lowering(insn, "unpredictable BX encoding");
        if (link) {
            if (rs >= 13) return no_lowering(insn, "BLX through SP, LR or PC has no lowering");
            insn.kind = Kind::call;
            insn.call = CallForm::blx_reg;
            return insn;
        }
        if (rs == 13 || rs == 15) return no_lowering(insn, "BX through SP or PC has no lowering");
        insn.kind = Kind::exchange;
        return insn;
    }
    }
}

// offset holds the immediate displacement, or, for literal addressing, the absolute address
// already computed by the caller.
Insn single(Insn insn, bool load, unsigned size, bool sign, Addressing addressing, unsigned rd, unsigned rn,
            unsigned rm, std::uint32_t offset, std::string text) {
    insn.kind = Kind::single;
    insn.rd = static_cast<std::uint8_t>(rd);
    insn.mem.load = load;
    insn.mem.size = static_cast<std::uint8_t>(size);
    insn.mem.sign = sign;
    insn.mem.addressing = addressing;
    insn.mem.rn = static_cast<std::uint8_t>(rn);
    insn.mem.rm = static_cast<std::uint8_t>(rm);
    insn.mem.offset = offset;
    insn.text = std::move(text);
    return insn;
}

Insn block(Insn insn, bool load, BlockMode mode, unsigned rn, std::uint16_t list, std::string text) {
    insn.kind = Kind::block;
    insn.block.load = load;
    insn.block.mode = mode;
    insn.block.rn = static_cast<std::uint8_t>(rn);
    insn.block.list = list;
    // Writeback is turned off only for a load whose list holds a base other than SP. A store, or
    // any SP-based transfer, always writes back.
    insn.block.writeback = !(load && rn != 13 && (list & (1u << rn)));
    insn.text = std::move(text);
    // The fields are filled before this check, so an empty list still yields a complete Insn with
    // its text.
    if (list == 0) return no_lowering(insn, "an empty register list is unpredictable");
    return insn;
}

} // namespace

// Dispatch tests the top bits in order, and the general 0xB catch-all must come after the
// SP-adjust and push/pop tests that share its top nibble.
Insn decode_thumb(std::uint32_t addr, std::uint16_t raw) {
    Insn insn;
    insn.iset = Iset::thumb;
    insn.addr = addr;
    insn.raw = raw;
    const unsigned w = raw;
    if (bits(w, 15, 13) == 0) return bits(w, 12, 11) == 3 ? add_subtract(insn, w) : shift_immediate(insn, w);
    if (bits(w, 15, 13) == 1) return immediate(insn, w);
    if (bits(w, 15, 10) == 0x10) return alu(insn, w);
    if (bits(w, 15, 10) == 0x11) return high_register(insn, w);
    if (bits(w, 15, 11) == 0x09) {
        const unsigned rd = bits(w, 10, 8), imm = bits(w, 7, 0) * 4;
        // The literal address is fixed at decode time from the word-aligned PC value plus the
        // offset. For example, if pc_value() were 0x1006, the base would be 0x1004, and imm 8
        // would give 0x100C.
        const std::uint32_t literal = (insn.pc_value() & ~3u) + imm;
        return single(insn, true, 4, false, Addressing::literal, rd, 15, 0, literal,
                      strf("ldr %s, [pc, #0x%X] ; =%08X", reg_name(rd), imm, literal));
    }
    if (bits(w, 15, 12) == 0x5) {
        const unsigned ro = bits(w, 8, 6), rb = bits(w, 5, 3), rd = bits(w, 2, 0);
        static const char* const kWordByte[4] = {"str", "strb", "ldr", "ldrb"};
        static const char* const kHalf[4] = {"strh", "ldsb", "ldrh", "ldsh"};
        const unsigned op = bits(w, 11, 10);
        // With bit 9 clear, op bit 0 selects byte or word and op >= 2 means load. With bit 9 set,
        // op 0 is STRH, op 1 is signed byte, op 2 is unsigned halfword and op 3 is signed
        // halfword.
        if (!bit(w, 9)) {
            return single(insn, op >= 2, (op & 1) ? 1 : 4, false, Addressing::offset_reg, rd, rb, ro, 0,
                          strf("%s %s, [%s, %s]", kWordByte[op], reg_name(rd), reg_name(rb), reg_name(ro)));
        }
        const bool load = op != 0;
        const unsigned size = op == 1 ? 1 : 2;
        return single(insn, load, size, op == 1 || op == 3, Addressing::offset_reg, rd, rb, ro, 0,
                      strf("%s %s, [%s, %s]", kHalf[op], reg_name(rd), reg_name(rb), reg_name(ro)));
    }
    if (bits(w, 15, 13) == 3) {
        const bool byte = bit(w, 12), load = bit(w, 11);
        // The five-bit offset is scaled by the access size, so a field of 3 means 12 for a word
        // and 3 for a byte.
        const unsigned off = bits(w, 10, 6) * (byte ? 1 : 4), rb = bits(w, 5, 3), rd = bits(w, 2, 0);
        return single(insn, load, byte ? 1 : 4, false, Addressing::offset_imm, rd, rb, 0, off,
                      strf("%s%s %s, [%s, #0x%X]", load ? "ldr" : "str", byte ? "b" : "", reg_name(rd), reg_name(rb), off));
    }
    if (bits(w, 15, 12) == 0x8) {
        const bool load = bit(w, 11);
        // Halfword offsets are scaled by 2, giving 0..62.
        const unsigned off = bits(w, 10, 6) * 2, rb = bits(w, 5, 3), rd = bits(w, 2, 0);
        return single(insn, load, 2, false, Addressing::offset_imm, rd, rb, 0, off,
                      strf("%s %s, [%s, #0x%X]", load ? "ldrh" : "strh", reg_name(rd), reg_name(rb), off));
    }
    if (bits(w, 15, 12) == 0x9) {
        const bool load = bit(w, 11);
        const unsigned rd = bits(w, 10, 8), off = bits(w, 7, 0) * 4;
        // SP-relative transfers are always word-sized, with the base fixed at 13 and the offset
        // 0..1020.
        return single(insn, load, 4, false, Addressing::offset_imm, rd, 13, 0, off,
                      strf("%s %s, [sp, #0x%X]", load ? "ldr" : "str", reg_name(rd), off));
    }
    if (bits(w, 15, 12) == 0xA) {
        const unsigned rd = bits(w, 10, 8), off = bits(w, 7, 0) * 4;
        // Bit 11 clear selects a PC base, which is rejected. Bit 11 set adds to SP without setting
        // flags.
        if (!bit(w, 11)) {
            insn.text = strf("add %s, pc, #0x%X", reg_name(rd), off);
            return no_lowering(insn, "ADD Rd, PC, #imm has no lowering");
        }
        return data(insn, DpOp::add, false, rd, 13, imm_operand(off), strf("add %s, sp, #0x%X", reg_name(rd), off));
    }
    if (bits(w, 15, 8) == 0xB0) {
        const bool sub = bit(w, 7);
        // The seven-bit field is scaled by 4, so SP moves by up to 508 bytes. Bit 7 chooses
        // subtraction.
        const unsigned off = bits(w, 6, 0) * 4;
        return data(insn, sub ? DpOp::sub : DpOp::add, false, 13, 13, imm_operand(off),
                    strf("%s sp, #0x%X", sub ? "sub" : "add", off));
    }
    if (bits(w, 15, 12) == 0xB && bits(w, 10, 9) == 2) {
        const bool load = bit(w, 11);
        std::uint16_t list = static_cast<std::uint16_t>(bits(w, 7, 0));
        // The R bit adds PC (bit 15) to a POP and LR (bit 14) to a PUSH. For example, 0xB510 is a
        // PUSH whose list is 0x10 | 0x4000 = 0x4010, stored descending from SP.
        if (bit(w, 8)) list |= load ? 0x8000 : 0x4000;
        return block(insn, load, load ? BlockMode::ia : BlockMode::db, 13, list,
                     strf("%s %s", load ? "pop" : "push", detail::reg_list_text(list).c_str()));
    }
    if (bits(w, 15, 12) == 0xB) {
        insn.text = strf(".hword 0x%04X", w);
        return no_lowering(insn, "BKPT and undefined Thumb instructions have no lowering");
    }
    if (bits(w, 15, 12) == 0xC) {
        const bool load = bit(w, 11);
        const unsigned rb = bits(w, 10, 8);
        const std::uint16_t list = static_cast<std::uint16_t>(bits(w, 7, 0));
        // This repeats block's writeback rule only to build the text. rb is three bits, so it is
        // never SP.
        const bool writeback = !(load && (list & (1u << rb)));
        insn = block(insn, load, BlockMode::ia, rb, list,
                     strf("%s %s%s, %s", load ? "ldmia" : "stmia", reg_name(rb), writeback ? "!" : "",
                          detail::reg_list_text(list).c_str()));
        // block has already filled the fields, so the rejected store keeps its operands and text.
        if (!load && (list & (1u << rb))) return no_lowering(insn, "a block store whose list holds its base has no lowering");
        return insn;
    }
    if (bits(w, 15, 12) == 0xD) {
        const unsigned cond = bits(w, 11, 8);
        // Condition 15 encodes SWI and 14 is undefined, so only conditions 0-13 become branches.
        if (cond == 15) {
            insn.text = strf("swi 0x%X", bits(w, 7, 0));
            return no_lowering(insn, "SWI has no lowering");
        }
        if (cond == 14) return no_lowering(insn, "undefined Thumb instruction");
        insn.cond = static_cast<std::uint8_t>(cond);
        // The eight-bit offset is sign-extended and doubled. For example, 0xD0FE gives cond 0 and
        // offset -2, so the target is pc_value() - 4.
        insn.target = insn.pc_value() + (static_cast<std::uint32_t>(static_cast<std::int8_t>(bits(w, 7, 0))) << 1);
        insn.kind = Kind::branch;
        insn.text = strf("b%s %08X", detail::cond_suffix(cond), insn.target);
        return insn;
    }
    const unsigned offset11 = bits(w, 10, 0);
    switch (bits(w, 15, 11)) {
    case 0x1C:
        // Shifting left by 21 places bit 10 in the sign bit. The arithmetic shift right by 20 then
        // sign-extends and doubles, so offset11 0x7FF gives -2.
        insn.target = insn.pc_value() + (static_cast<std::uint32_t>(static_cast<std::int32_t>(offset11 << 21) >> 20));
        insn.kind = Kind::branch;
        insn.text = strf("b %08X", insn.target);
        return insn;
    case 0x1E:
        // The prefix keeps the upper part of a long branch: a left shift by 21 followed by a right
        // shift by 9 sign-extends and scales by 4096, so 0x7FF gives -4096.
        insn.prefix_offset = static_cast<std::int32_t>(offset11 << 21) >> 9;
        insn.kind = Kind::call_prefix;
        insn.text = strf("bl/blx prefix lr = pc + %d", insn.prefix_offset);
        return insn;
    case 0x1F:
    case 0x1D:
        // The suffix offset is the low part, doubled and unsigned, and is added to the LR set by a
        // preceding prefix. 0x1F is BL and 0x1D is BLX. For BLX an odd offset11 is rejected after
        // the text is built.
        insn.suffix_offset = offset11 << 1;
        insn.call = bits(w, 15, 11) == 0x1F ? CallForm::thumb_bl : CallForm::thumb_blx;
        insn.text = strf("%s suffix lr + 0x%X", insn.call == CallForm::thumb_bl ? "bl" : "blx", insn.suffix_offset);
        if (insn.call == CallForm::thumb_blx && (offset11 & 1))
            return no_lowering(insn, "a BLX suffix with bit 0 set is undefined");
        insn.kind = Kind::call;
        return insn;
    default:
        return no_lowering(insn, "undefined Thumb instruction");
    }
}

} // namespace stage
