#include "demo.h"

uint32_t fnv1a(const char *text)
{
    uint32_t hash = 0x811C9DC5u;
    while (*text) {
        hash ^= (uint8_t)*text++;
        hash *= 0x01000193u;
    }
    return hash;
}

static uint32_t twice(uint32_t value) { return value * 2u + 1u; }

typedef uint32_t (*step_fn)(uint32_t);

/* Calls through pointers: to Thumb code of this bank and to ARM code of bank 2. */
uint32_t apply_all(uint32_t value)
{
    static const step_fn kSteps[] = { twice, lcg_next, twice, lcg_next };
    for (uint32_t i = 0; i < sizeof kSteps / sizeof kSteps[0]; i++)
        value = kSteps[i](value);
    return value;
}

/* Halfword and byte stores, read back by sum_signed_halves. */
uint32_t fold_halves(uint16_t *halves, uint8_t *bytes, const uint32_t *words, uint32_t count)
{
    uint32_t acc = 0;
    for (uint32_t i = 0; i < count; i++) {
        halves[i] = (uint16_t)(words[i] >> 7);
        bytes[i] = (uint8_t)(words[i] >> 3);
        acc += halves[i] + bytes[i];
    }
    return acc;
}
