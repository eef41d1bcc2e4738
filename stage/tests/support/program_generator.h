// Seeded random programs made only of the forms that the translator lowers, ARM and
// Thumb, for differential runs against the oracle: straight-line data processing and
// multiplies, loops (counted backward branches), forward conditional branches,
// computed branches, calls between functions in the same and in other banks (every
// call form, with interworking returns), and memory traffic through every region, the
// slow windows and memory outside the regions.
//
// Shape: banks of kFunctionsPerBank functions at fixed slots; function i calls only
// functions with a higher index, so every program ends; each function saves r4-r7 and
// LR and returns by one of the return forms.  r6 is the memory base (loaded from the
// literal pool), r7 the loop counter; r0-r5 and r8-r12 hold data.  Labels that start
// with "E" mark code that only a computed branch reaches: extra entry points.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace stage_test {

constexpr uint32_t kFunctionsPerBank = 6;
constexpr uint32_t kFunctionSlot = 0x2A0;  // bytes per function slot in a bank

struct GeneratedFunction {
    uint32_t address;
    bool thumb;
};

struct GeneratedBank {
    uint32_t base;
    std::string source;  // assembly for arm-none-eabi-as, starting in ARM state at base
    std::vector<GeneratedFunction> functions;
};

struct ProgramOptions {
    uint32_t banks = 2;
    uint32_t first_bank = 0x02000000;
    uint32_t body_length = 24;     // instructions per function body, roughly
    bool misaligned = false;       // unaligned memory bases (needs the oracle's model)
};

struct GeneratedProgram {
    uint64_t seed;
    std::vector<GeneratedBank> banks;
    std::string listing() const;  // all banks' sources, for failure reports
};

GeneratedProgram generate_program(uint64_t seed, const ProgramOptions &options = {});

// Data areas that the programs read and write, one per kind of memory, each 4 KiB.
const std::vector<uint32_t> &data_areas();
// The stack top that runs start with.
constexpr uint32_t kProgramStackTop = 0x023FF000;

}  // namespace stage_test
