// Small text helpers shared by the disassembler and the emitters.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

namespace stage {

// printf into a std::string.
inline std::string strf(const char* fmt, ...) __attribute__((format(gnu_printf, 1, 2)));
inline std::string strf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char small[256];
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    std::string out;
    if (n < static_cast<int>(sizeof small)) {
        out.assign(small, n < 0 ? 0 : n);
    } else {
        out.resize(n + 1);
        std::vsnprintf(out.data(), out.size(), fmt, ap);
        out.resize(n);
    }
    va_end(ap);
    return out;
}

// A constant of emitted C: hexadecimal, unsigned; addresses with all eight digits.
inline std::string c_hex(std::uint32_t v) { return strf(v > 0xFFFF ? "0x%08Xu" : "0x%Xu", v); }

// An ARM9 address as the names and comments write it.
inline std::string addr_hex(std::uint32_t v) { return strf("%08X", v); }

inline const char* reg_name(unsigned r) {
    static const char* const kNames[16] = {"r0", "r1", "r2",  "r3",  "r4",  "r5", "r6", "r7",
                                           "r8", "r9", "r10", "r11", "r12", "sp", "lr", "pc"};
    return kNames[r & 15];
}

} // namespace stage
