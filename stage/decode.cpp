/*
 * Dispatches to the ARM or Thumb decoder, and holds the predicates later stages use to classify
 * decoded instructions. It also holds the text helpers that both decoders share, for disassembly
 * and for instructions left without a lowering.
 */
#include "decode.hpp"

#include "text.hpp"

namespace stage {

Insn decode(Iset iset, std::uint32_t addr, std::uint32_t raw) {
    // Only the low 16 bits reach the Thumb decoder; any higher bits of raw are dropped.
    return iset == Iset::arm ? decode_arm(addr, raw) : decode_thumb(addr, static_cast<std::uint16_t>(raw));
}

bool is_unconditional_transfer(const Insn& insn) {
    // Only cond 14, the always condition, counts; a conditional branch may fall through.
    if (insn.cond != 14) return false;
    switch (insn.kind) {
    case Kind::branch:
    case Kind::exchange:
    case Kind::computed_branch:
        return true;
    case Kind::block:
        // A block load counts only when bit 15 (PC) of its list is set.
        return loads_pc(insn);
    default:
        return false;
    }
}

bool reads_literal(const Insn& insn) {
    return insn.kind == Kind::single && insn.mem.addressing == Addressing::literal;
}

bool loads_pc(const Insn& insn) {
    return insn.kind == Kind::block && insn.block.load && (insn.block.list & 0x8000) != 0;
}

namespace detail {

const char* cond_suffix(unsigned cond) {
    static const char* const kSuffix[16] = {"eq", "ne", "cs", "cc", "mi", "pl", "vs", "vc",
                                            "hi", "ls", "ge", "lt", "gt", "le", "",   "nv"};
    // Masking keeps any cond inside the table; 14 prints nothing and 15 prints nv.
    return kSuffix[cond & 15];
}

const char* dp_mnemonic(DpOp op) {
    static const char* const kNames[16] = {"and", "eor", "sub", "rsb", "add", "adc", "sbc", "rsc",
                                           "tst", "teq", "cmp", "cmn", "orr", "mov", "bic", "mvn"};
    return kNames[static_cast<unsigned>(op)];
}

std::string operand2_text(const Operand2& op2) {
    static const char* const kShift[4] = {"lsl", "lsr", "asr", "ror"};
    switch (op2.kind) {
    case Operand2::Kind::imm:
        return strf("#0x%X", op2.imm);
    case Operand2::Kind::reg_imm_shift:
        if (op2.amount == 0) return reg_name(op2.rm);
        return strf("%s, %s #%u", reg_name(op2.rm), kShift[static_cast<int>(op2.shift)], op2.amount);
    case Operand2::Kind::reg_reg_shift:
        return strf("%s, %s %s", reg_name(op2.rm), kShift[static_cast<int>(op2.shift)], reg_name(op2.rs));
    }
    return {};
}

std::string reg_list_text(std::uint16_t list) {
    std::string out = "{";
    for (unsigned r = 0; r < 16; ++r) {
        if (!(list & (1u << r))) continue;
        // Registers appear in ascending number: list 0x0011 gives the names of registers 0 and 4,
        // separated by ", ".
        if (out.size() > 1) out += ", ";
        out += reg_name(r);
    }
    return out + "}";
}

Insn no_lowering(Insn insn, std::string reason) {
    insn.kind = Kind::none;
    insn.reason = std::move(reason);
    // Text the decoder set before rejecting is kept. Only an encoding that was never disassembled
    // falls back to its raw word or halfword.
    if (insn.text.empty()) insn.text = insn.iset == Iset::arm ? strf(".word 0x%08X", insn.raw) : strf(".hword 0x%04X", insn.raw);
    return insn;
}

} // namespace detail
} // namespace stage
