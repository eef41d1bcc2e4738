/*
 * Assembles the code pieces into a bank of filler bytes, checks the function ranges against it,
 * generates and writes module sources, then loads them as a native module. `place` copies the bank
 * into engine memory, and `word` reads it back. The free helpers build the expected engine call
 * lines, including the full call sequence for one slot run alone.
 */
#include "translated_bank.hpp"

#include <cstdio>

#include "arm_asm.h"
#include "module_build.h"

namespace stage_test {

TranslatedBank::TranslatedBank(std::uint32_t base, const std::vector<CodePiece>& pieces,
                               const std::vector<stage::FunctionRange>& ranges, const std::string& digest) {
    bank_.base = base;
    bank_.bytes.assign(stage::kBankSize, 0xDE);
    for (const CodePiece& p : pieces) {
        const std::vector<std::uint8_t> bytes = assemble(".syntax unified\n" + p.source, p.thumb, p.addr);
        // The piece's end must not pass the bank. For example, an offset of kBankSize-2 with 4
        // assembled bytes throws.
        if (p.addr - base + bytes.size() > stage::kBankSize) throw std::runtime_error("code piece runs past the bank");
        std::copy(bytes.begin(), bytes.end(), bank_.bytes.begin() + (p.addr - base));
    }
    // Ranges are checked before generation, and generation uses the checked functions rather than
    // the raw ranges.
    functions_ = stage::check_ranges(bank_, ranges);
    sources_ = stage::generate_module(bank_, functions_, digest);
    sources_dir_ = dir_.file("src");
    stage::write_sources(sources_, sources_dir_);
    module_ = &load_native_module(sources_dir_, dir_.file("lib"));
}

void TranslatedBank::place() const { host::write_bytes(bank_.base, bank_.bytes); }

std::uint32_t TranslatedBank::word(std::uint32_t addr) const {
    const std::uint8_t* p = bank_.bytes.data() + (addr - bank_.base);
    // The word is read little-endian. p[3] is widened to unsigned first, so a byte of 0x80 or more
    // is not shifted into an int's sign bit.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

namespace {
std::string hex(std::uint32_t v) {
    char text[16];
    // Zero prints as "0" and other values as lowercase hex with a prefix, so 31 becomes "0x1f".
    std::snprintf(text, sizeof text, v == 0 ? "0" : "%#x", v);
    return text;
}
} // namespace

std::string call_line(const char* name, std::initializer_list<std::uint32_t> args) {
    std::string line = std::string(name) + "(";
    bool first = true;
    for (std::uint32_t a : args) {
        if (!first) line += ", ";
        line += hex(a);
        first = false;
    }
    return line + ")";
}

std::string call_line(const char* name, std::initializer_list<std::uint32_t> args, std::uint32_t result) {
    return call_line(name, args) + " -> " + hex(result);
}

// Bits 1–2 of pc give a cost from 1 to 4. For example, pc 0x2000006 gives 1 + 3 = 4.
std::uint32_t base_cost(std::uint32_t pc) { return 1 + ((pc >> 1) & 3); }

std::vector<std::string> single_slot_calls(std::uint32_t s, const std::vector<std::string>& semantic,
                                           std::uint32_t cost) {
    std::vector<std::string> lines = {call_line("runtime_should_yield", {}, 0),
                                      call_line("runtime_code_cycles", {s}, base_cost(s))};
    lines.insert(lines.end(), semantic.begin(), semantic.end());
    lines.push_back(call_line("runtime_tick", {cost}));
    lines.push_back(call_line("runtime_unwinding", {}, 0));
    lines.push_back(call_line("runtime_should_yield", {}, 0x5A));
    return lines;
}

} // namespace stage_test
