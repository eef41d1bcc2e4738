/* The host build's counterpart of blocks.S, step for step (little-endian words). */
#include "demo.h"

uint32_t block_fold(uint32_t *dst, const uint32_t *src, uint32_t pairs)
{
    uint32_t fold = 0;
    /* With no pairs the result is 0 and dst is left untouched. */
    if (pairs == 0)
        return 0;
    for (uint32_t p = 0; p < pairs; p++) {
        dst[2 * p] = src[2 * p] + src[2 * p + 1];
        dst[2 * p + 1] = src[2 * p] - src[2 * p + 1];
    }
    /* The fold reads dst back, so it sees the sums and differences just stored; the top byte is
       added sign-extended, so 0x80 to 0xFF subtract. */
    for (uint32_t i = 0; i < 2 * pairs; i++) {
        const uint32_t w = dst[i];
        fold += w;
        fold ^= (w & 0xFFFFu) << 3;
        fold += (uint32_t)(int32_t)(int8_t)(uint8_t)(w >> 24);
    }
    /* The closing step reads dst[2], which needs at least two pairs. */
    if (pairs < 2)
        return fold;
    fold += dst[1];
    fold -= dst[2];
    dst[0] = fold;
    dst[1] = (dst[1] & 0xFFFF0000u) | (fold & 0xFFFFu);
    dst[1] = (dst[1] & 0xFF00FFFFu) | ((fold & 0xFFu) << 16);
    return fold;
}
