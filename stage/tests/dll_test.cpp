// A module built from a bank of data-processing code (stage/tests/banks/dp_program.s,
// translated by stagegen at build time): as a DLL its exports and imports are exactly
// the module interface; natively and, as a DLL, under Wine it reports its bank and runs
// to the same results, which natively also match Unicorn.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine.h"

#if !defined(_WIN32)
#include "oracle.h"
#include "process.h"
#endif

namespace {

constexpr std::uint32_t kBase = 0x02160000;
const char kDigest[] = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

// The program's results: r0 of the ARM function and of the Thumb function.
constexpr std::uint32_t kArmResult = 0xF6D7690A;
constexpr std::uint32_t kThumbResult = 0x022FFC5F;

// The module built last: an incremental build leaves the modules of earlier
// translator output beside it under other hashes.
std::string module_in(const std::string& dir, const std::string& extension) {
    std::filesystem::path newest;
    std::filesystem::file_time_type newest_time;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == extension && (newest.empty() || entry.last_write_time() > newest_time)) {
            newest = entry.path();
            newest_time = entry.last_write_time();
        }
    return newest.string();
}

#if !defined(_WIN32)

struct Objdump {
    std::vector<std::string> exports;                         // by ordinal, from 1
    std::map<std::string, std::vector<std::string>> imports;  // DLL name -> names
    std::string ordinal_base;
};

Objdump objdump(const std::string& dll) {
    const std::string text = stage_test::run_checked({"x86_64-w64-mingw32-objdump", "-p", dll});
    Objdump out;
    std::istringstream lines(text);
    std::string section, dll_name;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Ordinal Base", 0) == 0) out.ordinal_base = line.substr(line.find_last_of(" \t") + 1);
        if (line.find("[Ordinal/Name Pointer] Table") != std::string::npos) {
            section = "exports";
            continue;
        }
        if (line.find("DLL Name: ") != std::string::npos) {
            section = "imports";
            dll_name = line.substr(line.find("DLL Name: ") + 10);
            out.imports[dll_name];
            continue;
        }
        if (line.empty()) {
            section.clear();
            continue;
        }
        if (section == "exports" && line.find(']') != std::string::npos)
            out.exports.push_back(line.substr(line.find(']') + 2));
        if (section == "imports" && line.find("vma:") == std::string::npos)
            out.imports[dll_name].push_back(line.substr(line.find_last_of(" \t") + 1));
    }
    return out;
}

TEST(StageDll, ExportsExactlyTheTwoFunctionsAndImportsOnlyFromCorehost) {
    const std::string dll = module_in(DP_DLL_DIR, ".dll");
    ASSERT_FALSE(dll.empty());
    const Objdump o = objdump(dll);
    EXPECT_EQ(o.ordinal_base, "1");
    EXPECT_EQ(o.exports, (std::vector<std::string>{"nds_live_bank_info", "nds_live_generation_id"}));

    ASSERT_EQ(o.imports.count("corehost.exe"), 1u);
    for (const auto& [name, symbols] : o.imports) {
        // Besides the engine only the runtime library's start-up imports.
        EXPECT_TRUE(name == "corehost.exe" || name == "KERNEL32.dll" || name == "msvcrt.dll" ||
                    name.rfind("api-ms-win-crt-", 0) == 0)
            << name;
    }
    const std::vector<std::string>& engine = o.imports.at("corehost.exe");
    // All 13 data objects, also those that only fast paths this code never calls would reach.
    for (const char* object : {"g_cpu", "g_busf_itcm", "g_busf_itcm_limit", "g_busf_dtcm", "g_busf_dtcm_base",
                               "g_busf_dtcm_limit", "g_busf_main", "g_busf_wram_lo", "g_busf_wram_hi", "g_insn_count",
                               "g_insn_hook_armed", "g_runtime_cycles", "g_runtime_deep_trace"})
        EXPECT_NE(std::find(engine.begin(), engine.end(), object), engine.end()) << object;
    EXPECT_EQ(std::count_if(engine.begin(), engine.end(), [](const std::string& s) { return s.rfind("g_", 0) == 0; }), 13);
    for (const std::string& symbol : engine)
        EXPECT_TRUE(symbol.rfind("g_", 0) == 0 || symbol.rfind("runtime_", 0) == 0 || symbol.rfind("arm_", 0) == 0 ||
                    symbol.rfind("arm9_", 0) == 0 || symbol.rfind("bus_", 0) == 0)
            << symbol;
    // Code without loads, stores or calls imports nothing it does not call, the slow paths
    // and write notes of the fast paths included.
    for (const char* unused : {"runtime_mem_cycles", "runtime_trace_event", "runtime_call_push_return", "runtime_dispatch",
                               "bus_read_u8_slow", "bus_read_u16_slow", "bus_read_u32_slow", "bus_write_u8_slow",
                               "bus_write_u16_slow", "bus_write_u32_slow", "runtime_note_code_write",
                               "runtime_note_live_write"})
        EXPECT_EQ(std::find(engine.begin(), engine.end(), unused), engine.end()) << unused;
}

TEST(StageDll, TheNativeBuildRunsLikeUnicorn) {
    host::reset();
    const host::Module& m = host::load_module(module_in(DP_SO_DIR, ".so"));
    EXPECT_EQ(host::check_bank_info(m, kDigest), std::vector<std::string>{});
    const std::string bank_file = stage_test::read_file(DP_BANK_FILE);
    const std::vector<std::uint8_t> bank(bank_file.begin(), bank_file.end());
    for (const auto& [entry, thumb, expected] : {std::tuple{kBase, false, kArmResult}, std::tuple{kBase + 0x400, true, kThumbResult}}) {
        host::reset();
        host::write_bytes(kBase, bank);
        g_cpu.r[13] = 0x02300000;
        g_cpu.r[14] = host::kReturnAddress;
        g_cpu.r[15] = entry;
        stage_test::Oracle oracle;
        oracle.copy_engine_state();
        ASSERT_EQ(oracle.run(entry, thumb, host::kReturnAddress), "");
        const host::RunResult result = host::run(entry, thumb);
        EXPECT_EQ(result.stop, host::Stop::returned);
        EXPECT_EQ(stage_test::compare_with_engine(oracle), "");
        EXPECT_EQ(g_cpu.r[0], expected) << std::hex << "r0 = 0x" << g_cpu.r[0];
    }
    host::unload_modules();
}

#else

void run_function(std::uint32_t entry, bool thumb, std::uint32_t expected_r0) {
    host::reset();
    g_cpu.r[13] = 0x02300000;
    const host::RunResult result = host::run(entry, thumb);
    EXPECT_EQ(result.stop, host::Stop::returned) << host::stop_name(result.stop);
    EXPECT_EQ(g_cpu.r[0], expected_r0) << std::hex << "r0 = 0x" << g_cpu.r[0];
}

TEST(StageDll, LoadsUnderWineReportsItsBankAndRuns) {
    host::reset();
    const host::Module& m = host::load_module(module_in(DP_DLL_DIR, ".dll"));
    EXPECT_EQ(host::check_bank_info(m, kDigest), std::vector<std::string>{});
    EXPECT_EQ(std::string(m.info->bank_name), "nds_live_arm9_02160000");
    EXPECT_EQ(m.info->g_cpu_addr, &g_cpu);
    run_function(kBase, false, kArmResult);
    run_function(kBase + 0x400, true, kThumbResult);
    host::unload_modules();
}

#endif

} // namespace
