// The stand-in engine program: takes the launcher's hand-over, and in online mode loads
// the stage modules and runs the cartridge's ARM9 program through the translated code.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace corehost {

// Exit codes: 0 a clean end; the others name what failed.
constexpr int kExitClean = 0;
constexpr int kExitUsage = 2;     // the command line
constexpr int kExitHandover = 3;  // configuration, controller database, firmware folder, image
constexpr int kExitModules = 4;   // a stage module failed to load or to match
constexpr int kExitRun = 5;       // the program did not return through translated code

// Runs the engine on the arguments (without the program name); the report goes to out,
// problems to err.
int run_corehost(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

}  // namespace corehost
