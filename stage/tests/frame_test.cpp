// The module frame of a built module: the bank description read byte by byte at its
// offsets, the two exports, names, hash and generation id, and record layouts as the
// module's own code and data use them.
#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <filesystem>

#include "translated_bank.hpp"

namespace stage_test {
namespace {

// Builds two banks once per suite with the same base and digest but different code: an ARM
// function using smlabb, and a Thumb adds. Tests fetch the bank description through dlsym of
// nds_live_bank_info and read it field by field with at(). They also compare the generation ids
// and hashes of the two modules, list the exported symbols with nm, and run the ARM function to
// check where registers and cpsr sit inside g_cpu.
constexpr std::uint32_t kBase = 0x02120000;
const char kDigest[] = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

// memcpy reads a field at any byte offset without needing alignment or type punning. T must be
// trivially copyable.
template <typename T>
T at(const void* record, std::size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const std::uint8_t*>(record) + offset, sizeof value);
    return value;
}

// True only when every character is 0-9 or a-f. An empty string passes, so callers also check the
// length.
bool lower_hex(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

class Frame : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The function adds 1 to r0, then computes r7 = bottom(r1) * bottom(r2) + r3 with signed
        // halves, then returns. Twelve bytes hold the three ARM instructions.
        first_ = new TranslatedBank(kBase, {{kBase + 0x100, false, "add r0, r0, #1\nsmlabb r7, r1, r2, r3\nbx lr\n"}},
                                    {{stage::Iset::arm, kBase + 0x100, 12}}, kDigest);
        // Another content of the same bank, loaded side by side.
        second_ = new TranslatedBank(kBase, {{kBase + 0x100, true, "adds r0, #2\nbx lr\n"}},
                                     {{stage::Iset::thumb, kBase + 0x100, 4}}, kDigest);
    }
    static void TearDownTestSuite() {
        delete first_;
        delete second_;
        host::unload_modules();
    }
    static TranslatedBank* first_;
    static TranslatedBank* second_;
};

TranslatedBank* Frame::first_ = nullptr;
TranslatedBank* Frame::second_ = nullptr;

using BankInfoFn = const void* (*)();
using GenerationFn = const char* (*)();

TEST_F(Frame, TheBankDescriptionHoldsItsFieldsAtTheirOffsets) {
    const host::Module& m = first_->module();
    // The function is looked up by name in the loaded module, so this also checks that the export
    // exists.
    auto info_fn = reinterpret_cast<BankInfoFn>(dlsym(m.handle, "nds_live_bank_info"));
    ASSERT_NE(info_fn, nullptr);
    const void* info = info_fn();
    // 88 bytes reach the end of the pointer at offset 0x50. The copy is compared after a second
    // call.
    std::uint8_t bytes[88];
    std::memcpy(bytes, info, 88);

    EXPECT_EQ(at<std::uint32_t>(info, 0x00), 4u);
    EXPECT_EQ(at<std::uint32_t>(info, 0x04), 1u);
    // The name and hash are pointers stored at 0x08 and 0x10. The hash is 20 lowercase hex
    // characters.
    const std::string name = at<const char*>(info, 0x08), hash = at<const char*>(info, 0x10);
    EXPECT_EQ(name, "nds_live_arm9_02120000");
    EXPECT_EQ(name.size(), 22u);
    EXPECT_EQ(hash.size(), 20u);
    EXPECT_TRUE(lower_hex(hash));
    EXPECT_EQ(std::string(at<const char*>(info, 0x18)), kDigest);
    EXPECT_EQ(at<std::uint64_t>(info, 0x20), 0xFFFF000000000000ull);
    EXPECT_EQ(at<const void*>(info, 0x28), static_cast<const void*>(m.info->dispatch));
    EXPECT_EQ(at<std::uint32_t>(info, 0x30), 3u);  // one entry per slot
    EXPECT_EQ(at<std::uint32_t>(info, 0x34), 0u);  // padding
    EXPECT_EQ(at<const void*>(info, 0x38), static_cast<const void*>(&g_cpu));
    EXPECT_EQ(at<const void*>(info, 0x40), static_cast<const void*>(&g_busf_main));
    EXPECT_EQ(at<const void*>(info, 0x48), static_cast<const void*>(&g_busf_itcm));
    EXPECT_EQ(at<const void*>(info, 0x50), static_cast<const void*>(&g_runtime_cycles));
    // The file name is the bank name, "_", the hash and the extension.
    EXPECT_EQ(std::filesystem::path(m.path).filename().string(), name + "_" + hash + ".stage.so");

    // A second call returns the same record with the same 88 bytes.
    EXPECT_EQ(info_fn(), info);
    // Byte-for-byte equal, so the second call rewrites nothing in the record.
    EXPECT_EQ(std::memcmp(bytes, info, 88), 0);
}

TEST_F(Frame, GenerationIdsAndHashesDifferBetweenContentsOfOneBank) {
    const host::Module& a = first_->module();
    const host::Module& b = second_->module();
    auto gen_a = reinterpret_cast<GenerationFn>(dlsym(a.handle, "nds_live_generation_id"));
    auto gen_b = reinterpret_cast<GenerationFn>(dlsym(b.handle, "nds_live_generation_id"));
    ASSERT_NE(gen_a, nullptr);
    ASSERT_NE(gen_b, nullptr);
    EXPECT_EQ(std::string(gen_a()).size(), 40u);
    EXPECT_TRUE(lower_hex(gen_a()));
    // EXPECT_EQ on const char* compares pointers, so each call returns the very same buffer.
    EXPECT_EQ(gen_a(), gen_a());  // the same string every time
    EXPECT_NE(std::string(gen_a()), std::string(gen_b()));
    EXPECT_NE(std::string(a.info->bank_hash), std::string(b.info->bank_hash));
    // Only the content differs: both modules carry one bank name but different hashes and
    // generation ids.
    EXPECT_EQ(std::string(a.info->bank_name), std::string(b.info->bank_name));
    EXPECT_EQ(host::check_bank_info(a, kDigest), std::vector<std::string>{});
    EXPECT_EQ(host::check_bank_info(b, kDigest), std::vector<std::string>{});
}

TEST_F(Frame, OnlyTheTwoFunctionsAreExported) {
    const host::Module& m = first_->module();
    const std::string out = run_checked({"nm", "-D", "--defined-only", m.path});
    std::vector<std::string> exported;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // The symbol is the last space-separated field of nm's line. Lines with type T, D, R or B
        // count as exports.
        const std::string symbol = line.substr(line.find_last_of(' ') + 1);
        if (line.find(" T ") != std::string::npos || line.find(" D ") != std::string::npos ||
            line.find(" R ") != std::string::npos || line.find(" B ") != std::string::npos)
            exported.push_back(symbol);
    }
    // Sorted, so the comparison does not depend on nm's output order.
    std::sort(exported.begin(), exported.end());
    EXPECT_EQ(exported, (std::vector<std::string>{"nds_live_bank_info", "nds_live_generation_id"}));
}

TEST_F(Frame, TranslatedCodeWritesRegistersAndCpsrAtTheirOffsets) {
    // After reset, r0 starts at 0, as the expected 1 shows.
    host::reset();
    first_->place();
    // The bottom halves of r1 and r2, taken as signed 16-bit, are each -32768, so their product is
    // 0x40000000. Adding r3 gives 0x80000000, a signed overflow, which must set Q.
    g_cpu.r[1] = 0x8000;
    g_cpu.r[2] = 0x8000;
    g_cpu.r[3] = 0x40000000;
    g_cpu.r[14] = 0x02000000;
    host::enter(kBase + 0x100, false);
    // Offsets are register number times four: r7 at 0x1C, r15 at 0x3C, and cpsr follows at 0x40.
    EXPECT_EQ(at<std::uint32_t>(&g_cpu, 0x00), 1u);           // r0
    EXPECT_EQ(at<std::uint32_t>(&g_cpu, 0x1C), 0x80000000u);  // r7
    EXPECT_EQ(at<std::uint32_t>(&g_cpu, 0x40) & host::kCpsrQ, host::kCpsrQ);
    EXPECT_EQ(at<std::uint32_t>(&g_cpu, 0x3C), 0x02000000u);  // r15 after bx lr
}

} // namespace
} // namespace stage_test
