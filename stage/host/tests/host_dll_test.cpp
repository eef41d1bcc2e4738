// The fixture module built as a DLL and loaded by this program, corehost.exe, under
// Windows: imports bind to this executable's exports by name, and the module runs as
// it does natively.
#include "engine.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

std::string fixture_dll() {
    for (const auto &entry : std::filesystem::directory_iterator(FIXTURE_DLL_DIR))
        if (entry.path().extension() == ".dll")
            return entry.path().string();
    return "";
}

TEST(HostDll, LoadsBindsTheEngineAndRuns) {
    host::reset();
    const std::string path = fixture_dll();
    ASSERT_FALSE(path.empty());
    const host::Module &module = host::load_module(path);
    EXPECT_EQ(host::check_bank_info(module, "da39a3ee5e6b4b0d3255bfef95601890afd80709"), std::vector<std::string>{});
    // The module bound this process's objects, not copies.
    EXPECT_EQ(module.info->g_cpu_addr, &g_cpu);
    EXPECT_EQ(module.info->g_runtime_cycles_addr, &g_runtime_cycles);

    g_cpu.r[0] = 40;
    g_cpu.r[1] = 2;
    g_cpu.r[2] = host::kReturnAddress;
    host::start_recording();
    const host::RunResult result = host::run(0x02000000, false);
    EXPECT_EQ(result.stop, host::Stop::returned);
    EXPECT_EQ(result.instructions, 88u);
    EXPECT_EQ(g_cpu.r[0], 0u);
    EXPECT_EQ(host::recorded_lines().front(), "runtime_should_yield() -> 0");
    EXPECT_EQ(host::recorded_lines().back(), "runtime_dispatch_with_exchange(0xffffff0)");
    host::unload_modules();
}

}  // namespace
