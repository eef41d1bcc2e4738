// ARM and Thumb snippets assembled for ARMv5TE with arm-none-eabi-as, linked at the
// address where they will run (so absolute branch targets resolve), as raw bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace stage_test {

// source starts in ARM or Thumb state (".arm" / ".thumb" is prepended); it may switch.
std::vector<uint8_t> assemble(const std::string &source, bool thumb, uint32_t address);

}  // namespace stage_test
