// Seeded random programs made only of the forms that the translator lowers, ARM and
// Thumb, for differential runs against the oracle: straight-line data processing and
// multiplies, loops (counted backward branches), forward conditional branches,
// computed branches, calls between functions in the same and in other banks (every
// call form, with interworking returns), and memory traffic through every region, the
// slow windows and memory outside the regions.
//
// Shape: banks of kFunctionsPerBank functions at fixed slots; function i calls only
// functions with a higher index, so every program ends; each function saves r4-r7 and
// LR and returns by one of the return forms.  The last slot of a bank may hold a lead-in
// whose code ends at the bank's last slot and continues in the next bank's first function.  r6 is the memory base (loaded from the
// literal pool), r7 the loop counter; r0-r5 and r8-r12 hold data.  Labels that start
// with "E" mark code that only a computed branch reaches: extra entry points.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace stage_test {

constexpr uint32_t kFunctionsPerBank = 6;
constexpr uint32_t kFunctionSlot = 0x2A0;  // bytes per function slot in a bank

// A function is a normal one (saves, works, returns), a lead-in (saves and works, then
// runs off the end of its bank into the next bank, at most ending in the first half of
// a Thumb BL or BLX pair) or the continuation that the lead-in falls into (it starts at
// the next bank's base, with the pair's second half, and returns for the lead-in).
enum class FunctionKind { normal, lead_in, continuation };

struct GeneratedFunction {
    uint32_t address;
    bool thumb;
    FunctionKind kind = FunctionKind::normal;
    // Continuations are reached only by falling through, so runs do not start there.
    bool run_entry() const { return kind != FunctionKind::continuation; }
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
    bool fall_through = true;      // banks may end in a lead-in that falls into the next bank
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
