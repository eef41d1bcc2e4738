// Tail transfers in Thumb code run in constant host stack: a million branches between
// two functions of one module and redispatches inside a function, then a backward
// loop, all on a thread whose stack is 128 KiB.  A translation that nested a frame per
// transfer would need tens of megabytes and crash here.  (stage/tests/stack_test.cpp
// does the same for ARM code with gcc and clang.)
#include "arm_asm.h"
#include "engine.h"
#include "process.h"
#include "translate.h"

#include <gtest/gtest.h>

#include <pthread.h>

namespace {

constexpr uint32_t kBank = 0x02000000;
constexpr size_t kStackBytes = 128 * 1024;
constexpr uint32_t kRounds = 1000000;

struct Job {
    uint32_t entry;
    bool thumb;
    host::RunResult result;
};

void *run_job(void *argument) {
    auto *job = static_cast<Job *>(argument);
    host::RunOptions options;
    options.max_instructions = 50'000'000;
    job->result = host::run(job->entry, job->thumb, options);
    return nullptr;
}

host::RunResult run_on_small_stack(uint32_t entry, bool thumb) {
    Job job{entry, thumb, {}};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kStackBytes);
    pthread_t thread;
    EXPECT_EQ(pthread_create(&thread, &attributes, run_job, &job), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    return job.result;
}

// ping and pong are two functions: each ends in an unconditional branch to the other.
// Inside ping, a forward branch redispatches; "spin" is a backward loop in one function.
const char kThumb[] =
    ".thumb_func\n ping: subs r0, #1\n beq done\n b skip\n movs r2, #1\n"
    "skip: adds r3, #1\n b pong\n"
    "done: movs r1, #200\n spin: subs r1, #1\n bne spin\n bx lr\n"
    ".balign 16\n .thumb_func\n pong: adds r4, #1\n b ping\n";

TEST(ThumbTailTransfers, RunInConstantStack) {
    const bool thumb = true;
    host::unload_modules();
    host::reset();
    stage_test::TempDir work;
    const stage_test::Assembled code = stage_test::assemble_program(std::string(".syntax unified\n.thumb\n") + kThumb, kBank);
    const std::string set = "thumb:";
    char ping[16], pong[16];
    std::snprintf(ping, sizeof ping, "0x%08x", code.symbols.at("ping") & ~1u);
    std::snprintf(pong, sizeof pong, "0x%08x", code.symbols.at("pong") & ~1u);
    stage_test::translate_bank(kBank, code.bytes, {"--entry", set + ping, "--entry", set + pong}, work.path());
    host::write_bytes(kBank, code.bytes);

    g_cpu.r[0] = kRounds;
    const host::RunResult result = run_on_small_stack(code.symbols.at("ping") & ~1u, thumb);
    EXPECT_EQ(result.stop, host::Stop::returned) << host::stop_name(result.stop);
    EXPECT_EQ(g_cpu.r[0], 0u);
    EXPECT_EQ(g_cpu.r[3], kRounds - 1);
    EXPECT_EQ(g_cpu.r[4], kRounds - 1);
    EXPECT_EQ(result.instructions, 7ull * (kRounds - 1) + 2 + 1 + 2 * 200 + 1);
    host::unload_modules();
}

}  // namespace
