// Running the real programs from tests: a child process with its standard output and
// error captured in one file, the way the launcher captures the engine's.
#pragma once

#include <string>
#include <vector>

namespace e2e {

struct ProcessResult {
    int exit_code = -1;
    std::string output;  // standard output and error together
};

// Runs program with args (no shell involved) and waits for its end.  extra_env holds
// "NAME=value" entries set for the child; "NAME=" alone removes NAME.
ProcessResult run_process(const std::string &program, const std::vector<std::string> &args,
                          const std::vector<std::string> &extra_env = {});

}  // namespace e2e
