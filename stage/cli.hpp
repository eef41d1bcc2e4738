// The stagegen command line, as a function the tool's main and the tests call.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace stage {

// Runs stagegen with `args` (without the program name). Returns the exit code:
// 0 with the three sources written, 1 with one error message on `err` and no files.
int run_stagegen(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace stage
