// Random encodings that the translator lowers, for corpora of generated banks (the
// corpus benchmark and the accepted-input test).
#pragma once

#include <cstdint>
#include <functional>
#include <random>

#include "insn.hpp"
#include "ranges.hpp"

namespace stage_test {

// A random ARM word or Thumb halfword at addr that decodes to a form with a lowering
// and that `wanted` accepts.  ARM words carry a condition other than AL (0 to 13) in
// conditional_percent of the draws.
std::uint32_t random_lowered(std::mt19937 &rng, stage::Iset iset, std::uint32_t addr, unsigned conditional_percent,
                             const std::function<bool(const stage::Insn &)> &wanted);

// Stores an ARM word or Thumb halfword into the bank, little-endian.
void put_slot(stage::Bank &bank, stage::Iset iset, std::uint32_t addr, std::uint32_t raw);

}  // namespace stage_test
