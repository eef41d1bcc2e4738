/*
 * Turns a generated program into per-bank machine code and native modules, and draws random
 * starting states for running them. build_program works bank by bank and records the first
 * exception in `error` rather than throwing. make_run_setup needs a LoadedProgram and fills memory
 * with each assembled bank plus random data areas. It also sets random registers and flags. apply
 * then resets the host and installs one setup, so it must run before each run.
 */
#include "program_cases.h"

#include "engine.h"

#include <cstdio>
#include <stdexcept>

std::string hex32(uint32_t value) {
    char text[16];
    // "0x" plus eight hex digits and the terminator need 11 bytes, within the 16-byte buffer.
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

// On an exception, code and modules hold the banks finished so far. code may also include the bank
// that overflowed, because it is pushed before the size check.
LoadedProgram build_program(uint64_t seed, const stage_test::ProgramOptions &options, const std::string &work) {
    LoadedProgram loaded{stage_test::generate_program(seed, options), {}, {}, ""};
    try {
        for (const stage_test::GeneratedBank &bank : loaded.program.banks) {
            loaded.code.push_back(stage_test::assemble_program(bank.source, bank.base));
            const stage_test::Assembled &code = loaded.code.back();
            // A bank's code must fit its 4096 bytes; the entry filter below assumes the same span.
            if (code.bytes.size() > 4096)
                throw std::runtime_error("bank " + hex32(bank.base) + " overflows");
            std::vector<std::string> selection;
            auto entry = [&selection, &bank](uint32_t address) {
                // Functions sit in fixed slots of kFunctionSlot bytes, so the slot index finds the
                // function whose instruction set the entry takes.
                const auto &f = bank.functions[(address - bank.base) / stage_test::kFunctionSlot];
                selection.push_back("--entry");
                selection.push_back(std::string(f.thumb ? "thumb:" : "arm:") + hex32(address));
            };
            for (const stage_test::GeneratedFunction &f : bank.functions)
                entry(f.address);
            // Symbols starting with 'E' inside the bank are also entry points, each marked with
            // the instruction set of the function slot holding it.
            for (const auto &[name, address] : code.symbols)
                if (name[0] == 'E' && address >= bank.base && address < bank.base + 0x1000)
                    entry(address);
            loaded.modules.push_back(stage_test::build_bank_module(bank.base, code.bytes, selection, work));
        }
    } catch (const std::exception &e) {
        loaded.error = e.what();
    }
    return loaded;
}

RunSetup make_run_setup(const LoadedProgram &loaded, std::mt19937 &random) {
    RunSetup setup;
    // Uses code.size(), not banks.size(), so a program whose build stopped early installs only its
    // assembled banks.
    for (size_t b = 0; b < loaded.code.size(); ++b)
        setup.memory.emplace_back(loaded.program.banks[b].base, loaded.code[b].bytes);
    for (uint32_t area : stage_test::data_areas()) {
        std::vector<uint8_t> bytes(4096);
        for (uint8_t &byte : bytes)
            byte = uint8_t(random());
        setup.memory.emplace_back(area, std::move(bytes));
    }
    // One register in four on average gets a small value under 40; the rest get a full 32-bit
    // random value.
    for (int r = 0; r < 13; ++r)
        setup.cpu.r[r] = random() % 4 == 0 ? random() % 40 : random();
    setup.cpu.r[13] = stage_test::kProgramStackTop;
    // Only the top five bits are random; the low bits, including Thumb state and mode, stay zero.
    setup.cpu.cpsr = random() & 0xF8000000u;
    return setup;
}

void apply(const RunSetup &setup) {
    // Reset comes first, so nothing from an earlier run survives in memory or the engine.
    host::reset();
    for (const auto &[address, bytes] : setup.memory)
        host::write_bytes(address, bytes);
    g_cpu = setup.cpu;
}
