// Memory of the stand-in engine: the five fast regions and the slow bus functions.
#include "engine_internal.h"

#include <array>
#include <map>
#include <memory>

extern "C" {
LIVE_ENGINE_API bus_fast_region g_busf_itcm;
LIVE_ENGINE_API uint32_t g_busf_itcm_limit;
LIVE_ENGINE_API bus_fast_region g_busf_dtcm;
LIVE_ENGINE_API uint32_t g_busf_dtcm_base;
LIVE_ENGINE_API uint32_t g_busf_dtcm_limit;
LIVE_ENGINE_API bus_fast_region g_busf_main;
LIVE_ENGINE_API bus_fast_region g_busf_wram_lo;
LIVE_ENGINE_API bus_fast_region g_busf_wram_hi;
LIVE_ENGINE_API uint32_t g_runtime_deep_trace;
}

namespace host {
namespace {

struct RegionStore {
    std::vector<uint8_t> data, marks;
    std::vector<uint32_t> pages;
};

struct RegionDefault {
    bus_fast_region *object;
    uint32_t size;
};

const RegionDefault kRegions[kRegionCount] = {
    {&g_busf_itcm, 32 * 1024},
    {&g_busf_dtcm, 16 * 1024},
    {&g_busf_main, 4 * 1024 * 1024},
    {&g_busf_wram_lo, 32 * 1024},
    {&g_busf_wram_hi, 64 * 1024},
};

constexpr uint32_t kItcmLimit = 0x02000000;
constexpr uint32_t kDtcmBase = 0x027E0000;

RegionStore g_store[kRegionCount];
// Memory outside the regions, by page base; absent pages read as zero.
std::map<uint32_t, std::unique_ptr<std::array<uint8_t, 4096>>> g_outside;

// The byte that the fast paths' selection rules give for address, or null when the
// address falls outside every region (or into one whose data is null).
uint8_t *region_byte(uint32_t address) {
    const bus_fast_region *r = nullptr;
    uint32_t offset = 0;
    if (address < g_busf_itcm_limit) {
        r = &g_busf_itcm;
        offset = address & r->mask;
    } else if (address - g_busf_dtcm_base < g_busf_dtcm_limit) {
        r = &g_busf_dtcm;
        offset = address - g_busf_dtcm_base;
    } else if (address >= 0x02000000 && address <= 0x02FFFFFF) {
        r = &g_busf_main;
    } else if (address >= 0x03000000 && address <= 0x037FFFFF) {
        r = &g_busf_wram_lo;
    } else if (address >= 0x03800000 && address <= 0x03FFFFFF) {
        r = &g_busf_wram_hi;
    }
    if (r == nullptr || r->data == nullptr)
        return nullptr;
    if (r != &g_busf_itcm && r != &g_busf_dtcm)
        offset = address & r->mask;
    return r->data + offset;
}

uint8_t load_byte(uint32_t address) {
    if (uint8_t *p = region_byte(address))
        return *p;
    auto it = g_outside.find(address & ~0xFFFu);
    return it == g_outside.end() ? 0 : (*it->second)[address & 0xFFF];
}

void store_byte(uint32_t address, uint8_t value) {
    if (uint8_t *p = region_byte(address)) {
        *p = value;
        return;
    }
    auto &page = g_outside[address & ~0xFFFu];
    if (!page)
        page = std::make_unique<std::array<uint8_t, 4096>>();
    (*page)[address & 0xFFF] = value;
}

// Little-endian, byte by byte, so that an access that leaves a region stays defined.
uint32_t load(uint32_t address, uint32_t size) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < size; ++i)
        value |= uint32_t(load_byte(address + i)) << (8 * i);
    return value;
}

void store(uint32_t address, uint32_t size, uint32_t value) {
    for (uint32_t i = 0; i < size; ++i)
        store_byte(address + i, uint8_t(value >> (8 * i)));
}

}  // namespace

bus_fast_region &region(Region which) { return *kRegions[which].object; }

void write_bytes(uint32_t address, const std::vector<uint8_t> &bytes) {
    for (size_t i = 0; i < bytes.size(); ++i)
        store_byte(address + uint32_t(i), bytes[i]);
}

std::vector<uint8_t> read_bytes(uint32_t address, uint32_t size) {
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i)
        bytes[i] = load_byte(address + i);
    return bytes;
}

void write_u32(uint32_t address, uint32_t value) { store(address, 4, value); }
uint32_t read_u32(uint32_t address) { return load(address, 4); }

std::vector<uint32_t> outside_pages() {
    std::vector<uint32_t> bases;
    for (const auto &page : g_outside)
        bases.push_back(page.first);
    return bases;
}

namespace detail {

void reset_memory() {
    for (int i = 0; i < kRegionCount; ++i) {
        const uint32_t size = kRegions[i].size;
        RegionStore &s = g_store[i];
        s.data.assign(size, 0);
        s.marks.assign(size, 0);
        s.pages.assign(size / 4096, 0);
        *kRegions[i].object = bus_fast_region{s.data.data(), s.marks.data(), s.pages.data(), size - 1};
    }
    g_busf_itcm_limit = kItcmLimit;
    g_busf_dtcm_base = kDtcmBase;
    g_busf_dtcm_limit = kRegions[kDtcm].size;
    g_runtime_deep_trace = 0;
    g_outside.clear();
}

}  // namespace detail
}  // namespace host

using host::detail::note;
using host::detail::noted;
using host::Fn;

extern "C" {

uint32_t bus_read_u8_slow(uint32_t address) {
    return noted(Fn::bus_read_u8_slow, host::load(address, 1), address);
}
uint32_t bus_read_u16_slow(uint32_t address) {
    return noted(Fn::bus_read_u16_slow, host::load(address, 2), address);
}
uint32_t bus_read_u32_slow(uint32_t address) {
    return noted(Fn::bus_read_u32_slow, host::load(address, 4), address);
}
void bus_write_u8_slow(uint32_t address, uint32_t value) {
    host::store(address, 1, value);
    note(Fn::bus_write_u8_slow, address, value);
}
void bus_write_u16_slow(uint32_t address, uint32_t value) {
    host::store(address, 2, value);
    note(Fn::bus_write_u16_slow, address, value);
}
void bus_write_u32_slow(uint32_t address, uint32_t value) {
    host::store(address, 4, value);
    note(Fn::bus_write_u32_slow, address, value);
}
void runtime_note_live_write(uint32_t address, uint32_t size, uint32_t old_value, uint32_t new_value) {
    note(Fn::runtime_note_live_write, address, size, old_value, new_value);
}
uint32_t runtime_note_code_write(void) { return noted(Fn::runtime_note_code_write, 0); }

}  // extern "C"
