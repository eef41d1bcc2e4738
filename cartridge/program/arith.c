/*
 * Arithmetic mixers over 32-bit words, all wrapping modulo 2^32: a linear congruential step, a
 * multiply-and-shift hash step, and two loops that fold a word array through long, signed and
 * halfword multiplies, leading-zero counts, register shifts and a 64-bit sum.
 */
#include "demo.h"

uint32_t lcg_next(uint32_t state)
{
    return state * 1664525u + 1013904223u;
}

uint32_t mix(uint32_t hash, uint32_t value)
{
    hash += value;
    hash *= 0x9E3779B1u;
    return hash + (hash >> 15);
}

/* Long and halfword multiplies and count-leading-zeros over the words. */
uint32_t mul_mix(const uint32_t *words, uint32_t count)
{
    uint32_t acc = 0;
    /* The loop stops one short because each step reads a pair, so a count of 0 or 1 returns 0. */
    for (uint32_t i = 0; i + 1 < count; i++) {
        uint32_t a = words[i];
        uint32_t b = words[i + 1];
        acc += (uint32_t)(((uint64_t)a * b) >> 32);
        acc += (uint32_t)(((int64_t)(int32_t)a * (int32_t)b) >> 32);
        acc += (uint32_t)((int32_t)(int16_t)a * (int32_t)(int16_t)b);
        /* __builtin_clz is undefined for 0, so a zero word counts as 32. */
        acc += a ? (uint32_t)__builtin_clz(a) : 32u;
    }
    return acc;
}

/* Scaled register offsets, shifts by register, 64-bit carries, tests and bit clears. */
uint32_t table_mix(const uint32_t *words, const uint8_t *picks, uint32_t count)
{
    uint64_t wide = 0;
    uint32_t acc = 0;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t w = words[picks[i] & 15u];
        acc |= w << (picks[i] & 7u);
        wide += w;
        if (acc & 0x80u)
            acc = ~acc;
        acc = (acc & ~w) | (w >> 28);
        acc = w - acc;
    }
    return acc + (uint32_t)(wide >> 32) + (uint32_t)wide;
}
