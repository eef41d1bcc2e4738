/*
 * Runs the engine end to end in three stages, each with its own exit code. It parses the command
 * line, then checks the hand-over (firmware folder, configuration digest, controller database and
 * ARM9 program). Only when online does it load the stage modules and run the program. Reports go
 * to out and problems to err, and each stage returns as soon as it fails, so a later stage never
 * runs on bad input.
 */
#include "corehost.h"

#include <exception>

#include "command_line.h"
#include "engine.h"
#include "handover.h"
#include "live_cache.h"

namespace corehost {
namespace {

// The program's stack starts at the top of main RAM and grows down.
constexpr uint32_t kStackTop = kMainRamBase + kMainRamSize;

int run_program(const Arm9Program &program, std::ostream &out, std::ostream &err) {
    // The stack pointer starts at one past the end of main RAM, 0x02400000.
    g_cpu.r[13] = kStackTop;
    // Bit 0 of the entry selects Thumb state and is cleared from the address, as in an ARM
    // interworking branch; for example, 0x02000011 starts Thumb code at 0x02000010.
    const host::RunResult result = host::run(program.entry & ~1u, (program.entry & 1u) != 0);
    if (result.stop != host::Stop::returned) {
        err << "corehost: the program stopped (" << host::stop_name(result.stop) << " at " << hex32(result.address)
            << ") after " << result.instructions << " instructions\n";
        return kExitRun;
    }
    out << "instructions run: " << result.instructions << "\n";
    out << "program result: " << hex32(g_cpu.r[0]) << "\n";
    return kExitClean;
}

}  // namespace

int run_corehost(const std::vector<std::string> &args, std::ostream &out, std::ostream &err) {
    CommandLine line;
    try {
        line = parse_command_line(args);
    } catch (const UsageError &e) {
        err << "corehost: " << e.what() << "\n"
            << "usage: corehost <firmware folder> --rom <image> --config <run.toml> [options]\n";
        return kExitUsage;
    }

    std::string digest;
    Arm9Program program;
    std::vector<std::string> modules;
    try {
        check_firmware_dir(line.firmware_dir);
        digest = read_cartridge_digest(line.config);
        const std::string controller_db = check_controller_db();
        program = read_arm9_program(line.rom);
        out << "corehost stand-in engine\n"
            << "cartridge digest: " << digest << "\n"
            << "controller database: " << controller_db << "\n"
            << "ARM9 program: " << program.bytes.size() << " bytes at " << hex32(program.load_address)
            << ", entry " << hex32(program.entry) << "\n";
        // The module folder is listed inside the hand-over try, so a folder that cannot be listed
        // exits with kExitHandover, not kExitModules.
        if (line.online())
            modules = module_files(line.live_overlay_cache);
    } catch (const HandoverError &e) {
        err << "corehost: " << e.what() << "\n";
        return kExitHandover;
    }

    if (!line.online()) {
        out << "offline: hand-over checked, no translated code run\n";
        return kExitClean;
    }

    try {
        // Memory must hold the program before the modules load, because load_live_cache checks
        // module code against it.
        host::reset();
        host::write_bytes(program.load_address, program.bytes);
        const std::vector<std::string> problems = load_live_cache(modules, digest, out);
        out << "modules loaded: " << host::modules().size() << " from " << line.live_overlay_cache << "\n";
        // The count line above is written even when the folder holds no modules.
        if (modules.empty()) {
            err << "corehost: no stage modules in " << line.live_overlay_cache << "\n";
            return kExitModules;
        }
        if (!problems.empty()) {
            for (const std::string &problem : problems)
                err << "corehost: " << problem << "\n";
            return kExitModules;
        }
        return run_program(program, out, err);
    } catch (const std::exception &e) {
        // The engine library reports what it cannot do by exceptions; the run ends here.
        err << "corehost: " << e.what() << "\n";
        return kExitRun;
    }
}

}  // namespace corehost
