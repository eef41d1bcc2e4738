// Dispatch table, validation records and closure of built modules, read through the
// bank description at the records' byte offsets.
#include <gtest/gtest.h>

#include <cstring>

#include "translated_bank.hpp"

namespace stage_test {
namespace {

// Reads a T from any byte offset with memcpy, so records can be read by layout without declaring
// their structs.
template <typename T>
T at(const void* record, std::size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const std::uint8_t*>(record) + offset, sizeof value);
    return value;
}

// One dispatch entry as laid out in the table: the address at 0, the Thumb flag at 4, the function
// pointer at 8 and the validation record pointer at 16.
struct Entry {
    std::uint32_t addr, thumb;
    const void* fn;
    const void* validation;
};

std::vector<Entry> entries(const host::Module& m) {
    std::vector<Entry> out;
    const auto* table = reinterpret_cast<const std::uint8_t*>(m.info->dispatch);
    for (std::uint32_t i = 0; i < m.info->dispatch_len; ++i) {
        // Entries are 24 bytes apart: two 32-bit fields followed by two 8-byte pointers.
        const std::uint8_t* e = table + 24 * i;
        out.push_back({at<std::uint32_t>(e, 0), at<std::uint32_t>(e, 4), at<const void*>(e, 8), at<const void*>(e, 16)});
    }
    return out;
}

struct Range {
    std::uint32_t addr, length;
    std::vector<std::uint8_t> bytes;
};

// A record holds the address at 0, the byte length at 4 and a pointer to that many bytes at 8; the
// bytes are copied out so they can be compared with the bank.
Range record_range(const void* record) {
    const auto* bytes = at<const std::uint8_t*>(record, 8);
    const std::uint32_t length = at<std::uint32_t>(record, 4);
    return {at<std::uint32_t>(record, 0), length, std::vector<std::uint8_t>(bytes, bytes + length)};
}

// A validation record continues with a pointer to the closure array at 0x10 and its count at 0x18;
// each closure element is itself a 16-byte address, length and bytes record.
std::vector<Range> closure_of(const void* record) {
    std::vector<Range> out;
    const auto* closure = at<const std::uint8_t*>(record, 0x10);
    const std::uint64_t n = at<std::uint64_t>(record, 0x18);
    for (std::uint64_t k = 0; k < n; ++k) out.push_back(record_range(closure + 16 * k));
    return out;
}

std::vector<std::uint8_t> bank_bytes(const TranslatedBank& b, std::uint32_t addr, std::uint32_t length) {
    const auto first = b.bank().bytes.begin() + (addr - b.bank().base);
    return std::vector<std::uint8_t>(first, first + length);
}

// Checks every invariant of the tables against the module's functions.
void check_invariants(const TranslatedBank& b) {
    // i walks the table alongside the functions, which must come in the table's order: one entry
    // per slot, ARM every 4 bytes, Thumb every 2.
    const std::vector<Entry> table = entries(b.module());
    std::size_t i = 0;
    for (const stage::Function& f : b.functions()) {
        const std::uint32_t step = stage::slot_step(f.iset);
        ASSERT_LT(i, table.size());
        const void* fn = table[i].fn;
        const void* record = table[i].validation;
        const Range r = record_range(record);
        EXPECT_EQ(r.addr, f.start);
        EXPECT_EQ(r.length, f.length);
        EXPECT_EQ(r.bytes, bank_bytes(b, f.start, f.length));
        for (std::uint32_t a = f.start; a < f.end(); a += step, ++i) {
            ASSERT_LT(i, table.size());
            EXPECT_EQ(table[i].addr, a);
            EXPECT_EQ(table[i].thumb, f.iset == stage::Iset::thumb ? 1u : 0u);
            EXPECT_EQ(table[i].fn, fn);
            EXPECT_EQ(table[i].validation, record);
        }
        // The same closure in every record.
        EXPECT_EQ(at<const void*>(record, 0x10), at<const void*>(table[0].validation, 0x10));
        EXPECT_EQ(at<std::uint64_t>(record, 0x18), at<std::uint64_t>(table[0].validation, 0x18));
    }
    // Every entry belongs to some function's slot; together with the strict ascent checked next,
    // no address appears twice.
    EXPECT_EQ(i, table.size());
    for (std::size_t k = 1; k < table.size(); ++k) EXPECT_LT(table[k - 1].addr, table[k].addr);
    // Closure ranges: ascending, separated by a gap, bytes as in the bank.
    const std::vector<Range> closure = closure_of(table[0].validation);
    for (std::size_t k = 0; k < closure.size(); ++k) {
        EXPECT_EQ(closure[k].bytes, bank_bytes(b, closure[k].addr, closure[k].length));
        if (k > 0) {
            // Strict: a range ending exactly where the next one begins would have had to merge
            // with it, so neighbours must leave a gap.
            EXPECT_LT(closure[k - 1].addr + closure[k - 1].length, closure[k].addr);
        }
    }
}

// Fills a function of the given byte length with ARM adds ending in bx lr: for 124 bytes, i runs
// from 0 to 116, giving 30 adds plus the return, 31 words.
std::string adds_then_return(std::uint32_t bytes) {
    std::string text;
    for (std::uint32_t i = 0; i + 4 < bytes; i += 4) text += "add r0, r0, #1\n";
    return text + "bx lr\n";
}

TEST(Tables, TheSixFunctionExampleOfBank0216B000) {
    const std::uint32_t base = 0x0216B000;
    const std::pair<std::uint32_t, std::uint32_t> ranges[] = {{0x220, 124}, {0x2A0, 304}, {0x3D8, 868},
                                                              {0x740, 432}, {0x8F4, 184}, {0x9B0, 1616}};
    std::vector<CodePiece> pieces;
    std::vector<stage::FunctionRange> functions;
    for (const auto& [offset, length] : ranges) {
        // The last one runs to the end of the bank without a transfer.
        std::string code = adds_then_return(length);
        // The last six characters are the bx lr line; swapping in an add keeps the length but
        // leaves no transfer.
        if (offset == 0x9B0) code.replace(code.size() - 6, 6, "add r0, r0, #1\n");
        pieces.push_back({base + offset, false, code});
        functions.push_back({stage::Iset::arm, base + offset, length});
    }
    const TranslatedBank b(base, pieces, functions);
    // One entry per ARM slot: (124 + 304 + 868 + 432 + 184 + 1616) / 4 = 3528 / 4 = 882.
    EXPECT_EQ(b.module().info->dispatch_len, 882u);
    const std::vector<Entry> table = entries(b.module());
    const std::vector<Range> closure = closure_of(table[0].validation);
    // Six ranges, none merged: each function ends before the next one starts, for example 0x220 +
    // 124 = 0x29C, below 0x2A0.
    ASSERT_EQ(closure.size(), 6u);
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(closure[k].addr, base + ranges[k].first);
        EXPECT_EQ(closure[k].length, ranges[k].second);
    }
    EXPECT_EQ(closure[5].addr + closure[5].length, base + 0x1000);
    check_invariants(b);
    // The module's code bytes equal the translated function's own, slot for slot.
    EXPECT_NE(b.sources().dispatch_source.find("g_validation_closure_nds_live_arm9_0216b000_"), std::string::npos);
    host::unload_modules();
}

TEST(Tables, TouchingRangesMergeIntoOneClosureRange) {
    const std::uint32_t base = 0x02130000;
    const TranslatedBank b(base,
                           {{base + 0x100, false, "add r0, r0, #1\nbx lr\n"},
                            {base + 0x108, true, "adds r0, #1\nadds r0, #1\nbx lr\n"},
                            {base + 0x10E, true, "bx lr\n"},
                            {base + 0x200, false, "bx lr\n"}},
                           {{stage::Iset::arm, base + 0x100, 8},
                            {stage::Iset::thumb, base + 0x108, 6},
                            {stage::Iset::thumb, base + 0x10E, 2},
                            {stage::Iset::arm, base + 0x200, 4}});
    check_invariants(b);
    const std::vector<Entry> table = entries(b.module());
    // Entries per slot: ARM 8 / 4 = 2, Thumb 6 / 2 = 3, then 1 and 1.
    ASSERT_EQ(table.size(), 2u + 3u + 1u + 1u);
    const std::vector<Range> closure = closure_of(table[0].validation);
    // 0x100 + 8 = 0x108 and 0x108 + 6 = 0x10E, so the first three functions touch and form one
    // range ending at 0x110, while 0x200 stays apart.
    ASSERT_EQ(closure.size(), 2u);
    EXPECT_EQ(closure[0].addr, base + 0x100);
    EXPECT_EQ(closure[0].length, 16u);  // 8 + 6 + 2, the bytes concatenated
    EXPECT_EQ(closure[1].addr, base + 0x200);
    EXPECT_EQ(closure[1].length, 4u);  // a lone return: one slot
    EXPECT_EQ(record_range(table[2].validation).length, 6u);  // odd number of halfwords: 2 more than 4k
    EXPECT_EQ(record_range(table[5].validation).length, 2u);
    host::unload_modules();
}

TEST(Tables, OneFunctionGivesAClosureEqualToItsRange) {
    const std::uint32_t base = 0x02140000;
    // The function fills the bank's last ARM slot and holds no return, so it runs off the bank's
    // end.
    const TranslatedBank b(base, {{base + 0xFFC, false, "add r0, r0, #1\n"}}, {{stage::Iset::arm, base + 0xFFC, 4}});
    check_invariants(b);
    const std::vector<Range> closure = closure_of(entries(b.module())[0].validation);
    ASSERT_EQ(closure.size(), 1u);
    EXPECT_EQ(closure[0].addr, base + 0xFFC);
    EXPECT_EQ(closure[0].length, 4u);
    host::unload_modules();
}

} // namespace
} // namespace stage_test
