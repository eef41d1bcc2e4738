// ARM and Thumb decoding into the instruction model of insn.hpp.
#pragma once

#include <cstdint>

#include "insn.hpp"

namespace stage {

// `raw` is the 32-bit ARM word or the 16-bit Thumb halfword at `addr`. Every
// encoding decodes: a form without a lowering comes back as Kind::none with its reason.
Insn decode(Iset iset, std::uint32_t addr, std::uint32_t raw);
Insn decode_arm(std::uint32_t addr, std::uint32_t raw);
Insn decode_thumb(std::uint32_t addr, std::uint16_t raw);

// Helpers shared by both decoders.
namespace detail {
// Bits hi..lo of an encoding, and one bit.
inline std::uint32_t bits(std::uint32_t v, unsigned hi, unsigned lo) { return (v >> lo) & ((2u << (hi - lo)) - 1); }
inline bool bit(std::uint32_t v, unsigned b) { return (v >> b) & 1; }
const char* cond_suffix(unsigned cond);
const char* dp_mnemonic(DpOp op);
std::string operand2_text(const Operand2& op2);
std::string reg_list_text(std::uint16_t list);
Insn no_lowering(Insn insn, std::string reason);
} // namespace detail

} // namespace stage
