// Scale: a synthetic corpus the size of the system's modules (about 239,700 slots in
// 4,090 functions over 105 banks, some 7 % of them conditional), made of random
// lowered encodings, translated and compiled into native shared objects in parallel.
// Prints the wall time and the time per 1,000 slots.
//
//   stage_corpus_bench [jobs (default: all cores)] [compiler (default cc)] [flags (default -O2)]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "emit.hpp"
#include "process.h"
#include "random_forms.h"
#include "ranges.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kTargetSlots = 239700;
constexpr std::size_t kTargetFunctions = 4090;
constexpr std::uint32_t kBanks = 105;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Instructions the corpus may hold: everything but transfers and PC-relative loads,
// whose words would have to lie outside the ranges.
bool corpus_form(const stage::Insn& insn) {
    switch (insn.kind) {
    case stage::Kind::data: case stage::Kind::multiply: case stage::Kind::clz: case stage::Kind::block:
        return !stage::loads_pc(insn);
    case stage::Kind::single:
        return !stage::reads_literal(insn);
    default:
        return false;
    }
}

// One module: ARM and Thumb functions of random length, each ending in bx lr, with a
// forward conditional branch now and then (redispatch inside the function).
std::vector<stage::Function> make_module(std::mt19937& rng, stage::Bank& bank, std::size_t slots_wanted, std::size_t functions_wanted) {
    std::vector<stage::FunctionRange> ranges;
    std::uint32_t addr = bank.base;
    const std::size_t mean = slots_wanted / functions_wanted;
    for (std::size_t f = 0; f < functions_wanted; ++f) {
        const stage::Iset iset = f % 2 ? stage::Iset::thumb : stage::Iset::arm;
        const std::uint32_t step = stage::slot_step(iset);
        addr = (addr + 3) & ~3u;
        const std::uint32_t n = static_cast<std::uint32_t>(mean / 2 + rng() % mean);
        if (addr + (n + 1) * step > bank.end()) break;
        const std::uint32_t start = addr;
        for (std::uint32_t i = 0; i < n; ++i, addr += step) {
            // 12 % of ARM slots conditional: ARM slots are a third of the corpus
            std::uint32_t raw = stage_test::random_lowered(rng, iset, addr, 12, corpus_form);
            if (i + 4 < n && rng() % 40 == 0) {  // bne forward by two slots
                raw = iset == stage::Iset::arm ? 0x1A000000u : 0xD100u;
            }
            stage_test::put_slot(bank, iset, addr, raw);
        }
        stage_test::put_slot(bank, iset, addr, iset == stage::Iset::arm ? 0xE12FFF1Eu : 0x4770u);
        addr += step;
        ranges.push_back({iset, start, addr - start});
    }
    return stage::check_ranges(bank, ranges);
}

} // namespace

int main(int argc, char** argv) {
    const unsigned jobs = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : std::max(1u, std::thread::hardware_concurrency());
    const std::string cc = argc > 2 ? argv[2] : "cc";
    const std::string flags = argc > 3 ? argv[3] : "-O2";
    // A folder of this run's own, so that runs side by side keep their work.
    const stage_test::TempDir work;
    const std::filesystem::path dir = work.path();

    std::mt19937 rng(20261217);
    const auto wall_start = Clock::now();
    std::size_t slots = 0, functions = 0, conditional = 0;
    std::vector<std::string> commands;
    double translate = 0;
    for (std::uint32_t m = 0; slots < kTargetSlots; ++m) {
        stage::Bank bank;
        bank.base = 0x0214D000 + 0x1000 * (m % kBanks);
        bank.bytes.assign(stage::kBankSize, 0xDE);
        const std::size_t modules_left = kBanks + 50 - std::min<std::size_t>(m, kBanks + 49);
        const std::size_t want_slots = (kTargetSlots - slots) / modules_left + 1;
        const std::size_t want_functions = std::max<std::size_t>(1, (kTargetFunctions - std::min(functions, kTargetFunctions)) / modules_left);
        const std::vector<stage::Function> module = make_module(rng, bank, want_slots, want_functions);
        const auto t0 = Clock::now();
        const stage::ModuleSources sources = stage::generate_module(bank, module, "0123456789abcdef0123456789abcdef01234567");
        translate += seconds_since(t0);
        for (const stage::Function& f : module) {
            slots += f.slots.size();
            for (const stage::Insn& insn : f.slots) conditional += insn.cond != 14;
        }
        functions += module.size();
        const std::filesystem::path src = dir / std::to_string(m);
        stage::write_sources(sources, src.string());
        commands.push_back(cc + " " + flags + " -fPIC -shared -fvisibility=hidden -o " +
                           (dir / (sources.file_stem() + ".stage.so")).string() + " " + (src / "*.c").string());
    }

    const auto compile_start = Clock::now();
    std::atomic<std::size_t> next{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (unsigned j = 0; j < jobs; ++j)
        workers.emplace_back([&] {
            for (std::size_t i; (i = next++) < commands.size();)
                if (std::system(commands[i].c_str()) != 0) ++failures;
        });
    for (std::thread& t : workers) t.join();
    const double compile = seconds_since(compile_start), wall = seconds_since(wall_start);

    std::printf("corpus: %zu modules over %u banks, %zu functions, %zu slots (%zu conditional)\n", commands.size(), kBanks,
                functions, slots, conditional);
    std::printf("translation: %.2f s (%.0f slots/s)\n", translate, slots / translate);
    std::printf("compile (%s %s, %u jobs): %.1f s wall, %.0f ms per 1,000 slots\n", cc.c_str(), flags.c_str(), jobs, compile,
                1000.0 * compile * 1000.0 / slots);
    std::printf("total wall time: %.1f s%s\n", wall, failures ? ", WITH COMPILE FAILURES" : "");
    return failures ? 1 : 0;
}
