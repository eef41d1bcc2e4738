// The demo cartridge and its stage modules as the build made them, for tests that run
// the real programs on them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files.h"

namespace e2e {

fs::path demo_cartridge();
// The folder of the demo program's modules, and one with a module of its entry bank
// that was built for another cartridge digest.
fs::path demo_live_cache();
fs::path other_digest_cache();
std::vector<fs::path> module_files(const fs::path &folder);
// The result the demo program computes, from the same sources compiled for this machine.
uint32_t expected_demo_result();
// "0x" and 8 uppercase hex digits, as the engine reports the result.
std::string hex32(uint32_t value);
// Copies the modules of from into to, changing one byte of the code that the module of
// the given bank carries (in every copy of it that the module holds); returns that
// module's file name.
std::string copy_with_changed_code_byte(const fs::path &from, const fs::path &to, uint32_t bank);

}  // namespace e2e
