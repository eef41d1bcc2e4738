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
    for (uint32_t i = 0; i + 1 < count; i++) {
        uint32_t a = words[i];
        uint32_t b = words[i + 1];
        acc += (uint32_t)(((uint64_t)a * b) >> 32);
        acc += (uint32_t)(((int64_t)(int32_t)a * (int32_t)b) >> 32);
        acc += (uint32_t)((int32_t)(int16_t)a * (int32_t)(int16_t)b);
        acc += a ? (uint32_t)__builtin_clz(a) : 32u;
    }
    return acc;
}
