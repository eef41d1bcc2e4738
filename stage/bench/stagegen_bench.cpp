// Translation throughput: banks of straight-line data-processing code, translated into
// module sources and compiled into native shared objects; prints slots per second of
// the translator and of the C compiler.
//
//   stage_bench [banks (default 8)] [compiler (default cc)] [flags (default -O2)]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "emit.hpp"
#include "process.h"
#include "ranges.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Seconds elapsed on the steady clock since start, so changes to the wall clock during a run
// cannot skew the timings.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A bank full of one ARM function: 1023 data-processing slots and a return.
stage::Bank make_bank(std::uint32_t base, std::uint32_t seed) {
    // Sixteen encodings, one picked per slot by the top four bits of the generator state.
    static const std::uint32_t kForms[] = {
        0xE2800001, 0xE0901002, 0xE1B02103, 0xE0030291, 0xE3130802, 0xE1520003, 0xE2423001, 0xE0A44005,
        0x10855006, 0xE1A06417, 0xE0070A98, 0xE1C88009, 0xE1E0900A, 0x0221B00C, 0xE16F1F12, 0xE1052384,
    };
    stage::Bank bank;
    bank.base = base;
    bank.bytes.resize(stage::kBankSize);
    // The seed is spread by a multiplicative hash and offset by one, so each bank index gets its
    // own sequence and every run repeats exactly.
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::uint32_t a = 0; a < stage::kBankSize; a += 4) {
        x = x * 1664525u + 1013904223u;
        // The bank's last word is the return; every earlier word comes from the table.
        std::uint32_t w = a + 4 == stage::kBankSize ? 0xE12FFF1Eu : kForms[x >> 28];
        // Words are stored least significant byte first.
        for (int k = 0; k < 4; ++k) bank.bytes[a + k] = static_cast<std::uint8_t>(w >> (8 * k));
    }
    return bank;
}

} // namespace

int main(int argc, char** argv) {
    const int banks = argc > 1 ? std::atoi(argv[1]) : 8;
    const std::string cc = argc > 2 ? argv[2] : "cc";
    const std::string flags = argc > 3 ? argv[3] : "-O2";
    // A folder of this run's own, so that runs side by side keep their work.
    const stage_test::TempDir work;
    const std::filesystem::path dir = work.path();

    std::vector<stage::ModuleSources> modules;
    std::size_t slots = 0;
    const auto translate_start = Clock::now();
    for (int i = 0; i < banks; ++i) {
        const stage::Bank bank = make_bank(0x02200000 + 0x1000 * i, i);
        // The whole bank is passed as a single ARM range, and the slot count is taken from the
        // first function returned.
        const std::vector<stage::Function> functions = stage::check_ranges(bank, {{stage::Iset::arm, bank.base, stage::kBankSize}});
        slots += functions[0].slots.size();
        modules.push_back(stage::generate_module(bank, functions, "0123456789abcdef0123456789abcdef01234567"));
    }
    const double translate = seconds_since(translate_start);

    std::vector<std::string> commands;
    for (const stage::ModuleSources& m : modules) {
        // Each module's sources get a folder named after its bank. Each command compiles all of
        // that folder's .c files into one shared object, and the shell that std::system runs
        // expands the glob.
        const std::filesystem::path src = dir / m.bank_name;
        stage::write_sources(m, src.string());
        commands.push_back(cc + " " + flags + " -fPIC -shared -fvisibility=hidden -o " + (dir / (m.file_stem() + ".so")).string() +
                           " " + (src / "*.c").string());
    }
    const auto compile_start = Clock::now();
    // The one-job pass stops at the first failing compile with exit code 1. The parallel pass
    // below reruns the same commands and does not look at their results.
    for (const std::string& c : commands)
        if (std::system(c.c_str()) != 0) return 1;
    const double compile = seconds_since(compile_start);

    // hardware_concurrency may return 0, hence the floor of one worker.
    const unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    const auto parallel_start = Clock::now();
    std::vector<std::thread> workers;
    for (unsigned j = 0; j < jobs; ++j)
        workers.emplace_back([&, j] {
            // Worker j takes commands j, j + jobs, j + 2·jobs and so on. With 8 commands and 3
            // jobs, worker 0 compiles 0, 3 and 6, worker 1 compiles 1, 4 and 7, and worker 2
            // compiles 2 and 5.
            for (std::size_t i = j; i < commands.size(); i += jobs) (void)std::system(commands[i].c_str());
        });
    for (std::thread& t : workers) t.join();
    const double parallel = seconds_since(parallel_start);

    std::printf("banks %d, slots %zu, compiler \"%s %s\"\n", banks, slots, cc.c_str(), flags.c_str());
    // All three rates divide the same slot count, so the last two lines compare one job with all
    // jobs directly.
    std::printf("stagegen:          %10.0f slots/s (%.3f s)\n", slots / translate, translate);
    std::printf("C compiler:        %10.0f slots/s (%.3f s, one job)\n", slots / compile, compile);
    std::printf("C compiler, %2u jobs: %8.0f slots/s (%.3f s wall)\n", jobs, slots / parallel, parallel);
    return 0;
}
