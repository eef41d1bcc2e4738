// The same generated programs as Windows DLLs, run under Wine by the Windows test host
// (corehost.exe, the stand-in engine built with mingw): every run must end exactly as it
// does with the native modules (registers, flags, stop, instruction count, data memory).
// TIDEWELL_WINE_PROGRAMS sets how many programs (default 4).
#include "case_script.h"
#include "module_variants.h"
#include "engine.h"
#include "module_build.h"
#include "process.h"
#include "program_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <sstream>

#include <sys/stat.h>

namespace {

std::string windows_path(const std::string &path) {
    std::string text = "Z:" + path;
    for (char &c : text)
        if (c == '/')
            c = '\\';
    return text;
}

// "" when equal, else the first line that differs on each side (shortened).
std::string first_different_line(const std::string &actual, const std::string &expected) {
    std::istringstream a(actual), e(expected);
    std::string la, le;
    for (int n = 1;; ++n) {
        const bool more_a = bool(std::getline(a, la)), more_e = bool(std::getline(e, le));
        if (!more_a && !more_e)
            return "";
        if (la != le || more_a != more_e)
            return "line " + std::to_string(n) + ":\n  wine:   " + la.substr(0, 240) + "\n  native: " + le.substr(0, 240);
    }
}

// The runs of one program: every function once, from its own random state.
std::string runs_script(const LoadedProgram &loaded) {
    std::ostringstream script;
    std::mt19937 random{uint32_t(loaded.program.seed)};
    for (const stage_test::GeneratedBank &bank : loaded.program.banks) {
        for (const stage_test::GeneratedFunction &f : bank.functions) {
            if (!f.run_entry())
                continue;
            const RunSetup setup = make_run_setup(loaded, random);
            script << "reset\n";
            for (const auto &[address, bytes] : setup.memory) {
                script << "write " << std::hex << address << " ";
                for (uint8_t byte : bytes)
                    script << "0123456789abcdef"[byte >> 4] << "0123456789abcdef"[byte & 15];
                script << "\n";
            }
            for (int r = 0; r < 16; ++r)
                script << "reg " << r << " " << setup.cpu.r[r] << "\n";
            script << "cpsr " << setup.cpu.cpsr << "\n";
            script << "run " << f.address << " " << (f.thumb ? 1 : 0) << "\n";
            for (uint32_t area : stage_test::data_areas())
                script << "dump " << area << " 1000\n";
            script << "dump " << (stage_test::kProgramStackTop - 0x1000) << " 1000\n" << std::dec;
        }
    }
    return script.str();
}

TEST(WindowsModules, RunExactlyAsTheNativeModulesUnderWine) {
    const char *count_text = std::getenv("TIDEWELL_WINE_PROGRAMS");
    const uint64_t count = count_text != nullptr ? std::strtoull(count_text, nullptr, 0) : 4;
    stage_test::TempDir work;
    std::vector<std::future<std::pair<LoadedProgram, std::vector<std::string>>>> building;
    for (uint64_t seed = 1; seed <= count; ++seed) {
        const std::string dir = work.file(std::to_string(seed));
        building.push_back(std::async(std::launch::async, [seed, dir] {
            LoadedProgram loaded = build_program(seed, {}, dir);
            std::vector<std::string> dlls;
            if (loaded.error.empty())
                for (const stage_test::BankModule &module : loaded.modules)
                    dlls.push_back(stage_test::build_dll_module(module.sources, dir + "/dll"));
            return std::make_pair(std::move(loaded), dlls);
        }));
    }
    uint64_t runs = 0;
    for (auto &future : building) {
        const auto [loaded, dlls] = future.get();
        ASSERT_EQ(loaded.error, "") << loaded.program.listing();
        const std::string body = runs_script(loaded);
        std::string native_script, windows_script;
        for (size_t b = 0; b < dlls.size(); ++b) {
            native_script += "module " + loaded.modules[b].module + "\n";
            windows_script += "module " + windows_path(dlls[b]) + "\n";
        }
        host::unload_modules();
        const std::string expected = run_case_script(native_script + body);
        host::unload_modules();

        const std::string script_file = work.file("script-" + std::to_string(loaded.program.seed) + ".txt");
        stage_test::write_file(script_file, windows_script + body);
        const stage_test::ProcessResult wine =
            stage_test::run_process({WINE_RUN, WINE_CASE_RUNNER, windows_path(script_file)});
        ASSERT_EQ(wine.exit_code, 0) << wine.output;
        EXPECT_EQ(first_different_line(wine.output, expected), "") << "seed " << loaded.program.seed;
        for (const stage_test::GeneratedBank &bank : loaded.program.banks)
            for (const stage_test::GeneratedFunction &f : bank.functions)
                runs += f.run_entry() ? 1 : 0;
    }
    std::printf("Windows modules under Wine: %llu programs, %llu runs, same results as natively\n",
                (unsigned long long)count, (unsigned long long)runs);
}

// The damaged fixture modules as DLLs: the Windows engine bounds its reads by the image
// that the loader mapped (SizeOfImage and the sections) and refuses each with one line.
TEST(WindowsModules, DamagedModulesAreRefusedWithOneLineUnderWine) {
    stage_test::TempDir work;
    for (const stage_test::DamagedModule &m : stage_test::build_damaged_modules(FIXTURE_MODULE_DIR, work.path(), true)) {
        const std::string script = work.file("script.txt");
        stage_test::write_file(script, "module " + windows_path(m.path) + "\n");
        const stage_test::ProcessResult wine = stage_test::run_process({WINE_RUN, WINE_CASE_RUNNER, windows_path(script)});
        EXPECT_EQ(wine.exit_code, 1) << m.damage << ": " << wine.output;
        EXPECT_EQ(wine.output.rfind("corehost: ", 0), 0u) << m.damage << ": " << wine.output;
        EXPECT_NE(wine.output.find(m.message), std::string::npos) << m.damage << ": " << wine.output;
        EXPECT_EQ(std::count(wine.output.begin(), wine.output.end(), '\n'), 1) << m.damage << ": " << wine.output;
    }
}

// A module path that names a folder, a pipe or a device is refused with one line under
// Wine too, before anything reads it.
TEST(WindowsModules, APathThatIsNoRegularFileIsRefusedUnderWine) {
    stage_test::TempDir work;
    const std::string folder = work.file("folder.stage.dll"), fifo = work.file("fifo.stage.dll");
    std::filesystem::create_directories(folder);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string &path : {windows_path(folder), windows_path(fifo), std::string("NUL")}) {
        const std::string script = work.file("script.txt");
        stage_test::write_file(script, "module " + path + "\n");
        const stage_test::ProcessResult wine = stage_test::run_process({WINE_RUN, WINE_CASE_RUNNER, windows_path(script)});
        EXPECT_EQ(wine.exit_code, 1) << path << ": " << wine.output;
        EXPECT_EQ(wine.output.rfind("corehost: ", 0), 0u) << path << ": " << wine.output;
        EXPECT_NE(wine.output.find("cannot load " + path + ": " + path + " is not a regular file"), std::string::npos)
            << wine.output;
        EXPECT_EQ(std::count(wine.output.begin(), wine.output.end(), '\n'), 1) << path << ": " << wine.output;
    }
}

// A DLL with a sparse tail of several GiB past what its headers describe loads as any
// other: the check for a file cut short reads its headers, not the file.
TEST(WindowsModules, AModuleWithAHugeSparseTailLoadsUnderWine) {
    stage_test::TempDir work;
    const std::string dll = stage_test::build_dll_module(FIXTURE_MODULE_DIR, work.file("dll"));
    std::filesystem::resize_file(dll, std::filesystem::file_size(dll) + (6ull << 30));
    const std::string script = work.file("script.txt");
    stage_test::write_file(script, "module " + windows_path(dll) + "\nreset\nrun 2000018 0\n");
    const stage_test::ProcessResult wine =
        stage_test::run_process({WINE_RUN, WINE_CASE_RUNNER, windows_path(script)});
    std::filesystem::remove(dll);
    EXPECT_EQ(wine.exit_code, 0) << wine.output;
    // The countdown's BX LR, entered alone: the module's code ran and returned.
    EXPECT_EQ(wine.output.rfind("stop returned 0ffffff0 insns 1 ", 0), 0u) << wine.output;
}

// Two DLLs of one bank, from two code contents, loaded side by side under Wine: each run
// uses the module whose code memory holds, in either load order, exactly as natively.
TEST(WindowsModules, TwoModulesOfOneBankServeTheirOwnCodeUnderWine) {
    stage_test::TempDir work;
    const stage_test::TwoContents two = stage_test::build_two_contents(work.path());
    const std::string first_dll = stage_test::build_dll_module(two.first_module.sources, work.file("first_dll"));
    const std::string second_dll = stage_test::build_dll_module(two.second_module.sources, work.file("second_dll"));
    const std::vector<uint8_t> neither = [&two] {
        std::vector<uint8_t> bytes = two.second;
        bytes[0] ^= 1;
        return bytes;
    }();
    std::ostringstream body;
    for (const std::vector<uint8_t> *memory : {&two.first, &two.second, &neither}) {
        for (uint32_t entry : {0x02100000u, 0x02100100u}) {
            body << "reset\nwrite 2100000 ";
            for (uint8_t byte : *memory)
                body << "0123456789abcdef"[byte >> 4] << "0123456789abcdef"[byte & 15];
            body << "\nrun " << std::hex << entry << std::dec << " 0\n";
        }
    }
    for (bool reversed : {false, true}) {
        const std::string native_modules = reversed ? two.second_module.module + "\nmodule " + two.first_module.module
                                                    : two.first_module.module + "\nmodule " + two.second_module.module;
        const std::string windows_modules = reversed ? windows_path(second_dll) + "\nmodule " + windows_path(first_dll)
                                                     : windows_path(first_dll) + "\nmodule " + windows_path(second_dll);
        host::unload_modules();
        const std::string expected = run_case_script("module " + native_modules + "\n" + body.str());
        host::unload_modules();
        // Per run ("stop <how> <address> insns <n> <r0> ..."): how and where it stopped, and r0.
        std::istringstream lines(expected);
        std::vector<std::string> stops;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream in(line);
            std::string stop, how, address, insns, count, r0;
            in >> stop >> how >> address >> insns >> count >> r0;
            stops.push_back(how + " " + address + " r0 " + r0);
        }
        EXPECT_EQ(stops, (std::vector<std::string>{"returned 0ffffff0 r0 00000001", "no_code 02100100 r0 00000000",
                                                   "returned 0ffffff0 r0 00000007", "returned 0ffffff0 r0 00000003",
                                                   "no_code 02100000 r0 00000000", "returned 0ffffff0 r0 00000003"}));
        const std::string script = work.file("script.txt");
        stage_test::write_file(script, "module " + windows_modules + "\n" + body.str());
        const stage_test::ProcessResult wine =
            stage_test::run_process({WINE_RUN, WINE_CASE_RUNNER, windows_path(script)});
        ASSERT_EQ(wine.exit_code, 0) << wine.output;
        EXPECT_EQ(first_different_line(wine.output, expected), "")
            << (reversed ? "second loaded first" : "first loaded first");
    }
}

}  // namespace
