// Random programs of lowered forms, translated by stagegen, run on the stand-in engine
// and in Unicorn's ARM926 model from the same state: registers, flags, T bit and every
// byte of memory must agree.  TIDEWELL_PROGRAM_SEED and TIDEWELL_PROGRAM_COUNT choose
// the seeds (defaults: 1 and 160, about half a minute on 16 cores).
#include "engine.h"
#include "oracle.h"
#include "process.h"
#include "program_cases.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <random>

namespace {

uint64_t env_number(const char *name, uint64_t fallback) {
    const char *text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 0) : fallback;
}

// Runs the failed case again with both sides traced and names the first instruction
// after which they part.
std::string explain(stage_test::Oracle &oracle, const LoadedProgram &loaded, std::mt19937 random,
                    const stage_test::GeneratedFunction &f) {
    apply(make_run_setup(loaded, random));
    g_cpu.r[14] = host::kReturnAddress;
    std::vector<cpu_state> model, engine;
    oracle.copy_engine_state();
    oracle.trace_into(&model);
    oracle.run(f.address, f.thumb, host::kReturnAddress);
    oracle.trace_into(nullptr);
    stage_test::run_engine_traced(f.address, f.thumb, engine);
    return stage_test::first_divergence(engine, model);
}

// Builds and runs count programs from seed first; every function is an entry point of
// runs_per_entry runs from different registers, flags and data.
void check_programs(const char *what, const stage_test::ProgramOptions &options, uint64_t first, uint64_t count) {
    const uint64_t chunk = 16;  // programs built at once, one thread each
    const int runs_per_entry = 3;
    stage_test::Oracle oracle;
    if (options.misaligned)
        oracle.follow_arm9_alignment();
    uint64_t runs = 0, instructions = 0;
    for (uint64_t start = first; start < first + count; start += chunk) {
        stage_test::TempDir work;
        std::vector<std::future<LoadedProgram>> building;
        for (uint64_t seed = start; seed < std::min(start + chunk, first + count); ++seed) {
            const std::string dir = work.file(std::to_string(seed));
            building.push_back(
                std::async(std::launch::async, [seed, dir, &options] { return build_program(seed, options, dir); }));
        }
        for (auto &future : building) {
            const LoadedProgram loaded = future.get();
            const uint64_t seed = loaded.program.seed;
            ASSERT_EQ(loaded.error, "") << "seed " << seed << "\n" << loaded.program.listing();
            host::unload_modules();
            // Every generated module describes itself as the engine expects and carries
            // exactly the code it was translated from.
            std::mt19937 any_data;
            apply(make_run_setup(loaded, any_data));
            for (const stage_test::BankModule &module : loaded.modules) {
                const host::Module &m = host::load_module(module.module);
                ASSERT_EQ(host::check_bank_info(m, stage_test::kTestDigest), std::vector<std::string>{});
                ASSERT_EQ(host::check_validation(m), "");
            }
            std::mt19937 random{uint32_t(seed)};
            for (const stage_test::GeneratedBank &bank : loaded.program.banks) {
                for (const stage_test::GeneratedFunction &f : bank.functions) {
                    if (!f.run_entry())
                        continue;
                    for (int k = 0; k < runs_per_entry; ++k) {
                        const std::mt19937 case_random = random;
                        apply(make_run_setup(loaded, random));
                        const cpu_state start_state = g_cpu;
                        const stage_test::Differential d = stage_test::run_both(oracle, f.address, f.thumb);
                        ASSERT_EQ(d.oracle_error, "") << "seed " << seed << " entry " << hex32(f.address);
                        ASSERT_EQ(d.engine.stop, host::Stop::returned)
                            << "seed " << seed << " entry " << hex32(f.address) << ": stopped ("
                            << host::stop_name(d.engine.stop) << " at " << hex32(d.engine.address) << ")\n"
                            << loaded.program.listing();
                        ASSERT_EQ(d.difference, "")
                            << "seed " << seed << " entry " << hex32(f.address) << " r0-r3 " << hex32(start_state.r[0])
                            << " " << hex32(start_state.r[1]) << " " << hex32(start_state.r[2]) << " "
                            << hex32(start_state.r[3]) << "\nfirst difference "
                            << explain(oracle, loaded, case_random, f) << "\n"
                            << loaded.program.listing();
                        ++runs;
                        instructions += d.engine.instructions;
                    }
                }
            }
        }
    }
    std::printf("%s: seeds %llu to %llu, %llu runs, %llu instructions, all equal to the model\n", what,
                (unsigned long long)first, (unsigned long long)(first + count - 1), (unsigned long long)runs,
                (unsigned long long)instructions);
}

TEST(TranslatedPrograms, MatchTheArm926Model) {
    check_programs("aligned programs", {}, env_number("TIDEWELL_PROGRAM_SEED", 1),
                   env_number("TIDEWELL_PROGRAM_COUNT", 160));
}

// Unaligned bases for every kind of transfer; Unicorn's unaligned accesses are replaced
// by the ARM9 rules (the one listed difference between Unicorn and the ARM9).
TEST(TranslatedPrograms, MisalignedAccessesFollowTheArm9Rules) {
    stage_test::ProgramOptions options;
    options.misaligned = true;
    check_programs("misaligned programs", options, env_number("TIDEWELL_PROGRAM_SEED", 1),
                   env_number("TIDEWELL_PROGRAM_COUNT", 160) / 2);
}

}  // namespace
