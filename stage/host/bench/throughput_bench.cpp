// Throughput of translated code: one compute-heavy ARM program (nested loops, calls,
// loads and stores in main RAM and DTCM) run translated on the stand-in engine and in
// Unicorn's ARM926 model in the same process, as instructions per second of each.
//
//   throughput_bench [rounds] [repeats]
//
// rounds: the program's outer loop count (2000); repeats: timed runs of each side, after
// one untimed run of each (9).  Prints the median of each side.
#include "arm_asm.h"
#include "engine.h"
#include "oracle.h"
#include "process.h"
#include "translate.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr uint32_t kBank = 0x02000000;

// r0 rounds over a 1 KiB table: a checksum with shifts and a multiply per word, a call
// per word to a mixing function, and a store of every running sum into DTCM.
const char kProgram[] = R"(
.syntax unified
.arm
main:
    stmdb sp!, {r4-r8, lr}
    mov r8, r0
    mov r5, #0
outer:
    ldr r4, =0x02100000
    ldr r6, =0x027E1000
    mov r7, #256
inner:
    ldr r1, [r4], #4
    add r5, r5, r1
    eor r5, r5, r5, lsl #3
    mov r0, r5
    bl mix
    str r5, [r6], #4
    subs r7, r7, #1
    bne inner
    subs r8, r8, #1
    bne outer
    mov r0, r5
    ldmia sp!, {r4-r8, pc}
mix:
    mul r2, r0, r0
    add r5, r5, r2, lsr #7
    cmp r5, #0x1000
    subhi r5, r5, #0x100
    bx lr
.ltorg
)";

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace

int main(int argc, char **argv) {
    const uint32_t rounds = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 0)) : 2000;
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    stage_test::TempDir work;
    const stage_test::Assembled code = stage_test::assemble_program(kProgram, kBank);
    stage_test::translate_bank(kBank, code.bytes, {"--entry", "arm:0x02000000"}, work.path());

    auto set_up = [&code, rounds] {
        host::reset();
        host::write_bytes(kBank, code.bytes);
        std::vector<uint8_t> table(1024);
        for (size_t i = 0; i < table.size(); ++i)
            table[i] = uint8_t(i * 37 + 11);
        host::write_bytes(0x02100000, table);
        g_cpu.r[0] = rounds;
        g_cpu.r[13] = 0x023FF000;
        g_cpu.r[14] = host::kReturnAddress;
    };

    // Both sides run once untimed first: Unicorn translates its blocks and maps its pages,
    // the engine touches its memory.  The program rewrites everything it reads back, so
    // later Unicorn runs only need the starting registers, and keep their translations.
    set_up();
    stage_test::Oracle oracle(false);  // no hooks but the one that maps untouched pages
    oracle.copy_engine_state();
    host::RunOptions options;
    options.max_instructions = ~0ull;
    std::vector<double> oracle_seconds, engine_seconds;
    uint64_t instructions = 0;
    for (int i = 0; i <= repeats; ++i) {
        set_up();
        oracle.load_registers(g_cpu);
        auto start = std::chrono::steady_clock::now();
        const std::string oracle_error = oracle.run(kBank, false, host::kReturnAddress, 0);
        const double oracle_time = seconds_since(start);
        const uint32_t oracle_result = oracle.cpu().r[0];

        set_up();
        start = std::chrono::steady_clock::now();
        const host::RunResult result = host::run(kBank, false, options);
        const double engine_time = seconds_since(start);

        if (!oracle_error.empty() || result.stop != host::Stop::returned || g_cpu.r[0] != oracle_result) {
            std::fprintf(stderr, "runs disagree: oracle \"%s\" %08x, engine %s %08x\n", oracle_error.c_str(),
                         oracle_result, host::stop_name(result.stop), g_cpu.r[0]);
            return 1;
        }
        instructions = result.instructions;
        if (i > 0) {
            oracle_seconds.push_back(oracle_time);
            engine_seconds.push_back(engine_time);
        }
    }

    const double n = double(instructions);
    const double engine = median(engine_seconds), unicorn = median(oracle_seconds);
    std::printf("instructions per run: %.0f, median of %d runs each\n", n, repeats);
    std::printf("translated (stand-in engine): %.4f s, %.1f million instructions/s\n", engine, n / engine / 1e6);
    std::printf("Unicorn ARM926:               %.4f s, %.1f million instructions/s\n", unicorn, n / unicorn / 1e6);
    std::printf("ratio translated / Unicorn:   %.2f\n", unicorn / engine);
    double load[3];
    if (std::FILE *file = std::fopen("/proc/loadavg", "r")) {  // the figures depend on what else runs
        if (std::fscanf(file, "%lf %lf %lf", &load[0], &load[1], &load[2]) == 3)
            std::printf("machine load (1, 5, 15 min):  %.2f %.2f %.2f\n", load[0], load[1], load[2]);
        std::fclose(file);
    }
    return 0;
}
