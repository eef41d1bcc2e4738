/*
 * Draws random encodings by rejection until one decodes to a lowered form that the caller's filter
 * accepts, and writes a chosen encoding into a bank's bytes.
 */
#include "random_forms.h"

#include "decode.hpp"

namespace stage_test {

std::uint32_t random_lowered(std::mt19937 &rng, stage::Iset iset, std::uint32_t addr, unsigned conditional_percent,
                             const std::function<bool(const stage::Insn &)> &wanted) {
    for (;;) {
        std::uint32_t raw = rng();
        if (iset == stage::Iset::arm) {
            // Condition 14 is AL; otherwise one of 0 to 13 replaces the top four bits of the draw.
            const std::uint32_t cond = rng() % 100 < conditional_percent ? rng() % 14 : 14;
            raw = (raw & 0x0FFFFFFF) | cond << 28;
        } else {
            raw &= 0xFFFF;
        }
        const stage::Insn insn = stage::decode(iset, addr, raw);
        if (insn.kind != stage::Kind::none && wanted(insn))
            return raw;
    }
}

void put_slot(stage::Bank &bank, stage::Iset iset, std::uint32_t addr, std::uint32_t raw) {
    for (std::uint32_t k = 0; k < stage::slot_step(iset); ++k)
        bank.bytes[addr - bank.base + k] = static_cast<std::uint8_t>(raw >> (8 * k));
}

}  // namespace stage_test
