/* The demo ARM9 program: a fixed amount of work over ARM and Thumb code in several
 * banks, folded into one 32-bit result that the program returns in r0.  The same
 * sources also compile for the host, which gives the result the translated run
 * must reproduce. */
#ifndef DEMO_H
#define DEMO_H

#include <stdint.h>

#define DEMO_WORDS 48

/* bank 0, ARM */
uint32_t demo_main(void);
uint32_t crc32_bytes(const uint8_t *bytes, uint32_t count);

struct quad {
    uint32_t a, b, c, d;
};

/* bank 1, Thumb */
void sort_words(uint32_t *words, uint32_t count);
uint32_t bit_mix(const uint32_t *words, uint32_t count);
void copy_quad(struct quad *dst, const struct quad *src);
uint32_t fib(uint32_t n);
uint32_t sum_signed_halves(const int16_t *halves, const int8_t *bytes, uint32_t count);

/* bank 2, ARM */
uint32_t lcg_next(uint32_t state);
uint32_t mul_mix(const uint32_t *words, uint32_t count);
uint32_t mix(uint32_t hash, uint32_t value);
uint32_t table_mix(const uint32_t *words, const uint8_t *picks, uint32_t count);
/* blocks.S: sums pairs of words with block transfers and post-indexed loads and stores;
 * C version for the host build in host_blocks.c. */
uint32_t block_fold(uint32_t *dst, const uint32_t *src, uint32_t pairs);

/* bank 3, Thumb and ARM */
uint32_t fnv1a(const char *text);
uint32_t apply_all(uint32_t value);
uint32_t fold_halves(uint16_t *halves, uint8_t *bytes, const uint32_t *words, uint32_t count);
/* select.S: pick one of four mixes by a computed branch (ARM) or a table of Thumb
 * branches; the C fallbacks for the host build live in host_select.c. */
uint32_t select_arm(uint32_t which, uint32_t value);
uint32_t select_thumb(uint32_t which, uint32_t value);

#endif
