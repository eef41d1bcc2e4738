#include "demo.h"

/* Bit twiddling in Thumb code: a 64-bit sum (carries between words), rotates and shifts
 * by register amounts, bit clears and negation. */
uint32_t bit_mix(const uint32_t *words, uint32_t count)
{
    uint64_t wide = 0;
    uint32_t acc = 0x12345678u;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t w = words[i];
        const uint32_t s = i & 31u;
        wide += w;
        acc ^= (w >> s) | (w << ((32u - s) & 31u));
        acc += (uint32_t)((int32_t)w >> (s & 7u));
        acc -= w & ~acc;
        acc = (0u - acc) ^ (acc << (s & 3u));
    }
    return acc ^ (uint32_t)wide ^ (uint32_t)(wide >> 32);
}

/* A structure copy becomes block loads and stores. */
void copy_quad(struct quad *dst, const struct quad *src)
{
    *dst = *src;
}
