// Damaged copies of the hand-written fixture module: modules that load (or files that
// claim to be modules) whose tables or bytes are broken, each with the line that the
// stand-in engine must refuse it with.
#pragma once

#include <string>
#include <vector>

namespace stage_test {

struct DamagedModule {
    std::string damage;   // what is broken
    std::string path;     // the module file
    std::string message;  // a part of the one line that refuses it
};

// Builds every damaged variant under dir: natively (.so) or, with dll, with mingw (.dll).
std::vector<DamagedModule> build_damaged_modules(const std::string &fixture_dir, const std::string &dir, bool dll);

}  // namespace stage_test
