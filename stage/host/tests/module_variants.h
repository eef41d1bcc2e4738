// Modules made for tests of loading: damaged copies of the hand-written fixture module,
// and two modules of one bank translated from two contents of it.
#pragma once

#include "translate.h"

#include <cstdint>
#include <string>
#include <vector>

namespace stage_test {

struct DamagedModule {
    std::string damage;   // what is broken
    std::string path;     // the module file
    std::string message;  // a part of the one line that refuses it
};

// Modules that load (or files that claim to be modules) whose tables or bytes are
// broken, each with the line that the stand-in engine must refuse it with.  Builds every
// damaged variant under dir: natively (.so) or, with dll, with mingw (.dll).
std::vector<DamagedModule> build_damaged_modules(const std::string &fixture_dir, const std::string &dir, bool dll);

// Two contents of the bank at kBase and the native module translated from each.  The
// first holds an ARM function at the base that returns r0 = 1; the second another one
// there (r0 = 7) and one at base + 0x100 (r0 = 3).
struct TwoContents {
    static constexpr uint32_t kBase = 0x02100000;
    std::vector<uint8_t> first, second;
    BankModule first_module, second_module;
};
TwoContents build_two_contents(const std::string &dir);

}  // namespace stage_test
