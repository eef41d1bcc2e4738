// Unicorn's ARM926 model as an independent reference: runs the same code from the same
// registers and memory as the stand-in engine, so tests compare registers, the flags
// N Z C V Q, the T bit and every byte written.
#pragma once

#include "engine.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct uc_struct;

namespace stage_test {

struct MemoryWrite {
    uint32_t address;
    uint32_t size;
    uint32_t value;
};

class Oracle {
public:
    // record_writes: keep every write for writes(); off, Unicorn runs without a memory
    // hook (for timing it).
    explicit Oracle(bool record_writes = true);
    ~Oracle();
    Oracle(const Oracle &) = delete;
    Oracle &operator=(const Oracle &) = delete;

    // Takes the engine's registers, flags and memory as the starting state: the five
    // regions at their first addresses and the engine's pages outside them.  Any other
    // page is mapped zero-filled when first touched (so region mirrors are not shared).
    // May be called again to start another case with the same oracle.
    void copy_engine_state();
    // Registers and the flags N Z C V Q of state (not its T bit: run() takes the state).
    void load_registers(const cpu_state &state);
    // Runs from address until the pc reaches stop_address; "" or the reason it did not.
    std::string run(uint32_t address, bool thumb, uint32_t stop_address, uint64_t max_instructions = 1'000'000);

    // Misaligned word and halfword transfers, and block transfers from unaligned bases,
    // follow the ARM9 rules (rotation, aligned stores and words) instead of Unicorn's
    // unaligned accesses.  The expected values of those cases come from this model.
    void follow_arm9_alignment();

    // When set, the state before every instruction is appended (for locating a difference).
    void trace_into(std::vector<cpu_state> *trace);

    cpu_state cpu() const;
    const std::vector<MemoryWrite> &writes() const { return writes_; }
    std::vector<uint8_t> read(uint32_t address, uint32_t size) const;

    // Pages mapped at first touch, by base address (used by the comparison).
    std::vector<uint32_t> touched_pages() const;
    // Host copy of a region as mapped, by engine region.
    const std::vector<uint8_t> &region_copy(host::Region which) const { return regions_[which]; }
    uint32_t region_address(host::Region which) const { return region_address_[which]; }

private:
    static bool on_unmapped(uc_struct *uc, int type, uint64_t address, int size, int64_t value, void *self);
    static void on_write(uc_struct *uc, int type, uint64_t address, int size, int64_t value, void *self);
    static void on_code(uc_struct *uc, uint64_t address, uint32_t size, void *self);
    static void on_misaligned_check(uc_struct *uc, uint64_t address, uint32_t size, void *self);
    // Accesses of the model, mapping untouched pages as the access hooks do.
    std::vector<uint8_t> read_mapping(uint32_t address, uint32_t size);
    void write_mapping(uint32_t address, uint32_t size, uint32_t value);
    void ensure_mapped(uint32_t address, uint32_t size);
    void map_page(uint32_t base, const uint8_t *initial);

    uc_struct *uc_ = nullptr;
    bool mapped_ = false;
    std::array<std::vector<uint8_t>, host::kRegionCount> regions_;
    std::array<uint32_t, host::kRegionCount> region_address_{};
    std::map<uint32_t, std::unique_ptr<std::array<uint8_t, 4096>>> pages_;
    std::vector<MemoryWrite> writes_;
    std::vector<cpu_state> *trace_ = nullptr;
    size_t code_hook_ = 0;
    bool alignment_model_ = false;
};

// Runs the engine from its current state with the states before every slot collected
// (the engine side of Oracle::trace_into).
host::RunResult run_engine_traced(uint32_t entry, bool thumb, std::vector<cpu_state> &trace);

// Where two traces of the same program part: "" when they agree throughout, else the
// address of the last instruction that both ran alike and the first register or flag
// that differs after it.
std::string first_divergence(const std::vector<cpu_state> &engine, const std::vector<cpu_state> &oracle);

// Flags compared by compare_with_engine.
constexpr uint32_t kCompareFlags = host::kCpsrN | host::kCpsrZ | host::kCpsrC | host::kCpsrV | host::kCpsrQ |
                                   host::kCpsrThumb;

// The first difference between the engine's state and the oracle's ("" when none):
// r0 to r15, the cpsr bits in flags, the regions, and every page outside them that
// either side touched.
std::string compare_with_engine(const Oracle &oracle, uint32_t flags = kCompareFlags);

}  // namespace stage_test
