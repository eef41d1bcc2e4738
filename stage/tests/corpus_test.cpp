// Accepted input builds: a seeded corpus of generated banks (random lowered forms,
// functions that end anywhere, the bank's last slot included), given to stagegen with
// --range and with --entry.  Every bank it accepts must compile without a warning under
// gcc, clang and mingw (-Wall -Wextra); every bank it refuses must get exactly one error
// line and no file.  Prints the counts of each outcome.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "module_build.h"
#include "process.h"
#include "random_forms.h"
#include "text.hpp"

namespace stage_test {
namespace {

constexpr std::uint32_t kSeed = 11;
constexpr std::uint32_t kBanks = 320;
constexpr char kDigest[] = "0123456789abcdef0123456789abcdef01234567";

struct CorpusBank {
    stage::Bank bank;
    std::vector<std::string> selection;  // --range or --entry arguments
};

std::string iset_arg(stage::Iset iset) { return iset == stage::Iset::arm ? "arm" : "thumb"; }

// One to six functions of 1 to 32 slots, ARM or Thumb, with data words between them.
// Most end on a random unconditional transfer, some on any form (a range that stagegen
// must refuse), and in half the banks the last one runs to the bank's last slot, which
// may hold any form, conditional ones included.  PC-relative loads are rare, since most
// of their words land inside a range.
CorpusBank make_bank(std::uint32_t index) {
    std::mt19937 rng(kSeed * 1000003u + index);
    CorpusBank c;
    c.bank.base = 0x02000000 + 0x1000 * (rng() % 0x400);
    c.bank.bytes.assign(stage::kBankSize, 0xDE);  // no lowering: following code stops there
    const auto any_form = [&rng](const stage::Insn &insn) { return !stage::reads_literal(insn) || rng() % 8 == 0; };
    const auto ending = [](const stage::Insn &insn) { return stage::is_unconditional_transfer(insn); };

    std::vector<stage::FunctionRange> ranges;
    std::uint32_t addr = c.bank.base + 4 * (rng() % 64);
    const bool to_last_slot = rng() % 2 == 0;
    for (std::uint32_t functions = 1 + rng() % 6; functions > 0; --functions) {
        const stage::Iset iset = rng() % 2 ? stage::Iset::thumb : stage::Iset::arm;
        const std::uint32_t step = stage::slot_step(iset);
        for (std::uint32_t words = rng() % 3; words > 0; --words, addr += 4)  // data now and then
            put_slot(c.bank, stage::Iset::arm, addr, rng());
        const std::uint32_t slots = 1 + rng() % 32;
        const bool last = functions == 1 && to_last_slot;
        const std::uint32_t start = last ? c.bank.end() - slots * step : addr;
        for (std::uint32_t i = 0; i + 1 < slots; ++i)
            put_slot(c.bank, iset, start + i * step, random_lowered(rng, iset, start + i * step, 15, any_form));
        const std::uint32_t end_slot = start + (slots - 1) * step;
        const bool transfer = !last && rng() % 10 != 0;
        put_slot(c.bank, iset, end_slot,
                 transfer ? random_lowered(rng, iset, end_slot, 0, ending) : random_lowered(rng, iset, end_slot, 15, any_form));
        ranges.push_back({iset, start, slots * step});
        addr = (end_slot + step + 3) & ~3u;
    }

    const bool entries = rng() % 2 == 0;
    for (const stage::FunctionRange &r : ranges) {
        if (entries)
            c.selection.insert(c.selection.end(), {"--entry", stage::strf("%s:0x%08X", iset_arg(r.iset).c_str(), r.start)});
        else
            c.selection.insert(c.selection.end(),
                               {"--range", stage::strf("%s:0x%08X:%u", iset_arg(r.iset).c_str(), r.start, r.length)});
    }
    return c;
}

struct Outcome {
    bool accepted = false;
    bool compiled = false;  // warning-free under gcc, clang and mingw
    std::string fault;  // "" when the bank behaved
};

Outcome check_bank(std::uint32_t index, const std::string &work) {
    const CorpusBank c = make_bank(index);
    const std::string dir = work + "/" + std::to_string(index);
    std::filesystem::create_directories(dir);
    write_file(dir + "/bank.bin", std::string(c.bank.bytes.begin(), c.bank.bytes.end()));
    std::vector<std::string> argv = {STAGEGEN, "--base", stage::strf("0x%08X", c.bank.base), "--bank", dir + "/bank.bin",
                                     "--digest", kDigest, "--out", dir + "/src"};
    argv.insert(argv.end(), c.selection.begin(), c.selection.end());
    std::string command;
    for (const std::string &a : c.selection)
        command += " " + a;
    const std::string what = stage::strf("bank %u (base 0x%08X)%s: ", index, c.bank.base, command.c_str());

    const ProcessResult r = run_process(argv);
    Outcome outcome;
    outcome.accepted = r.exit_code == 0;
    if (r.exit_code != 0) {
        const bool one_line = r.output.rfind("stagegen: ", 0) == 0 &&
                              std::count(r.output.begin(), r.output.end(), '\n') == 1 && r.output.back() == '\n';
        if (r.exit_code != 1 || !one_line)
            outcome.fault = what + "refused with exit code " + std::to_string(r.exit_code) + " and\n" + r.output;
        else if (std::filesystem::exists(dir + "/src"))
            outcome.fault = what + "refused but wrote files";
        return outcome;
    }
    std::string module;
    try {
        module = build_native_module(dir + "/src", dir + "/lib");  // gcc, -Wall -Wextra -Werror
        for (const char *compiler : {"clang", "x86_64-w64-mingw32-gcc"}) {
            std::vector<std::string> check = {compiler, "-fsyntax-only", "-Wall", "-Wextra", "-Werror"};
            for (const auto &entry : std::filesystem::directory_iterator(dir + "/src"))
                check.push_back(entry.path().string());
            run_checked(check);
        }
        outcome.compiled = true;
    } catch (const std::exception &e) {
        outcome.fault = what + "accepted but does not build cleanly: " + e.what();
        return outcome;
    }
    const std::string stem = std::filesystem::path(module).filename().string();  // <bank>_<hash>.stage.so
    const std::string named = "module " + stem.substr(0, stem.size() - 3) + ".dll\n";
    if (r.output.size() < named.size() || r.output.compare(r.output.size() - named.size(), named.size(), named) != 0)
        outcome.fault = what + "accepted, but its output does not end naming the module:\n" + r.output;
    return outcome;
}

TEST(Corpus, EveryAcceptedBankCompilesWithoutWarningsAndEveryRefusalIsOneLine) {
    TempDir work;
    std::atomic<std::uint32_t> next{0}, accepted{0}, refused{0}, compiled{0};
    std::mutex faults_lock;
    std::vector<std::string> faults;
    std::vector<std::thread> workers;
    const unsigned jobs = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    for (unsigned j = 0; j < jobs; ++j)
        workers.emplace_back([&] {
            for (std::uint32_t i; (i = next++) < kBanks;) {
                const Outcome o = check_bank(i, work.path());
                ++(o.accepted ? accepted : refused);
                if (o.compiled)
                    ++compiled;
                if (!o.fault.empty()) {
                    const std::lock_guard<std::mutex> lock(faults_lock);
                    faults.push_back(o.fault);
                }
                std::filesystem::remove_all(work.path() + "/" + std::to_string(i));
            }
        });
    for (std::thread &t : workers)
        t.join();

    std::printf("corpus of seed %u: %u banks, %u accepted, %u refused, %u compiled without warnings\n", kSeed, kBanks,
                accepted.load(), refused.load(), compiled.load());
    for (std::size_t i = 0; i < std::min<std::size_t>(faults.size(), 5); ++i)
        ADD_FAILURE() << faults[i];
    EXPECT_TRUE(faults.empty()) << faults.size() << " banks misbehaved";
    // A corpus that never reaches one of the two outcomes checks nothing there.
    EXPECT_GT(accepted.load(), 0u);
    EXPECT_GT(refused.load(), 0u);
}

}  // namespace
}  // namespace stage_test
