// ARM and Thumb code assembled for ARMv5TE with arm-none-eabi-as, linked at the
// address where it will run (so absolute branch targets resolve), as raw bytes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace stage_test {

// source starts in ARM or Thumb state (".arm" / ".thumb" is prepended); it may switch.
std::vector<uint8_t> assemble(const std::string &source, bool thumb, uint32_t address);

struct Assembled {
    std::vector<uint8_t> bytes;
    std::map<std::string, uint32_t> symbols;  // every label, by name
};
// A whole source as given (it sets its own state), with its labels' addresses.
Assembled assemble_program(const std::string &source, uint32_t address);

}  // namespace stage_test
