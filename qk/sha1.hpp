// SHA-1 (FIPS 180-1) of in-memory data and of whole files, with progress reports for the
// launcher's cartridge check, which hashes a 64 MiB image on its only thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define QK_SHA1_HAS_SHANI_PATH 1
#endif

namespace qk {

namespace detail {

// Tests set this to run the portable compression on a CPU that has the SHA extensions.
inline bool g_sha1_force_portable = false;

inline std::uint32_t rotl(std::uint32_t x, int n) { return x << n | x >> (32 - n); }

inline std::uint32_t load_be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

inline void sha1_compress_portable(std::uint32_t h[5], const std::uint8_t* p, std::size_t blocks) {
    for (; blocks; --blocks, p += 64) {
        std::uint32_t w[16];
        for (int i = 0; i < 16; ++i) w[i] = load_be32(p + 4 * i);
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int t = 0; t < 80; ++t) {
            if (t >= 16) w[t & 15] = rotl(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1);
            std::uint32_t f, k;
            if (t < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (t < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (t < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            const std::uint32_t temp = rotl(a, 5) + f + e + k + w[t & 15];
            e = d;
            d = c;
            c = rotl(b, 30);
            b = a;
            a = temp;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
}

#ifdef QK_SHA1_HAS_SHANI_PATH

// Only these functions are compiled for the SHA extensions, so the rest of the program runs on any
// x86-64 CPU; they are called only after cpuid has confirmed support.
#define QK_SHA1_TARGET __attribute__((target("sha,sse4.1")))

inline bool cpu_has_sha_ni() {
    static const bool has = [] {
        unsigned a, b, c, d;
        if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSE4_1)) return false;
        return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_SHA) != 0;
    }();
    return has;
}

// One group of four rounds. w[] is a rolling window over the schedule: on entry to group g it
// holds W[g-4..g-1] (four words each); e holds ABCD from before the previous group.
template <int G>
QK_SHA1_TARGET __attribute__((always_inline)) inline void sha1_group(__m128i& abcd, __m128i& e, __m128i (&w)[4]) {
    if constexpr (G >= 4)
        w[G % 4] = _mm_sha1msg2_epu32(
            _mm_xor_si128(_mm_sha1msg1_epu32(w[G % 4], w[(G + 1) % 4]), w[(G + 2) % 4]), w[(G + 3) % 4]);
    if constexpr (G == 0)
        e = _mm_add_epi32(e, w[0]);
    else
        e = _mm_sha1nexte_epu32(e, w[G % 4]);
    const __m128i before = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e, G / 5);
    e = before;
}

template <std::size_t... G>
QK_SHA1_TARGET __attribute__((always_inline)) inline void sha1_groups(__m128i& abcd, __m128i& e, __m128i (&w)[4],
                                                                      std::index_sequence<G...>) {
    (sha1_group<static_cast<int>(G)>(abcd, e, w), ...);
}

QK_SHA1_TARGET inline void sha1_compress_shani(std::uint32_t h[5], const std::uint8_t* p, std::size_t blocks) {
    const __m128i byte_swap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    // Lane 3 holds A (and E), the order the instructions expect.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0);
    for (; blocks; --blocks, p += 64) {
        const __m128i abcd_in = abcd, e_in = e0;
        __m128i w[4];
        for (int i = 0; i < 4; ++i)
            w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), byte_swap);
        __m128i e = e0;
        sha1_groups(abcd, e, w, std::make_index_sequence<20>{});
        e0 = _mm_sha1nexte_epu32(e, e_in);
        abcd = _mm_add_epi32(abcd, abcd_in);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(abcd, 0x1B));
    h[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));
}

#undef QK_SHA1_TARGET

#else

inline bool cpu_has_sha_ni() { return false; }

#endif

inline void sha1_compress(std::uint32_t h[5], const std::uint8_t* p, std::size_t blocks) {
#ifdef QK_SHA1_HAS_SHANI_PATH
    if (!g_sha1_force_portable && cpu_has_sha_ni()) return sha1_compress_shani(h, p, blocks);
#endif
    sha1_compress_portable(h, p, blocks);
}

}  // namespace detail

// SHA-1 context kept in the caller's storage; serves one message: update or hash_file, then
// hex_digest once.
struct Sha1 {
    using Progress = void (*)(std::int64_t done, std::int64_t size);

    std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::uint64_t length = 0;
    std::uint8_t block[64] = {};
    std::uint64_t fill = 0;

    void update(const void* data, std::size_t count) {
        if (!count) return;
        auto p = static_cast<const std::uint8_t*>(data);
        length += count;
        if (fill) {
            const std::size_t take = std::min<std::size_t>(64 - fill, count);
            std::memcpy(block + fill, p, take);
            fill += take;
            p += take;
            count -= take;
            if (fill < 64) return;
            detail::sha1_compress(h, block, 1);
            fill = 0;
        }
        // Whole blocks straight from the caller's data; only a tail is kept for the next call.
        detail::sha1_compress(h, p, count / 64);
        p += count / 64 * 64;
        count %= 64;
        if (count) std::memcpy(block, p, count);
        fill = count;
    }

#ifdef _WIN32
    bool hash_file(const wchar_t* path, Progress progress) { return hash_stream(_wfopen(path, L"rb"), progress); }
    bool hash_file(const std::wstring& path, Progress progress) { return hash_file(path.c_str(), progress); }
#else
    bool hash_file(const char* path, Progress progress) { return hash_stream(std::fopen(path, "rb"), progress); }
    bool hash_file(const std::string& path, Progress progress) { return hash_file(path.c_str(), progress); }
#endif

    // Finishes the message: the 0x80 byte, zeros up to 56 mod 64, then the bit length big-endian.
    std::string hex_digest() {
        const std::uint64_t bits = length * 8;
        std::uint8_t pad[72] = {0x80};
        const std::size_t zeros = (fill < 56 ? 56 : 120) - fill;
        for (int i = 0; i < 8; ++i) pad[zeros + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
        update(pad, zeros + 8);
        static const char kHex[] = "0123456789abcdef";
        std::string out;
        for (std::uint32_t word : h)
            for (int shift = 28; shift >= 0; shift -= 4) out += kHex[word >> shift & 15];
        return out;
    }

private:
    // Shared by the UTF-16 (Windows) and the narrow (native tools) hash_file.
    bool hash_stream(std::FILE* f, Progress progress) {
        if (!f) return false;
#ifdef _WIN32
        _fseeki64(f, 0, SEEK_END);
        const std::int64_t size = _ftelli64(f);
        _fseeki64(f, 0, SEEK_SET);
#else
        fseeko(f, 0, SEEK_END);
        const std::int64_t size = ftello(f);
        fseeko(f, 0, SEEK_SET);
#endif
        unsigned char buffer[65536];
        std::int64_t done = 0;
        while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, f)) {
            update(buffer, got);
            done += static_cast<std::int64_t>(got);
            if (progress) progress(done, size);
        }
        const bool ok = !std::ferror(f);
        std::fclose(f);
        return ok;
    }
};

}  // namespace qk
