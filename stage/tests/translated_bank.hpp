// A bank of assembled code, translated by the library, built into a native module and
// loaded into the stand-in engine: the real path from bytes to running translated code.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "emit.hpp"
#include "engine.h"
#include "process.h"
#include "ranges.hpp"

namespace stage_test {

struct CodePiece {
    std::uint32_t addr;
    bool thumb;
    std::string source;  // assembler text (unified syntax), assembled at addr
};

class TranslatedBank {
public:
    // Pieces go into a bank of filler bytes (0xDE: nothing with a lowering); the
    // ranges are checked and translated as stagegen would.
    TranslatedBank(std::uint32_t base, const std::vector<CodePiece>& pieces, const std::vector<stage::FunctionRange>& ranges,
                   const std::string& digest = "0123456789abcdef0123456789abcdef01234567");

    // Writes the bank's bytes into engine memory (after host::reset()).
    void place() const;

    const stage::Bank& bank() const { return bank_; }
    const std::vector<stage::Function>& functions() const { return functions_; }
    const stage::ModuleSources& sources() const { return sources_; }
    const host::Module& module() const { return *module_; }
    const std::string& sources_dir() const { return sources_dir_; }
    std::uint32_t word(std::uint32_t addr) const;  // the code word at addr

private:
    TempDir dir_;
    std::string sources_dir_;
    stage::Bank bank_;
    std::vector<stage::Function> functions_;
    stage::ModuleSources sources_;
    const host::Module* module_ = nullptr;
};

// An engine line as the recording prints it: "name(0x1, 0) -> 0x3".
std::string call_line(const char* name, std::initializer_list<std::uint32_t> args);
std::string call_line(const char* name, std::initializer_list<std::uint32_t> args, std::uint32_t result);

// The stand-in's fixed base cost of the slot at pc.
std::uint32_t base_cost(std::uint32_t pc);

// The engine calls of the slot at s run on its own: its prologue, the semantic calls, its tick of
// `cost`, the unwinding test, and the yield (answered 0x5A) that stops the next slot.
std::vector<std::string> single_slot_calls(std::uint32_t s, const std::vector<std::string>& semantic,
                                           std::uint32_t cost);

} // namespace stage_test
