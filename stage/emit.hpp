// The three generated sources of a stage module.
#pragma once

#include <string>
#include <vector>

#include "ranges.hpp"

namespace stage {

struct ModuleSources {
    std::string bank_name;      // nds_live_arm9_<base>
    std::string bank_hash;      // 20 lowercase hexadecimal digits
    std::string generation_id;  // 40 lowercase hexadecimal digits
    std::string bank_source;    // <bank>.c: fast paths and translated functions
    std::string dispatch_source;// <bank>_dispatch.c: dispatch table, validation records, closure
    std::string live_source;    // <bank>_live.c: the two exports and the bank description

    std::string file_stem() const { return bank_name + "_" + bank_hash; }  // + ".stage.dll"
};

std::string bank_name_of(std::uint32_t base);

// Emits a module for `functions` (as check_ranges or choose_ranges return them).
// `cartridge_digest` must be 40 lowercase hexadecimal digits.
ModuleSources generate_module(const Bank& bank, const std::vector<Function>& functions,
                              const std::string& cartridge_digest);

// Writes the three sources into dir (created when missing): all of them or, failing
// that, none; throws std::runtime_error naming the file that could not be written.
void write_sources(const ModuleSources& sources, const std::string& dir);

// The parts, one file each.
std::string emit_bank_source(const Bank& bank, const std::vector<Function>& functions, const std::string& bank_name);
std::string emit_dispatch_source(const std::vector<Function>& functions, const Bank& bank, const std::string& bank_name);
std::string emit_live_source(const std::string& bank_name, const std::string& bank_hash,
                             const std::string& cartridge_digest, const std::string& generation_id);

// The fixed C text that every module carries (stage/runtime/), embedded at build time.
extern const char kLiveAbiText[];
extern const char kSlotTemplateText[];
extern const char kAluText[];
extern const char kFastPathsText[];

} // namespace stage
