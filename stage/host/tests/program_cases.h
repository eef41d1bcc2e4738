// Generated programs made ready to run: assembled, translated into modules, and the
// random starting states of their runs.  Shared by the differential and Wine tests.
#pragma once

#include "arm_asm.h"
#include "program_generator.h"
#include "translate.h"

#include <random>
#include <string>
#include <vector>

struct LoadedProgram {
    stage_test::GeneratedProgram program;
    std::vector<stage_test::Assembled> code;       // per bank
    std::vector<stage_test::BankModule> modules;   // per bank
    std::string error;
};

// Assembles and translates every bank; the functions and the computed-branch tables
// are the entry points.  Safe on a worker thread: it touches no engine state.
LoadedProgram build_program(uint64_t seed, const stage_test::ProgramOptions &options, const std::string &work);

// Memory and registers at the start of one run.
struct RunSetup {
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> memory;  // code banks and data areas
    cpu_state cpu{};
};
RunSetup make_run_setup(const LoadedProgram &loaded, std::mt19937 &random);
// host::reset() and the setup applied.
void apply(const RunSetup &setup);

std::string hex32(uint32_t value);
