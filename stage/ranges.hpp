// Function ranges of a bank: checking ranges given explicitly, and choosing them
// from entry points by following the code.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "insn.hpp"

namespace stage {

constexpr std::uint32_t kBankSize = 0x1000;

struct Bank {
    std::uint32_t base = 0;           // a multiple of 0x1000
    std::vector<std::uint8_t> bytes;  // kBankSize bytes of code and data

    std::uint32_t end() const { return base + kBankSize; }
    bool contains(std::uint32_t addr) const { return addr - base < kBankSize; }
    std::uint32_t last_slot(Iset iset) const { return end() - slot_step(iset); }
    std::uint32_t read(Iset iset, std::uint32_t addr) const;  // the ARM word or Thumb halfword at addr
};

struct FunctionRange {
    Iset iset = Iset::arm;
    std::uint32_t start = 0;
    std::uint32_t length = 0;
};

struct EntryPoint {
    Iset iset = Iset::arm;
    std::uint32_t addr = 0;
};

// A translated function: its range and its decoded slots in address order.
struct Function {
    Iset iset = Iset::arm;
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    unsigned number = 0;  // the N of its validation record
    std::vector<Insn> slots;

    std::uint32_t end() const { return start + length; }
    bool holds(std::uint32_t addr) const { return addr - start < length; }
};

// A range that entry-point choice left out, and why.
struct LeftOut {
    Iset iset = Iset::arm;
    std::uint32_t start = 0;
    std::string reason;
};

struct RangeChoice {
    std::vector<Function> functions;
    std::vector<LeftOut> left_out;
};

// Bad input: the message names the address and the reason.
class RangeError : public std::runtime_error {
public:
    RangeError(std::uint32_t addr, const std::string& reason);
    std::uint32_t addr;
};

// Checks explicit ranges (inside the bank, aligned, not overlapping, every slot
// lowered, ending on an unconditional transfer or the bank's last slot, no literal
// word inside a range) and decodes them; throws RangeError on the first fault.
std::vector<Function> check_ranges(const Bank& bank, std::vector<FunctionRange> ranges);

// Chooses ranges from entry points; throws RangeError for an entry point outside the
// bank or misaligned, and when no range can be kept.
RangeChoice choose_ranges(const Bank& bank, const std::vector<EntryPoint>& entries);

const char* iset_name(Iset iset);

} // namespace stage
