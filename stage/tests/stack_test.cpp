// Tail calls between translated functions, redispatches and slice loops run in constant
// host stack: a million rounds of each on a thread with a 64 KiB stack, with the module
// compiled by gcc and by clang, optimised or not.
#include <gtest/gtest.h>

#include <pthread.h>

#include "module_build.h"
#include "translated_bank.hpp"

namespace stage_test {
namespace {

constexpr std::uint32_t kBase = 0x021A0000;
constexpr std::uint32_t kPing = kBase + 0x000;       // subs; beq exit; b pong: tail calls both ways
constexpr std::uint32_t kPong = kBase + 0x020;
constexpr std::uint32_t kExit = kBase + 0x040;
constexpr std::uint32_t kRedispatch = kBase + 0x080;  // backward branch over a transfer: redispatch
constexpr std::uint32_t kSlice = kBase + 0x0C0;       // backward branch over plain code: slice loop
constexpr std::uint32_t kRounds = 1000000;

struct Chain {
    std::uint32_t entry;
    host::RunResult result;
};

void* run_chain(void* arg) {
    Chain* chain = static_cast<Chain*>(arg);
    chain->result = host::run(chain->entry, false);
    return nullptr;
}

// Runs from entry on a thread whose stack holds only a few dozen frames.
host::RunResult run_on_small_stack(std::uint32_t entry) {
    Chain chain{entry, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 64 * 1024);
    pthread_t thread;
    EXPECT_EQ(pthread_create(&thread, &attr, run_chain, &chain), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    return chain.result;
}

void check_chains(const TranslatedBank& bank) {
    for (const std::uint32_t entry : {kPing, kRedispatch, kSlice}) {
        host::reset();
        bank.place();
        g_cpu.r[0] = kRounds;
        const host::RunResult result = run_on_small_stack(entry);
        EXPECT_EQ(result.stop, host::Stop::returned) << std::hex << entry << " " << host::stop_name(result.stop);
        EXPECT_EQ(g_cpu.r[0], 0u);
        EXPECT_GE(result.instructions, 2ull * kRounds);
    }
    EXPECT_EQ(g_cpu.r[1], 0u);
}

const std::vector<CodePiece> kPieces = {
    {kPing, false, "subs r0, r0, #1\nbeq 0x021A0040\nb 0x021A0020\n"},
    {kPong, false, "add r1, r1, #1\nb 0x021A0000\n"},
    {kExit, false, "mov r1, #0\nbx lr\n"},
    {kRedispatch, false, "1: subs r0, r0, #1\nbeq 2f\nb 1b\n2: bx lr\n"},
    {kSlice, false, "1: subs r0, r0, #1\nbne 1b\nbx lr\n"},
};
const std::vector<stage::FunctionRange> kRanges = {{stage::Iset::arm, kPing, 12}, {stage::Iset::arm, kPong, 8},
                                                   {stage::Iset::arm, kExit, 8},  {stage::Iset::arm, kRedispatch, 16},
                                                   {stage::Iset::arm, kSlice, 12}};

TEST(Stack, LongChainsOfTransfersRunInConstantStackWithGcc) {
    const TranslatedBank bank(kBase, kPieces, kRanges);
    check_chains(bank);
    host::unload_modules();
}

// The same sources built by another compiler or at another optimisation level.
void check_rebuilt(const char* compiler, const char* level) {
    const TranslatedBank bank(kBase, kPieces, kRanges);
    host::unload_modules();
    TempDir dir;
    const std::string so = dir.file("module.so");
    const std::string stem = bank.sources_dir() + "/" + bank.sources().bank_name;
    run_checked({compiler, level, "-Wall", "-Wextra", "-Werror", "-fPIC", "-shared", "-fvisibility=hidden", "-o", so,
                 stem + ".c", stem + "_dispatch.c", stem + "_live.c"});
    host::load_module(so);
    check_chains(bank);
    host::unload_modules();
}

TEST(Stack, LongChainsOfTransfersRunInConstantStackWithClang) { check_rebuilt("clang", "-O2"); }

// The guarantee does not rest on the build's optimisation level.
TEST(Stack, LongChainsOfTransfersRunInConstantStackUnoptimised) {
    check_rebuilt("gcc", "-O0");
    check_rebuilt("clang", "-O0");
}

} // namespace
} // namespace stage_test
