/*
 * Builds a native module for one bank by writing its bytes to a per-bank folder, running stagegen
 * on them and compiling the output, then runs an entry in both the oracle and the translated code
 * from one shared starting state.
 */
#include "translate.h"

#include "module_build.h"
#include "process.h"

#include <cstdio>
#include <filesystem>

namespace stage_test {

BankModule build_bank_module(uint32_t base, std::vector<uint8_t> bytes, const std::vector<std::string> &selection,
                             const std::string &work_dir) {
    bytes.resize(4096, 0);
    char name[16];
    // The folder name and the --base argument both come from %08x, so banks with distinct bases
    // get distinct folders.
    std::snprintf(name, sizeof name, "%08x", base);
    const std::string dir = work_dir + "/bank_" + name;
    std::filesystem::create_directories(dir);
    write_file(dir + "/bank.bin", std::string(bytes.begin(), bytes.end()));
    std::vector<std::string> argv = {STAGEGEN, "--base", std::string("0x") + name, "--bank", dir + "/bank.bin",
                                     "--digest", kTestDigest, "--out", dir + "/sources"};
    argv.insert(argv.end(), selection.begin(), selection.end());
    run_checked(argv);
    return {dir + "/sources", build_native_module(dir + "/sources", dir + "/module")};
}

const host::Module &translate_bank(uint32_t base, std::vector<uint8_t> bytes,
                                   const std::vector<std::string> &selection, const std::string &work_dir) {
    return host::load_module(build_bank_module(base, std::move(bytes), selection, work_dir).module);
}

Differential run_both(Oracle &oracle, uint32_t entry, bool thumb, uint64_t max_instructions) {
    Differential result;
    g_cpu.r[14] = host::kReturnAddress;
    // LR is set before the oracle copies the engine state, so both sides return to the same
    // address.
    oracle.copy_engine_state();
    result.oracle_error = oracle.run(entry, thumb, host::kReturnAddress, max_instructions);
    host::RunOptions options;
    options.max_instructions = max_instructions;
    result.engine = host::run(entry, thumb, options);
    result.difference = compare_with_engine(oracle);
    return result;
}

}  // namespace stage_test
