// The plain instruction model that decoding produces and lowering reads.
// Lowering never looks at encoding bits: every operand, immediate and target that
// follows from the encoding is already folded into these fields.
#pragma once

#include <cstdint>
#include <string>

namespace stage {

enum class Iset : std::uint8_t { arm = 0, thumb = 1 };

inline std::uint32_t slot_step(Iset iset) { return iset == Iset::arm ? 4 : 2; }

enum class Shift : std::uint8_t { lsl, lsr, asr, ror };

// Instruction classes; each has one lowering file (lower_data, lower_memory, lower_branch).
enum class Kind : std::uint8_t {
    none,            // no lowering: `reason` says why
    data,            // data processing, ARM and Thumb alike (`op`, `set_flags`, `op2`)
    multiply,        // MUL family, SMULBB, SMLABB (`mul`)
    clz,
    single,          // single load or store (`mem`)
    block,           // LDM, STM, PUSH, POP (`block`)
    branch,          // B, Bcc with an encoded target
    call,            // ARM BL, ARM BLX immediate, BLX register, second halves of Thumb BL/BLX pairs
    call_prefix,     // first half of a Thumb BL or BLX pair
    exchange,        // BX register
    computed_branch, // ARM ADDcc pc, pc, Rm, LSL #2; Thumb ADD pc, Rm
};

// Data-processing opcodes in their ARM encoding order.
enum class DpOp : std::uint8_t { and_, eor, sub, rsb, add, adc, sbc, rsc, tst, teq, cmp, cmn, orr, mov, bic, mvn };

enum class MulOp : std::uint8_t { mul, muls, mla, umull, smull, thumb_mul, smulbb, smlabb };

// Operand 2 of data processing. Thumb forms are expressed in the same terms.
struct Operand2 {
    enum class Kind : std::uint8_t { imm, reg_imm_shift, reg_reg_shift } kind = Kind::imm;
    std::uint32_t imm = 0;   // Kind::imm: the value, rotation already applied
    std::int8_t imm_carry = -1; // Kind::imm: -1 the current carry, else the constant 0 or 1
    std::uint8_t rm = 0;
    Shift shift = Shift::lsl;
    std::uint8_t amount = 0; // Kind::reg_imm_shift: 0..31 (LSL #0 is Rm itself)
    std::uint8_t rs = 0;     // Kind::reg_reg_shift
};

enum class CallForm : std::uint8_t { arm_bl, thumb_bl, thumb_blx, arm_blx_imm, blx_reg };

// Single transfers.
enum class Addressing : std::uint8_t { offset_imm, post_imm, offset_reg, literal };

struct MemAccess {
    bool load = true;
    bool sign = false;        // LDRSB, LDRSH
    std::uint8_t size = 4;    // 1, 2 or 4
    Addressing addressing = Addressing::offset_imm;
    std::uint8_t rn = 0;      // base register (unused for literal)
    std::uint8_t rm = 0;      // index register for offset_reg
    Shift shift = Shift::lsl; // offset_reg scaling
    std::uint8_t amount = 0;  // offset_reg scaling amount, 0 for none
    bool subtract = false;    // immediate offsets: Rn - imm
    std::uint32_t offset = 0; // immediate offset, or the literal address for Addressing::literal
};

enum class BlockMode : std::uint8_t { ia, ib, db };

struct BlockTransfer {
    bool load = true;
    BlockMode mode = BlockMode::ia;
    bool writeback = false;
    std::uint8_t rn = 13;
    std::uint16_t list = 0;
};

struct Insn {
    Iset iset = Iset::arm;
    std::uint32_t addr = 0;
    std::uint32_t raw = 0;
    Kind kind = Kind::none;
    std::uint8_t cond = 14;  // 14 always; Thumb only Bcc carries another
    std::string text;        // disassembly for the comment above the slot
    std::string reason;      // Kind::none: why there is no lowering

    // data processing
    DpOp op = DpOp::mov;
    bool set_flags = false;
    std::uint8_t rd = 0, rn = 0;
    Operand2 op2;
    // multiply: rd is the destination (RdLo for long forms), rn the accumulator, rd_hi RdHi;
    // rm also names the register of BX, BLX and the computed branches
    MulOp mul = MulOp::mul;
    std::uint8_t rm = 0, rs = 0, rd_hi = 0;

    MemAccess mem;
    BlockTransfer block;

    // transfers
    CallForm call = CallForm::arm_bl;
    std::uint32_t target = 0;      // encoded target: B, Bcc, ARM BL, ARM BLX immediate (bit 0 clear)
    std::int32_t prefix_offset = 0; // first half of a Thumb pair: sign-extended hi << 12
    std::uint32_t suffix_offset = 0; // second half of a Thumb pair: lo << 1

    // The value that PC reads as when this instruction uses it as an operand.
    std::uint32_t pc_value() const { return addr + (iset == Iset::arm ? 8 : 4); }
};

bool is_unconditional_transfer(const Insn& insn);
bool reads_literal(const Insn& insn);  // a PC-relative load: mem.offset is the word it reads
bool loads_pc(const Insn& insn);       // a block load with PC in its list

} // namespace stage
