// The ARM9 rules for misaligned accesses, applied to the oracle: Unicorn performs
// unaligned word and halfword accesses and unaligned block transfers byte by byte,
// while the ARM946/ARM926 rules (which the translated code follows) rotate a misaligned
// word load, rotate or narrow an odd halfword load, and align stores and every word of a
// block transfer.  Before each instruction the hook decodes the single and block
// transfers; when one is misaligned it is carried out here by those rules and skipped
// in Unicorn.
#include "oracle.h"

#include <unicorn/unicorn.h>

namespace stage_test {
namespace {

// Rotates right by amount modulo 32; an amount of zero returns the value unchanged, because a
// shift by 32 is undefined. For example, ror(0x11223344, 8) gives 0x44112233.
uint32_t ror(uint32_t value, uint32_t amount) {
    amount &= 31;
    return amount == 0 ? value : (value >> amount) | (value << (32 - amount));
}

// cond is the ARM condition field, tested against the flags in cpsr bits 31 to 28; codes 14 and 15
// fall to the default and hold.
bool condition_holds(uint32_t cond, uint32_t cpsr) {
    const bool n = cpsr >> 31 & 1, z = cpsr >> 30 & 1, c = cpsr >> 29 & 1, v = cpsr >> 28 & 1;
    switch (cond) {
    case 0: return z;
    case 1: return !z;
    case 2: return c;
    case 3: return !c;
    case 4: return n;
    case 5: return !n;
    case 6: return v;
    case 7: return !v;
    case 8: return c && !z;
    case 9: return !c || z;
    case 10: return n == v;
    case 11: return n != v;
    case 12: return !z && n == v;
    case 13: return z || n != v;
    default: return true;
    }
}

// A decoded transfer: enough to carry it out by the ARM9 rules.
struct Transfer {
    // none marks an instruction that this model leaves to Unicorn.
    enum Kind { none, word, byte, half, signed_byte, signed_half, block } kind = none;
    bool load = false;
    int rd = 0, rn = 0;
    uint32_t address = 0;
    bool writeback = false;
    uint32_t new_base = 0;
    uint16_t list = 0;  // block transfers
};

}  // namespace

struct MisalignedModel {
    static uint32_t reg(uc_engine *uc, int r) {
        static const int kRegs[16] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,
                                      UC_ARM_REG_R4, UC_ARM_REG_R5, UC_ARM_REG_R6,  UC_ARM_REG_R7,
                                      UC_ARM_REG_R8, UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
                                      UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC};
        uint32_t value = 0;
        uc_reg_read(uc, kRegs[r], &value);
        return value;
    }
    // The table covers r0 to r14 only; the hook moves the pc itself once the transfer is done.
    static void set_reg(uc_engine *uc, int r, uint32_t value) {
        static const int kRegs[15] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,
                                      UC_ARM_REG_R4, UC_ARM_REG_R5, UC_ARM_REG_R6,  UC_ARM_REG_R7,
                                      UC_ARM_REG_R8, UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
                                      UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR};
        uc_reg_write(uc, kRegs[r], &value);
    }

    // Returns kind none, so that Unicorn runs the instruction itself, when the condition fails,
    // for condition 15, for pc-based addressing, and for anything other than single, halfword and
    // block transfers.
    static Transfer decode_arm(uc_engine *uc, uint32_t insn) {
        Transfer t;
        if ((insn >> 28) == 15 || !condition_holds(insn >> 28, cpsr(uc)))
            return t;
        // P selects pre-indexing, U adds the offset rather than subtracting it, and W requests
        // base writeback for block transfers.
        const bool p = insn >> 24 & 1, u = insn >> 23 & 1, w = insn >> 21 & 1;
        t.load = insn >> 20 & 1;
        t.rn = insn >> 16 & 15;
        t.rd = insn >> 12 & 15;
        if (t.rn == 15)
            return t;
        const uint32_t base = reg(uc, t.rn);
        uint32_t offset = 0;
        if ((insn & 0x0C000000) == 0x04000000) {  // LDR, STR, LDRB, STRB
            t.kind = (insn >> 22 & 1) ? Transfer::byte : Transfer::word;
            if (insn >> 25 & 1) {
                const uint32_t rm = reg(uc, insn & 15), amount = insn >> 7 & 31;
                // Shift type 0 is LSL by the amount. Type 1 is LSR, where an amount of 0 encodes a
                // shift by 32 and so gives 0.
                offset = (insn >> 5 & 3) == 0 ? rm << amount : (insn >> 5 & 3) == 1 ? (amount ? rm >> amount : 0) : rm;
            } else {
                offset = insn & 0xFFF;
            }
        } else if ((insn & 0x0E000090) == 0x00000090 && (insn & 0x60) != 0) {  // halfword forms
            static const Transfer::Kind kKinds[4] = {Transfer::none, Transfer::half, Transfer::signed_byte,
                                                     Transfer::signed_half};
            t.kind = kKinds[insn >> 5 & 3];
            // With bit 22 set, the 8-bit immediate is split between bits 11 to 8 and bits 3 to 0;
            // for example, 0x1A is encoded as 1 and A.
            offset = (insn >> 22 & 1) ? ((insn >> 4 & 0xF0) | (insn & 0xF)) : reg(uc, insn & 15);
        } else if ((insn & 0x0E000000) == 0x08000000) {  // LDM, STM
            t.kind = Transfer::block;
            t.list = uint16_t(insn & 0xFFFF);
            const uint32_t n = uint32_t(__builtin_popcount(t.list));
            // This is the lowest address of the block. Increment-after starts at base and
            // increment-before at base+4; the decrement forms start at base-4n, plus 4 for
            // decrement-after. With base 0x1002, three registers and decrement-before, the start
            // is 0x0FF6.
            t.address = u ? base + (p ? 4 : 0) : base - 4 * n + (p ? 0 : 4);
            t.writeback = w;
            t.new_base = u ? base + 4 * n : base - 4 * n;
            return t;
        } else {
            return t;
        }
        // Pre-indexed forms access the moved address, while post-indexed forms access the base and
        // always write the moved address back.
        const uint32_t moved = u ? base + offset : base - offset;
        t.address = p ? moved : base;
        t.writeback = !p;
        t.new_base = moved;
        return t;
    }

    // Thumb decoding checks no condition, and every form here uses 3-bit register fields, so only
    // r0 to r7 are touched.
    static Transfer decode_thumb(uc_engine *uc, uint32_t insn) {
        Transfer t;
        const int rd = insn & 7, rb = insn >> 3 & 7, ro = insn >> 6 & 7;
        const uint32_t imm5 = insn >> 6 & 31;
        t.rd = rd;
        t.rn = rb;
        // Bit 9 is clear for the word and byte register-offset forms and set for the halfword and
        // signed ones.
        if ((insn & 0xF200) == 0x5000) {  // LDR/STR/LDRB/STRB [Rb, Ro]
            t.load = insn >> 11 & 1;
            t.kind = (insn >> 10 & 1) ? Transfer::byte : Transfer::word;
            t.address = reg(uc, rb) + reg(uc, ro);
        } else if ((insn & 0xF200) == 0x5200) {  // STRH, LDSB, LDRH, LDSH [Rb, Ro]
            static const Transfer::Kind kKinds[4] = {Transfer::half, Transfer::signed_byte, Transfer::half,
                                                     Transfer::signed_half};
            const uint32_t op = insn >> 10 & 3;
            t.kind = kKinds[op];
            t.load = op != 0;
            t.address = reg(uc, rb) + reg(uc, ro);
        } else if ((insn & 0xE000) == 0x6000) {  // LDR/STR/LDRB/STRB [Rb, #imm]
            t.load = insn >> 11 & 1;
            const bool b = insn >> 12 & 1;
            t.kind = b ? Transfer::byte : Transfer::word;
            // Word offsets are scaled by 4, so an imm5 of 3 gives +12; byte offsets are not
            // scaled.
            t.address = reg(uc, rb) + (b ? imm5 : imm5 * 4);
        } else if ((insn & 0xF000) == 0x8000) {  // LDRH/STRH [Rb, #imm]
            t.load = insn >> 11 & 1;
            t.kind = Transfer::half;
            t.address = reg(uc, rb) + imm5 * 2;
        } else if ((insn & 0xF000) == 0xC000) {  // STMIA/LDMIA Rb!
            t.kind = Transfer::block;
            t.load = insn >> 11 & 1;
            t.rn = insn >> 8 & 7;
            t.list = uint16_t(insn & 0xFF);
            const uint32_t base = reg(uc, t.rn);
            t.address = base;
            t.new_base = base + 4 * uint32_t(__builtin_popcount(t.list));
            // A load whose register list holds the base keeps the loaded value and skips the
            // writeback.
            t.writeback = !(t.load && (t.list >> t.rn & 1));
        }
        return t;
    }

    static uint32_t cpsr(uc_engine *uc) {
        uint32_t value = 0;
        uc_reg_read(uc, UC_ARM_REG_CPSR, &value);
        return value;
    }

    // Byte and signed-byte transfers are never misaligned. A block needs a word-aligned start, and
    // signed halfwords count only on loads.
    static bool misaligned(const Transfer &t) {
        switch (t.kind) {
        case Transfer::word:
        case Transfer::block: return (t.address & 3) != 0;
        case Transfer::half: return (t.address & 1) != 0;
        case Transfer::signed_half: return t.load && (t.address & 1) != 0;
        default: return false;
        }
    }
};

// Runs before every instruction. When the decoded transfer is misaligned, it performs the transfer
// here and moves the pc past the instruction, so Unicorn never executes it.
void Oracle::on_misaligned_check(uc_struct *uc, uint64_t address, uint32_t size, void *self) {
    auto *oracle = static_cast<Oracle *>(self);
    uint32_t insn = 0;
    uc_mem_read(uc, address, &insn, size);
    const bool thumb = (MisalignedModel::cpsr(uc) & host::kCpsrThumb) != 0;
    const Transfer t = thumb ? MisalignedModel::decode_thumb(uc, insn & 0xFFFF) : MisalignedModel::decode_arm(uc, insn);
    if (t.kind == Transfer::none || !MisalignedModel::misaligned(t))
        return;
    // Assembles n bytes in little-endian order, mapping any untouched pages first.
    auto read = [oracle](uint32_t a, uint32_t n) {
        uint32_t v = 0;
        const std::vector<uint8_t> bytes = oracle->read_mapping(a, n);
        for (uint32_t i = 0; i < n; ++i)
            v |= uint32_t(bytes[i]) << (8 * i);
        return v;
    };
    auto write = [oracle](uint32_t a, uint32_t n, uint32_t v) { oracle->write_mapping(a, n, v); };
    const uint32_t a = t.address;
    if (t.kind == Transfer::block) {
        uint32_t i = 0;
        for (int r = 0; r < 16; ++r) {
            if (!(t.list >> r & 1))
                continue;
            // Each word address is aligned down after adding 4 per register, so a start of 0x1002
            // gives 0x1000, 0x1004, 0x1008 and so on.
            const uint32_t word = (a + 4 * i++) & ~3u;
            if (t.load)
                MisalignedModel::set_reg(uc, r, read(word, 4));
            else
                write(word, 4, MisalignedModel::reg(uc, r));
        }
    } else if (t.load) {
        uint32_t value = 0;
        switch (t.kind) {
        // The aligned word is rotated by 8 times the low address bits: a load at 0x1001 from the
        // word 0x44332211 yields 0x11443322.
        case Transfer::word: value = ror(read(a & ~3u, 4), 8 * (a & 3)); break;
        // The halfword at a-1 is rotated by 8. With bytes 0x11 at 0x1000 and 0x22 at 0x1001, the
        // read gives 0x2211, so an access at 0x1001 loads 0x11000022.
        case Transfer::half: value = ror(read(a & ~1u, 2), 8); break;
        default: value = uint32_t(int32_t(int8_t(read(a, 1)))); break;  // odd LDRSH reads the byte
        }
        MisalignedModel::set_reg(uc, t.rd, value);
    } else if (t.kind == Transfer::word) {
        // Word stores ignore the low address bits, so a store to 0x1003 writes the whole word at
        // 0x1000.
        write(a & ~3u, 4, MisalignedModel::reg(uc, t.rd));
    } else {
        // Halfword stores are aligned to even addresses, and only the low 16 bits of rd are
        // stored.
        write(a & ~1u, 2, MisalignedModel::reg(uc, t.rd) & 0xFFFF);
    }
    // The base is written after the load, so a load into rn ends up holding the new base.
    if (t.writeback)
        MisalignedModel::set_reg(uc, t.rn, t.new_base);
    // In Thumb state 1 is added to the pc written, the same bit that run() sets on a Thumb start
    // address.
    const uint64_t next = address + size + (thumb ? 1 : 0);
    uc_reg_write(uc, UC_ARM_REG_PC, &next);
}

}  // namespace stage_test
