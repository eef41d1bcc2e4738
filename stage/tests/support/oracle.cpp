#include "oracle.h"

#include <unicorn/unicorn.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace stage_test {
namespace {

// Unicorn register ids indexed by ARM register number, with r15 as the pc.
const int kRegs[16] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,  UC_ARM_REG_R4,  UC_ARM_REG_R5,
                       UC_ARM_REG_R6, UC_ARM_REG_R7, UC_ARM_REG_R8,  UC_ARM_REG_R9,  UC_ARM_REG_R10, UC_ARM_REG_R11,
                       UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC};

// N, Z, C, V and Q are the only cpsr bits that load_registers takes from the engine.
constexpr uint32_t kFlagBits = 0xF8000000;  // N Z C V Q

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIx32, value);
    return text;
}

void check(uc_err err, const char *what) {
    if (err != UC_ERR_OK)
        throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
}

// Primary address of each engine region, as the engine's selection rules place it.
uint32_t region_base(host::Region which) {
    // Any region after the four named ones lands at 0x03800000.
    switch (which) {
    case host::kItcm: return 0;
    case host::kDtcm: return g_busf_dtcm_base;
    case host::kMain: return 0x02000000;
    case host::kWramLo: return 0x03000000;
    default: return 0x03800000;
    }
}

// The data TCM's size comes from its limit. Every other region maps its mask plus one bytes, so a
// mask of 0x7FFF maps 0x8000 bytes.
uint32_t region_size(host::Region which) {
    return which == host::kDtcm ? g_busf_dtcm_limit : host::region(which).mask + 1;
}

}  // namespace

Oracle::Oracle(bool record_writes) {
    check(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_), "uc_open");
    check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_926), "ARM926 model");
    uc_hook hook;
    // Returning true from on_unmapped lets Unicorn retry the access once the page is mapped.
    check(uc_hook_add(uc_, &hook, UC_HOOK_MEM_UNMAPPED, reinterpret_cast<void *>(&Oracle::on_unmapped), this, 1, 0),
          "unmapped hook");
    if (record_writes)
        check(uc_hook_add(uc_, &hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void *>(&Oracle::on_write), this, 1, 0),
              "write hook");
}

Oracle::~Oracle() { uc_close(uc_); }

void Oracle::copy_engine_state() {
    // A reused oracle starts over: fresh mappings and no translated blocks of old code.
    // (Dropping the translations by range: a whole flush clears Unicorn's entire code buffer.)
    if (mapped_) {
        // Every region and page is unmapped before remapping, because Unicorn rejects a mapping
        // that overlaps an existing one.
        for (int i = 0; i < host::kRegionCount; ++i) {
            const uint64_t end = uint64_t(region_address_[i]) + regions_[i].size();
            check(uc_ctl_remove_cache(uc_, region_address_[i], end), "drop translations");
            check(uc_mem_unmap(uc_, region_address_[i], regions_[i].size()), "unmap region");
        }
        for (const auto &page : pages_) {
            check(uc_ctl_remove_cache(uc_, page.first, uint64_t(page.first) + 4096), "drop translations");
            check(uc_mem_unmap(uc_, page.first, 4096), "unmap page");
        }
        pages_.clear();
    }
    mapped_ = true;
    for (int i = 0; i < host::kRegionCount; ++i) {
        const auto which = host::Region(i);
        const bus_fast_region &r = host::region(which);
        const uint32_t size = region_size(which);
        region_address_[i] = region_base(which);
        // The vectors are resized only here, after the old mapping is gone, because Unicorn works
        // directly on their storage.
        regions_[i].assign(size, 0);
        if (r.data != nullptr)
            std::memcpy(regions_[i].data(), r.data, size);
        check(uc_mem_map_ptr(uc_, region_address_[i], size, UC_PROT_ALL, regions_[i].data()), "map region");
    }
    // Pages the engine holds outside the regions start with the engine's bytes; any other page is
    // mapped on first touch.
    for (uint32_t base : host::outside_pages())
        map_page(base, host::read_bytes(base, 4096).data());
    load_registers(g_cpu);
}

void Oracle::load_registers(const cpu_state &state) {
    for (int i = 0; i < 16; ++i)
        check(uc_reg_write(uc_, kRegs[i], &state.r[i]), "register");
    uint32_t cpsr = 0;
    check(uc_reg_read(uc_, UC_ARM_REG_CPSR, &cpsr), "cpsr");
    // Keeps Unicorn's other cpsr bits, takes N, Z, C, V and Q from state, and clears T, because
    // run() picks the state through bit 0 of its start address.
    cpsr = (cpsr & ~(kFlagBits | host::kCpsrThumb)) | (state.cpsr & kFlagBits);
    check(uc_reg_write(uc_, UC_ARM_REG_CPSR, &cpsr), "cpsr");
}

void Oracle::map_page(uint32_t base, const uint8_t *initial) {
    auto page = std::make_unique<std::array<uint8_t, 4096>>();
    if (initial != nullptr)
        std::memcpy(page->data(), initial, 4096);
    else
        page->fill(0);
    check(uc_mem_map_ptr(uc_, base, 4096, UC_PROT_ALL, page->data()), "map page");
    // The page's storage lives behind a unique_ptr, so its address stays fixed while mapped even
    // as the map grows.
    pages_[base] = std::move(page);
}

bool Oracle::on_unmapped(uc_struct *, int, uint64_t address, int size, int64_t, void *self) {
    // A size of zero or less is treated as one byte, so the first byte's page is still mapped.
    static_cast<Oracle *>(self)->ensure_mapped(uint32_t(address), uint32_t(size > 0 ? size : 1));
    return true;
}

void Oracle::ensure_mapped(uint32_t address, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i) {
        // Each byte's page is tested, so an access that straddles two pages maps both: 0x1FFE with
        // size 4 checks 0x1000 and 0x2000.
        const uint32_t base = (address + i) & ~0xFFFu;
        bool in_region = false;
        for (int r = 0; r < host::kRegionCount; ++r)
            in_region = in_region || (base - region_address_[r] < regions_[r].size());
        if (!in_region && pages_.count(base) == 0)
            map_page(base, nullptr);
    }
}

std::vector<uint8_t> Oracle::read_mapping(uint32_t address, uint32_t size) {
    ensure_mapped(address, size);
    return read(address, size);
}

void Oracle::write_mapping(uint32_t address, uint32_t size, uint32_t value) {
    ensure_mapped(address, size);
    check(uc_mem_write(uc_, address, &value, size), "model write");
    // uc_mem_write does not fire the write hook, so model writes are recorded here, even without
    // record_writes. The value is masked to its size, and size 4 is kept whole because 1u << 32 is
    // undefined.
    writes_.push_back({address, size, size == 4 ? value : value & ((1u << (8 * size)) - 1)});
}

void Oracle::follow_arm9_alignment() {
    if (alignment_model_)
        return;
    uc_hook hook;
    check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void *>(&Oracle::on_misaligned_check), this, 1, 0),
          "alignment hook");
    alignment_model_ = true;
}

void Oracle::on_write(uc_struct *, int, uint64_t address, int size, int64_t value, void *self) {
    // Sizes of 4 or more keep all 32 bits, while smaller sizes mask the value; size 2, for
    // example, keeps 0xFFFF.
    const uint32_t mask = size >= 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
    static_cast<Oracle *>(self)->writes_.push_back({uint32_t(address), uint32_t(size), uint32_t(value) & mask});
}

void Oracle::trace_into(std::vector<cpu_state> *trace) {
    trace_ = trace;
    // The code hook is installed only while a trace vector is set, and a code_hook_ of zero marks
    // that none is installed.
    if (trace != nullptr && code_hook_ == 0) {
        uc_hook hook;
        check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void *>(&Oracle::on_code), this, 1, 0),
              "code hook");
        code_hook_ = hook;
    } else if (trace == nullptr && code_hook_ != 0) {
        uc_hook_del(uc_, code_hook_);
        code_hook_ = 0;
    }
}

void Oracle::on_code(uc_struct *, uint64_t address, uint32_t, void *self) {
    auto *oracle = static_cast<Oracle *>(self);
    cpu_state state = oracle->cpu();
    // r15 is replaced by the address of the instruction about to run, so each entry is the state
    // before that instruction.
    state.r[15] = uint32_t(address);
    oracle->trace_->push_back(state);
}

std::string Oracle::run(uint32_t address, bool thumb, uint32_t stop_address, uint64_t max_instructions) {
    writes_.clear();
    // Bit 0 of the start address selects Thumb state in Unicorn. A timeout of 0 means none, so
    // only max_instructions bounds the run.
    const uc_err err = uc_emu_start(uc_, address | (thumb ? 1 : 0), stop_address, 0, max_instructions);
    const uint32_t pc = cpu().r[15];
    if (err != UC_ERR_OK)
        return std::string("unicorn: ") + uc_strerror(err) + " at " + hex(pc);
    // Running out of instructions ends without an error, so a pc short of stop_address is reported
    // here.
    if (pc != stop_address)
        return "unicorn stopped at " + hex(pc) + " before reaching " + hex(stop_address);
    return "";
}

cpu_state Oracle::cpu() const {
    cpu_state state{};
    for (int i = 0; i < 16; ++i)
        uc_reg_read(uc_, kRegs[i], &state.r[i]);
    uc_reg_read(uc_, UC_ARM_REG_CPSR, &state.cpsr);
    return state;
}

std::vector<uint8_t> Oracle::read(uint32_t address, uint32_t size) const {
    std::vector<uint8_t> bytes(size);
    if (size != 0 && uc_mem_read(uc_, address, bytes.data(), size) != UC_ERR_OK)
        throw std::runtime_error("oracle cannot read " + hex(address));
    return bytes;
}

std::vector<uint32_t> Oracle::touched_pages() const {
    std::vector<uint32_t> bases;
    for (const auto &page : pages_)
        bases.push_back(page.first);
    return bases;
}

host::RunResult run_engine_traced(uint32_t entry, bool thumb, std::vector<cpu_state> &trace) {
    // runtime_should_yield is called at the start of every slot after r15 is set to the slot
    // address. Each recorded state is therefore the one before that slot's instruction, matching
    // on_code on the oracle side.
    host::set_call_observer([&trace](const host::Call &call) {
        if (call.fn == host::Fn::runtime_should_yield)
            trace.push_back(g_cpu);
    });
    const host::RunResult result = host::run(entry, thumb);
    host::set_call_observer(nullptr);
    return result;
}

// Entry i is the state before step i, so a difference there is blamed on the instruction recorded
// at i-1, and a difference at 0 means the starting states differ. Registers are checked before the
// flags in kCompareFlags, and the lengths are compared only when the shared prefix agrees.
std::string first_divergence(const std::vector<cpu_state> &engine, const std::vector<cpu_state> &oracle) {
    const size_t n = std::min(engine.size(), oracle.size());
    for (size_t i = 0; i < n; ++i) {
        const cpu_state &a = engine[i], &b = oracle[i];
        std::string what;
        for (int r = 0; r < 16 && what.empty(); ++r)
            if (a.r[r] != b.r[r])
                what = "r" + std::to_string(r) + ": engine " + hex(a.r[r]) + ", oracle " + hex(b.r[r]);
        if (what.empty() && (a.cpsr & kCompareFlags) != (b.cpsr & kCompareFlags))
            what = "cpsr: engine " + hex(a.cpsr & kCompareFlags) + ", oracle " + hex(b.cpsr & kCompareFlags);
        if (!what.empty())
            return "after the instruction at " + (i == 0 ? std::string("(start)") : hex(engine[i - 1].r[15])) +
                   " (step " + std::to_string(i) + "): " + what;
    }
    if (engine.size() != oracle.size())
        return "the engine ran " + std::to_string(engine.size()) + " slots, the oracle " +
               std::to_string(oracle.size()) + " instructions";
    return "";
}

std::string compare_with_engine(const Oracle &oracle, uint32_t flags) {
    const cpu_state expected = oracle.cpu();
    for (int i = 0; i < 16; ++i)
        if (g_cpu.r[i] != expected.r[i])
            return "r" + std::to_string(i) + ": engine " + hex(g_cpu.r[i]) + ", oracle " + hex(expected.r[i]);
    if ((g_cpu.cpsr & flags) != (expected.cpsr & flags))
        return "cpsr: engine " + hex(g_cpu.cpsr & flags) + ", oracle " + hex(expected.cpsr & flags);
    auto compare_bytes = [](uint32_t address, const uint8_t *engine, const uint8_t *oracle_bytes,
                            uint32_t size) -> std::string {
        for (uint32_t i = 0; i < size; ++i)
            if (engine[i] != oracle_bytes[i])
                return "memory at " + hex(address + i) + ": engine " + std::to_string(engine[i]) + ", oracle " +
                       std::to_string(oracle_bytes[i]);
        return "";
    };
    for (int i = 0; i < host::kRegionCount; ++i) {
        const auto which = host::Region(i);
        const std::vector<uint8_t> &copy = oracle.region_copy(which);
        const uint32_t size = uint32_t(copy.size());
        const uint8_t *engine = host::region(which).data;
        // Whole regions are compared in place; bytes are looked at only to name a difference.
        if (engine != nullptr && std::memcmp(engine, copy.data(), size) == 0)
            continue;
        // On a mismatch, or when the engine has no host pointer for the region, the engine's bytes
        // are read through host::read_bytes at the oracle's address to name the first differing
        // byte.
        const std::vector<uint8_t> bytes = host::read_bytes(oracle.region_address(which), size);
        std::string diff = compare_bytes(oracle.region_address(which), bytes.data(), copy.data(), size);
        if (!diff.empty())
            return diff;
    }
    // Pages touched by either side are checked, so a page in both lists is simply compared twice.
    std::vector<uint32_t> pages = oracle.touched_pages();
    for (uint32_t base : host::outside_pages())
        pages.push_back(base);
    for (uint32_t base : pages) {
        const std::vector<uint8_t> engine = host::read_bytes(base, 4096);
        std::vector<uint8_t> other(4096, 0);  // a page the oracle never touched holds zeros
        // read throws for a page the oracle never mapped, which leaves the zeros in place.
        try {
            other = oracle.read(base, 4096);
        } catch (const std::runtime_error &) {
        }
        std::string diff = compare_bytes(base, engine.data(), other.data(), 4096);
        if (!diff.empty())
            return diff;
    }
    return "";
}

}  // namespace stage_test
