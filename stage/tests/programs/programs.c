/* Small freestanding C programs for translation tests: compiled by arm-none-eabi-gcc for
 * ARMv5TE in ARM and Thumb state, translated bank by bank, and run against Unicorn.
 * Each run_* function is an entry point taking one argument and returning a checksum.
 * No division and no library calls, so nothing outside this file is linked. */

typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;

static int g_numbers[96];
static u8 g_bytes[256];
static u16 g_halves[64];

struct item {
    int key;
    short weight;
    u8 flags;
    u8 tag;
};
static struct item g_items[24];

static u32 next_random(u32 *state) {
    *state = *state * 1664525u + 1013904223u;
    return *state >> 8;
}

__attribute__((noinline)) static void insertion_sort(int *a, int n) {
    for (int i = 1; i < n; ++i) {
        int v = a[i], j = i - 1;
        while (j >= 0 && a[j] > v) {
            a[j + 1] = a[j];
            --j;
        }
        a[j + 1] = v;
    }
}

int run_sort(int seed) {
    u32 state = (u32)seed;
    for (int i = 0; i < 96; ++i) g_numbers[i] = (int)(next_random(&state) & 0xFFFF) - 0x8000;
    insertion_sort(g_numbers, 96);
    u32 sum = 0;
    for (int i = 0; i < 96; ++i) sum = sum * 31u + (u32)g_numbers[i];
    return (int)sum;
}

u32 run_crc(u32 seed) {
    u32 state = seed;
    for (int i = 0; i < 256; ++i) g_bytes[i] = (u8)next_random(&state);
    u32 crc = 0xFFFFFFFFu;
    for (int i = 0; i < 256; ++i) {
        crc ^= g_bytes[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

__attribute__((noinline)) static int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

int run_fib(int n) { return fib(n & 15); }

__attribute__((noinline)) static int weigh(const struct item *it) {
    int w = it->weight;
    if (it->flags & 1) w = -w;
    if (it->flags & 2) w <<= 2;
    return w + it->tag;
}

int run_items(int seed) {
    u32 state = (u32)seed;
    for (int i = 0; i < 24; ++i) {
        g_items[i].key = (int)next_random(&state);
        g_items[i].weight = (short)next_random(&state);
        g_items[i].flags = (u8)(next_random(&state) & 3);
        g_items[i].tag = (u8)next_random(&state);
    }
    long long total = 0;
    for (int i = 0; i < 24; ++i) total += (long long)weigh(&g_items[i]) * g_items[i].key;
    return (int)(total ^ (total >> 32));
}

int run_halves(int seed) {
    u32 state = (u32)seed;
    for (int i = 0; i < 64; ++i) g_halves[i] = (u16)next_random(&state);
    int acc = 0;
    for (int i = 0; i < 64; ++i) {
        short s = (short)g_halves[i];
        acc += s > 0 ? s : -s;
        acc ^= g_halves[63 - i];
    }
    return acc;
}

int run_bits(int seed) {
    u32 x = (u32)seed | 1u, count = 0;
    for (int i = 0; i < 32; ++i) {
        count += __builtin_clz(x);
        x = (x << 3) | (x >> 29);
        x ^= x >> 7;
    }
    return (int)count;
}
