/* fast_paths.c: the bus fast paths and the memory cost rule, identical in every module.
 *
 * A plain access to one of the engine's five directly reachable regions is served
 * with a host memory access; everything else goes, unchanged, to the engine's slow
 * function.  A module keeps only those its code calls, so it imports no slow function
 * that it never needs. */

#define BUS_FAST __attribute__((unused)) static

/* The shared steps are inlined into each of the six functions: the size becomes a
 * constant and the selected region and offset stay in registers. */
#define BUS_STEP __attribute__((always_inline)) static inline

/* The region that serves addr, tested in this order: instruction TCM, data TCM, then
 * the fixed ranges of main RAM and the two WRAM halves.  Null: no region. */
BUS_STEP bus_fast_region *bus_select(uint32_t addr, uint32_t *offset)
{
    if (addr < g_busf_itcm_limit) { *offset = addr & g_busf_itcm.mask; return &g_busf_itcm; }
    if (addr - g_busf_dtcm_base < g_busf_dtcm_limit) { *offset = addr - g_busf_dtcm_base; return &g_busf_dtcm; }
    if (addr - 0x02000000u <= 0x00FFFFFFu) { *offset = addr & g_busf_main.mask; return &g_busf_main; }
    if (addr - 0x03000000u <= 0x007FFFFFu) { *offset = addr & g_busf_wram_lo.mask; return &g_busf_wram_lo; }
    if (addr - 0x03800000u <= 0x007FFFFFu) { *offset = addr & g_busf_wram_hi.mask; return &g_busf_wram_hi; }
    return 0;
}

BUS_STEP uint32_t bus_load_le(const uint8_t *p, uint32_t size)
{
    uint32_t v = p[0];
    if (size >= 2u) v |= (uint32_t)p[1] << 8;
    if (size == 4u) v |= (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
    return v;
}

/* Nonzero when the fast path served the read; *value then holds it. */
BUS_STEP int bus_fast_read(uint32_t addr, uint32_t size, uint32_t *value)
{
    bus_fast_region *r;
    uint32_t offset;
    if (g_runtime_deep_trace != 0u) return 0;
    r = bus_select(addr, &offset);
    if (r == 0 || r->data == 0) return 0;
    if (size > 1u && r->mask + 1u < offset + size) return 0;
    *value = bus_load_le(r->data + offset, size);
    return 1;
}

/* Adds 1 to a page's store counter, which never stays at 0. */
BUS_STEP void bus_count_page(uint32_t *counter)
{
    uint32_t count = *counter + 1u;
    *counter = count + (count == 0u);
}

/* Nonzero when the fast path made the store.  The bound test keeps offset + size within
 * the region, so the bytes, marks and pages below are addressed from data + offset. */
BUS_STEP int bus_fast_write(uint32_t addr, uint32_t size, uint32_t value)
{
    bus_fast_region *r;
    uint8_t *p;
    uint8_t *marks;
    uint32_t offset, first, last, k;
    if (g_runtime_deep_trace != 0u) return 0;
    /* always-slow window 0x021A0000-0x021DFFFF: any byte of the store inside it */
    if (addr - (0x021A0000u - (size - 1u)) <= 0x3FFFFu + (size - 1u)) return 0;
    r = bus_select(addr, &offset);
    if (r == 0 || r->data == 0) return 0;
    if (size > 1u && r->mask + 1u < offset + size) return 0;
    p = r->data + offset;
    /* live-write watch window 0x027E0000-0x027E003F: the engine sees old and new value
     * first and may move the region's memory meanwhile */
    if (addr - (0x027E0000u - (size - 1u)) <= 0x3Fu + (size - 1u)) {
        runtime_note_live_write(addr, size, bus_load_le(p, size), value);
        p = r->data + offset;
    }
    p[0] = (uint8_t)value;
    if (size >= 2u) p[1] = (uint8_t)(value >> 8);
    if (size == 4u) {
        p[2] = (uint8_t)(value >> 16);
        p[3] = (uint8_t)(value >> 24);
    }
    /* a store of at most 4 bytes touches one page or, across a boundary, two */
    first = offset >> 12;
    last = (offset + size - 1u) >> 12;
    bus_count_page(&r->page_counters[first]);
    if (last != first) bus_count_page(&r->page_counters[last]);
    (void)runtime_note_code_write();
    marks = r->write_marks + offset;
    for (k = 0; k < size; ++k) marks[k] = 1u;
    return 1;
}

BUS_FAST uint8_t bus_read_u8(uint32_t addr)
{
    uint32_t v;
    return bus_fast_read(addr, 1u, &v) ? (uint8_t)v : (uint8_t)bus_read_u8_slow(addr);
}

BUS_FAST uint16_t bus_read_u16(uint32_t addr)
{
    uint32_t v;
    return bus_fast_read(addr, 2u, &v) ? (uint16_t)v : (uint16_t)bus_read_u16_slow(addr);
}

BUS_FAST uint32_t bus_read_u32(uint32_t addr)
{
    uint32_t v;
    return bus_fast_read(addr, 4u, &v) ? v : bus_read_u32_slow(addr);
}

BUS_FAST void bus_write_u8(uint32_t addr, uint8_t value)
{
    if (!bus_fast_write(addr, 1u, value)) bus_write_u8_slow(addr, value);
}

BUS_FAST void bus_write_u16(uint32_t addr, uint16_t value)
{
    if (!bus_fast_write(addr, 2u, value)) bus_write_u16_slow(addr, value);
}

BUS_FAST void bus_write_u32(uint32_t addr, uint32_t value)
{
    if (!bus_fast_write(addr, 4u, value)) bus_write_u32_slow(addr, value);
}

/* A memory instruction's cost from its base cost and its summed memory cycles
 * (32-bit arithmetic, the sum wraps): the largest of the two and of their excess over 6. */
BUS_FAST uint32_t arm9_cycle_combine(uint32_t code, uint32_t mem)
{
    uint32_t sum = code + mem;
    uint32_t over = sum >= 6u ? sum - 6u : 0u;
    uint32_t most = code > mem ? code : mem;
    return over > most ? over : most;
}
