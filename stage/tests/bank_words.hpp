// Hand-laid banks for translator unit tests: a bank full of bytes that decode to
// nothing with a lowering, with ARM words or Thumb halfwords placed at addresses.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "ranges.hpp"

namespace stage {

constexpr std::uint32_t kBase = 0x0216B000;

// 0xDE bytes: an ARM coprocessor instruction and an undefined Thumb Bcc.
inline Bank filler_bank(std::uint32_t base = kBase) {
    Bank bank;
    bank.base = base;
    bank.bytes.assign(kBankSize, 0xDE);
    return bank;
}

inline void put_arm(Bank& bank, std::uint32_t addr, std::initializer_list<std::uint32_t> words) {
    for (std::uint32_t w : words) {
        for (int i = 0; i < 4; ++i) bank.bytes[addr - bank.base + i] = static_cast<std::uint8_t>(w >> (8 * i));
        addr += 4;
    }
}

inline void put_thumb(Bank& bank, std::uint32_t addr, std::initializer_list<std::uint16_t> halves) {
    for (std::uint16_t h : halves) {
        bank.bytes[addr - bank.base] = static_cast<std::uint8_t>(h);
        bank.bytes[addr - bank.base + 1] = static_cast<std::uint8_t>(h >> 8);
        addr += 2;
    }
}

// ARM encodings with targets.
inline std::uint32_t arm_b(std::uint32_t cond, std::uint32_t from, std::uint32_t to) {
    return cond << 28 | 0x0A000000u | (((to - from - 8) >> 2) & 0xFFFFFF);
}
inline std::uint32_t arm_bl(std::uint32_t from, std::uint32_t to) { return 0xEB000000u | (((to - from - 8) >> 2) & 0xFFFFFF); }
inline std::uint32_t arm_ldr_literal(unsigned rd, std::uint32_t from, std::uint32_t literal) {
    if (literal < from + 8) return 0xE51F0000u | rd << 12 | (from + 8 - literal);
    return 0xE59F0000u | rd << 12 | (literal - from - 8);
}

constexpr std::uint32_t kArmBxLr = 0xE12FFF1E;
constexpr std::uint32_t kArmAddR0 = 0xE2800001;  // add r0, r0, #1
constexpr std::uint32_t kArmMrs = 0xE10F0000;    // mrs r0, cpsr: no lowering
constexpr std::uint16_t kThumbBxLr = 0x4770;
constexpr std::uint16_t kThumbAddR0 = 0x3001;    // adds r0, #1

} // namespace stage
