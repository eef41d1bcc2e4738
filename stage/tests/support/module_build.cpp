#include "module_build.h"

#include "process.h"

namespace stage_test {

namespace {

// Generated code must compile without a warning; the shipped build keeps its own flags.
const char kWarningsAsErrors[] = "STAGE_MODULE_CFLAGS=-Wall -Wextra -Werror";

std::string build_module(const std::vector<std::string> &argv) {
    std::string output = run_checked(argv, {std::string("CC=") + STAGE_TEST_CC, kWarningsAsErrors});
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    return output.substr(output.find_last_of('\n') + 1);  // the script's last line names the module
}

}  // namespace

std::string build_native_module(const std::string &sources_dir, const std::string &out_dir) {
    return build_module({STAGE_MODULE_SCRIPT, "--native", sources_dir, out_dir});
}

std::string build_dll_module(const std::string &sources_dir, const std::string &out_dir) {
    return build_module({STAGE_MODULE_SCRIPT, sources_dir, out_dir});
}

const host::Module &load_native_module(const std::string &sources_dir, const std::string &out_dir) {
    return host::load_module(build_native_module(sources_dir, out_dir));
}

}  // namespace stage_test
