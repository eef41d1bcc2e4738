/*
 * Builds the demo's one 32-bit result: it fills a word array from a linear congruential sequence,
 * runs each bank's routines over it in a fixed order, and folds every return value into the result
 * with mix. fold_halves writes g_halves and g_bytes before sum_signed_halves reads them, and
 * block_fold writes g_folded before its CRC is taken, so the order of the calls decides the
 * result.
 */
#include "demo.h"

static const char kText[] = "Tidewell demo cartridge: ARM and Thumb code across banks.";

static uint32_t g_words[DEMO_WORDS];
static uint16_t g_halves[DEMO_WORDS];
static uint8_t g_bytes[DEMO_WORDS];
static struct quad g_quads[2][4];
static uint32_t g_folded[16];
static const uint8_t kPicks[] = {3, 14, 15, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4, 6, 2, 6, 4, 3, 3};

uint32_t crc32_bytes(const uint8_t *bytes, uint32_t count)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < count; i++) {
        crc ^= bytes[i];
        for (uint32_t bit = 0; bit < 8; bit++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

uint32_t demo_main(void)
{
    uint32_t state = 0x2468ACE1u;
    for (uint32_t i = 0; i < DEMO_WORDS; i++) {
        state = lcg_next(state);
        g_words[i] = state;
    }
    uint32_t result = crc32_bytes((const uint8_t *)g_words, sizeof g_words);

    sort_words(g_words, DEMO_WORDS);
    result = mix(result, crc32_bytes((const uint8_t *)g_words, sizeof g_words));
    result = mix(result, mul_mix(g_words, DEMO_WORDS));
    result = mix(result, fnv1a(kText));
    result = mix(result, fib(14));
    result = mix(result, fold_halves(g_halves, g_bytes, g_words, DEMO_WORDS));
    result = mix(result, sum_signed_halves((const int16_t *)g_halves, (const int8_t *)g_bytes,
                                           DEMO_WORDS));
    /* which runs from 0 to 4, so the last pass takes the default case of both selects. */
    for (uint32_t which = 0; which < 5; which++) {
        result = mix(result, select_arm(which, result));
        result = mix(result, select_thumb(which, result));
    }
    result = mix(result, apply_all(result));

    for (uint32_t i = 0; i < 4; i++) {
        g_quads[0][i].a = g_words[4 * i];
        g_quads[0][i].b = g_words[4 * i + 1];
        g_quads[0][i].c = g_words[4 * i + 2];
        g_quads[0][i].d = g_words[4 * i + 3] ^ result;
    }
    /* The quads are copied in reverse order, so the CRC below depends on where each copy lands. */
    for (uint32_t i = 0; i < 4; i++)
        copy_quad(&g_quads[1][3 - i], &g_quads[0][i]);
    result = mix(result, crc32_bytes((const uint8_t *)g_quads[1], sizeof g_quads[1]));
    result = mix(result, bit_mix(g_words, DEMO_WORDS));
    result = mix(result, table_mix(g_words, kPicks, sizeof kPicks));
    result = mix(result, block_fold(g_folded, g_words, 8));
    result = mix(result, crc32_bytes((const uint8_t *)g_folded, sizeof g_folded));
    return result;
}
