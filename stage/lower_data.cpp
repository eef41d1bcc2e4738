// Data processing, multiplies and CLZ, ARM and Thumb: one table of operations that
// gives each opcode's result and the flag function its S form calls.
#include "lower.hpp"
#include "text.hpp"

namespace stage {
namespace {

// Chooses which runtime flag helper an S form calls, and in what operand order; flag_call turns it
// into a statement.
enum class Flags { logic, add, sub, sub_reversed, adc, sbc };

// Holds one row per data-processing opcode. Rows whose writes_rd is false compute res only for the
// flag call.
struct DpRow {
    const char* result;  // C expression over a (Rn), b (operand 2) and c (the current carry)
    Flags flags;
    bool writes_rd;
};

// Indexed by DpOp. RSC, TEQ and CMN have no lowering; decode never lets them through.
const DpRow kDpRows[16] = {
    {"a & b", Flags::logic, true},         // AND
    {"a ^ b", Flags::logic, true},         // EOR (Thumb only with flags)
    {"a - b", Flags::sub, true},           // SUB
    {"b - a", Flags::sub_reversed, true},  // RSB, Thumb NEG
    {"a + b", Flags::add, true},           // ADD
    {"a + b + c", Flags::adc, true},       // ADC
    {"a - b - 1u + c", Flags::sbc, true},  // SBC
    {nullptr, Flags::sub, true},           // RSC
    {"a & b", Flags::logic, false},        // TST
    {nullptr, Flags::logic, false},        // TEQ
    {"a - b", Flags::sub, false},          // CMP
    {nullptr, Flags::add, false},          // CMN
    {"a | b", Flags::logic, true},         // ORR
    {"b", Flags::logic, true},             // MOV
    {"a & ~b", Flags::logic, true},        // BIC
    {"~b", Flags::logic, true},            // MVN
};

// The statement refers to a, b, c, res and sc, so these names must match the locals that lower_dp
// and operand2 declare. sub_reversed swaps the operands so that RSB's b - a gets the borrow and
// overflow of a subtraction from b. Logic ops take the shifter carry sc rather than computing an
// arithmetic carry.
std::string flag_call(Flags flags) {
    switch (flags) {
    case Flags::logic: return "arm_set_nzc_logic(res, sc);";
    case Flags::add: return "arm_set_nzcv_add(a, b, res);";
    case Flags::sub: return "arm_set_nzcv_sub(a, b, res);";
    case Flags::sub_reversed: return "arm_set_nzcv_sub(b, a, res);";
    case Flags::adc: return "arm_set_nzcv_adc(a, b, c, res);";
    case Flags::sbc: return "arm_set_nzcv_sbc(a, b, c, res);";
    }
    return {};
}

// Operand 2's value, and where `want_carry`, the shifter carry into `sc`.
void operand2(const Insn& insn, bool want_carry, std::string& out) {
    const Operand2& op2 = insn.op2;
    // Going through reg_value makes Rm = 15 become the instruction's PC value as a constant.
    const std::string rm = reg_value(insn, op2.rm);
    switch (op2.kind) {
    case Operand2::Kind::imm:
        out += "        uint32_t b = " + c_hex(op2.imm) + ";\n";
        // A negative imm_carry means the carry flag passes through unchanged, so the generated
        // code writes CARRY.
        if (want_carry)
            out += "        uint32_t sc = " + (op2.imm_carry < 0 ? std::string("CARRY") : c_hex(op2.imm_carry)) + ";\n";
        return;
    case Operand2::Kind::reg_imm_shift: {
        const unsigned n = op2.amount;
        // An amount of zero emits Rm unchanged and keeps the carry. Keeping zero out of the cases
        // below stops ROR from emitting m << 32 and the carry expression from using n - 1.
        if (n == 0) {
            out += "        uint32_t b = " + rm + ";\n";
            if (want_carry) out += "        uint32_t sc = CARRY;\n";
            return;
        }
        const std::string amount = c_hex(n);
        out += "        uint32_t m = " + rm + ";\n";
        switch (op2.shift) {
        case Shift::lsl: out += "        uint32_t b = m << " + amount + ";\n"; break;
        case Shift::lsr: out += "        uint32_t b = m >> " + amount + ";\n"; break;
        case Shift::asr: out += "        uint32_t b = (uint32_t)((int32_t)m >> " + amount + ");\n"; break;
        // Builds rotate right from two shifts. For example, n = 8 gives (m >> 0x8) | (m << 0x18).
        case Shift::ror: out += "        uint32_t b = (m >> " + amount + ") | (m << " + c_hex(32 - n) + ");\n"; break;
        }
        if (want_carry)
            out += "        uint32_t sc = (m >> " + c_hex(op2.shift == Shift::lsl ? 32 - n : n - 1) + ") & 1u;\n";
        return;
    }
    case Operand2::Kind::reg_reg_shift: {
        // Indexed by the Shift value, so the order must follow the enum: lsl, lsr, asr, ror.
        static const char* const kHelper[4] = {"shift_lsl_by_reg", "shift_lsr_by_reg", "shift_asr_by_reg",
                                               "shift_ror_by_reg"};
        // The helper writes the carry through &sc, so sc is declared first and starts from the
        // current carry.
        out += "        uint32_t sc = CARRY;\n";
        out += strf("        uint32_t b = %s(%s, %s & 0xFFu, &sc);\n", kHelper[static_cast<int>(op2.shift)], rm.c_str(),
                    reg_value(insn, op2.rs).c_str());
        // sc exists on this path even without flags; the cast keeps it from being reported as
        // unused.
        if (!want_carry) out += "        (void)sc;\n";
        return;
    }
    }
}

void lower_dp(const SlotContext& slot, std::string& out) {
    const Insn& insn = slot.insn;
    // The table is indexed by DpOp's numeric value, so its row order must follow that enum.
    const DpRow& row = kDpRows[static_cast<int>(insn.op)];
    const bool flags = insn.set_flags;
    // Only logic ops need sc from operand2, because the arithmetic flag helpers get a, b, c and
    // res instead.
    const bool want_carry = flags && row.flags == Flags::logic;
    // MOV and MVN rows use only b, so no a is declared for them.
    const bool uses_a = insn.op != DpOp::mov && insn.op != DpOp::mvn;
    const bool uses_c = insn.op == DpOp::adc || insn.op == DpOp::sbc;
    out += "    {\n";
    if (uses_a) out += "        uint32_t a = " + reg_value(insn, insn.rn) + ";\n";
    operand2(insn, want_carry, out);
    if (uses_c) out += "        uint32_t c = CARRY;\n";
    // For SBC, res is a - b - 1u + c. With c = 1 this is plain a - b; with c = 0 it is one less.
    out += strf("        uint32_t res = %s;\n", row.result);
    if (flags) out += "        " + flag_call(row.flags) + "\n";
    // Rd is written after the flag call, so the flags see the operands as read.
    if (row.writes_rd) out += strf("        cpu->r[%u] = res;\n", insn.rd);
    out += "    }\n";
    const bool reg_shift = insn.op2.kind == Operand2::Kind::reg_reg_shift;
    // A register-specified shift costs one cycle more than base.
    out += strf("    SLOT_END(%s, %s)\n", c_hex(slot.next).c_str(), reg_shift ? "base + 1u" : "base");
}

// Multiplies: runtime_mul_cycles with the form's two constant flags, then the product.
void lower_mul(const SlotContext& slot, std::string& out) {
    const Insn& i = slot.insn;
    // This default covers MUL, MLA and the long multiplies. The flag-setting forms raise it to
    // base + 3u, and the halfword forms lower it to base.
    const char* cost = "base + 1u";
    out += "    {\n";
    switch (i.mul) {
    case MulOp::mul:
    case MulOp::muls:
    case MulOp::mla:
        out += strf("        uint32_t m = cpu->r[%u], s = cpu->r[%u];\n", i.rm, i.rs);
        if (i.mul == MulOp::mla) out += strf("        uint32_t n = cpu->r[%u];\n", i.rn);
        // The returned count is discarded; the cost passed to SLOT_END is fixed per form.
        out += strf("        (void)runtime_mul_cycles(s, 0x1u, %s);\n", i.mul == MulOp::mla ? "0x1u" : "0x0u");
        // The low 32 bits of a product are the same for signed and unsigned operands, so MUL and
        // MLA need no sign handling.
        out += strf("        uint32_t res = m * s%s;\n", i.mul == MulOp::mla ? " + n" : "");
        out += strf("        cpu->r[%u] = res;\n", i.rd);
        if (i.mul == MulOp::muls) {
            out += "        arm_set_nz(res);\n";
            cost = "base + 3u";
        }
        break;
    case MulOp::thumb_mul:
        // Thumb MUL uses Rd as both destination and first operand, and always sets N and Z.
        out += strf("        uint32_t d = cpu->r[%u], s = cpu->r[%u];\n", i.rd, i.rs);
        out += "        (void)runtime_mul_cycles(d, 0x0u, 0x0u);\n";
        out += "        uint32_t res = d * s;\n";
        out += strf("        cpu->r[%u] = res;\n", i.rd);
        out += "        arm_set_nz(res);\n";
        cost = "base + 3u";
        break;
    case MulOp::umull:
    case MulOp::smull: {
        const bool sign = i.mul == MulOp::smull;
        out += strf("        uint32_t m = cpu->r[%u], s = cpu->r[%u];\n", i.rm, i.rs);
        out += strf("        (void)runtime_mul_cycles(s, %s, 0x1u);\n", sign ? "0x1u" : "0x0u");
        // The 64-bit product keeps the full result. For example, m = s = 0xFFFFFFFF gives p = 1
        // for SMULL and 0xFFFFFFFE00000001 for UMULL.
        out += sign ? "        uint64_t p = (uint64_t)((int64_t)(int32_t)m * (int64_t)(int32_t)s);\n"
                    : "        uint64_t p = (uint64_t)m * (uint64_t)s;\n";
        // The operands were copied into m and s first, so writing RdLo cannot change them even if
        // RdLo is Rm or Rs.
        out += strf("        cpu->r[%u] = (uint32_t)p;\n", i.rd);
        out += strf("        cpu->r[%u] = (uint32_t)(p >> 32);\n", i.rd_hi);
        break;
    }
    case MulOp::smulbb:
        // Both operands are sign-extended bottom halfwords. Even -32768 * -32768 = 0x40000000 fits
        // in int32_t.
        out += strf("        int32_t p = (int32_t)(int16_t)cpu->r[%u] * (int32_t)(int16_t)cpu->r[%u];\n", i.rm, i.rs);
        out += strf("        cpu->r[%u] = (uint32_t)p;\n", i.rd);
        cost = "base";
        break;
    case MulOp::smlabb:
        out += strf("        int32_t p = (int32_t)(int16_t)cpu->r[%u] * (int32_t)(int16_t)cpu->r[%u];\n", i.rm, i.rs);
        // The add is done in 64 bits so overflow shows up: sum differs from lo read back as
        // signed. For example, p = 0x40000000 and Rn = 0x40000000 give sum 0x80000000, whose low
        // word reads back negative, so Q is set.
        out += strf("        int64_t sum = (int64_t)p + (int64_t)(int32_t)cpu->r[%u];\n", i.rn);
        out += "        uint32_t lo = (uint32_t)sum;\n";
        out += strf("        cpu->r[%u] = lo;\n", i.rd);
        out += "        if (sum != (int64_t)(int32_t)lo)\n";
        out += "            cpu->cpsr |= 0x08000000u; /* Q, sticky */\n";
        cost = "base";
        break;
    }
    out += "    }\n";
    out += strf("    SLOT_END(%s, %s)\n", c_hex(slot.next).c_str(), cost);
}

} // namespace

// R15 becomes the constant insn.pc_value(), known at generation time, instead of a read of
// cpu->r[15].
std::string reg_value(const Insn& insn, unsigned r) {
    return r == 15 ? c_hex(insn.pc_value()) : strf("cpu->r[%u]", r);
}

void lower_data(const SlotContext& slot, std::string& out) {
    // Any kind other than data or multiply is lowered as CLZ.
    switch (slot.insn.kind) {
    case Kind::data:
        lower_dp(slot, out);
        break;
    case Kind::multiply:
        lower_mul(slot, out);
        break;
    default:  // CLZ
        out += strf("    cpu->r[%u] = runtime_clz(cpu->r[%u]);\n", slot.insn.rd, slot.insn.rm);
        out += strf("    SLOT_END(%s, base)\n", c_hex(slot.next).c_str());
        break;
    }
}

} // namespace stage
