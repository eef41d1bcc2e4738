// Translating a bank with the real stagegen command at test time, building the module
// natively and loading it, then running code translated and in the oracle from the
// same starting state.
#pragma once

#include "engine.h"
#include "oracle.h"

#include <cstdint>
#include <string>
#include <vector>

namespace stage_test {

constexpr char kTestDigest[] = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

struct BankModule {
    std::string sources;  // folder of the three generated sources
    std::string module;   // the native module built from them
};

// Runs stagegen for the bank at base (bytes padded with zeros to 4 KiB) with the
// selection arguments (for example {"--entry", "arm:0x02000000"}) and builds the module
// in work_dir.  Throws with stagegen's or the compiler's message.  Touches no engine
// state, so banks can be built on several threads at once.
BankModule build_bank_module(uint32_t base, std::vector<uint8_t> bytes, const std::vector<std::string> &selection,
                             const std::string &work_dir);
// build_bank_module, then loads the module into the engine.
const host::Module &translate_bank(uint32_t base, std::vector<uint8_t> bytes,
                                   const std::vector<std::string> &selection, const std::string &work_dir);

struct Differential {
    host::RunResult engine;
    std::string oracle_error;  // "" when Unicorn reached the return address
    std::string difference;    // "" when the states agree
};

// From the engine's current registers and memory: runs the oracle to kReturnAddress
// (LR is set to it on both sides), then the translated code with host::run, and
// compares the two states.
Differential run_both(Oracle &oracle, uint32_t entry, bool thumb, uint64_t max_instructions = 1'000'000);

}  // namespace stage_test
