// Single loads and stores, block transfers and the loads of a block load of PC.
// Memory is reached only through the module's bus fast paths; every access is
// preceded by its memory-cycle query and every store by its trace event.
#include "lower.hpp"
#include "text.hpp"

namespace stage {
namespace {

// Indexed by the Shift value, in the enum order lsl, lsr, asr, ror.
const char* kShiftOp[4] = {"<<", ">>", "", ""};  // scaled register offsets: LSL and LSR only

// The address expression of a single transfer, computed once from the current registers.
std::string single_address(const Insn& insn) {
    const MemAccess& m = insn.mem;
    switch (m.addressing) {
    case Addressing::literal:
        // A literal's whole address is known at generation time and is held in m.offset.
        return c_hex(m.offset);
    case Addressing::post_imm:
        // Post-indexed accesses use Rn as it is; lower_single adds the offset after the transfer.
        return strf("cpu->r[%u]", m.rn);
    case Addressing::offset_imm:
        if (m.offset == 0) return strf("cpu->r[%u]", m.rn);
        return strf("cpu->r[%u] %c %s", m.rn, m.subtract ? '-' : '+', c_hex(m.offset).c_str());
    case Addressing::offset_reg:
        if (m.amount == 0) return strf("cpu->r[%u] + cpu->r[%u]", m.rn, m.rm);
        // For example, Rn = 1, Rm = 2, LSL #2 gives cpu->r[1] + (cpu->r[2] << 0x2).
        return strf("cpu->r[%u] + (cpu->r[%u] %s %s)", m.rn, m.rm, kShiftOp[static_cast<int>(m.shift)], c_hex(m.amount).c_str());
    }
    return {};
}

void lower_load(const Insn& insn, std::string& out) {
    const MemAccess& m = insn.mem;
    const unsigned rd = insn.rd;
    switch (m.size) {
    case 4:
        // Reads the aligned word, then rotates it right by 8 times the low address bits. For
        // example, an address ending in 2 gives rot = 16, which swaps the halfwords. rot = 0 is
        // handled separately because w << 32 is undefined in C.
        out += "        uint32_t w = bus_read_u32(addr & ~3u);\n";
        out += "        uint32_t rot = (addr & 3u) * 8u;\n";
        out += strf("        cpu->r[%u] = rot != 0u ? (w >> rot) | (w << (32u - rot)) : w;\n", rd);
        break;
    case 1:
        if (m.sign)
            out += strf("        cpu->r[%u] = (uint32_t)(int32_t)(int8_t)bus_read_u8(addr);\n", rd);
        else
            out += strf("        cpu->r[%u] = bus_read_u8(addr);\n", rd);
        break;
    default:
        if (m.sign) {
            out += "        /* an odd address reads the byte there alone */\n";
            out += strf("        cpu->r[%u] = (addr & 1u) != 0u ? (uint32_t)(int32_t)(int8_t)bus_read_u8(addr)\n", rd);
            out += "                                   : (uint32_t)(int32_t)(int16_t)bus_read_u16(addr);\n";
        } else {
            // At an odd address, the aligned halfword is rotated right by 8 within 32 bits. For
            // example, h = 0x1234 gives 0x34000012.
            out += "        uint32_t h = bus_read_u16(addr & ~1u);\n";
            out += strf("        cpu->r[%u] = (addr & 1u) != 0u ? (h >> 8) | ((h & 0xFFu) << 24) : h;\n", rd);
        }
        break;
    }
}

void lower_store(const Insn& insn, std::string& out) {
    const unsigned rd = insn.rd;
    // The instruction's own address goes into each trace event as a constant.
    const std::string s = c_hex(insn.addr);
    switch (insn.mem.size) {
    case 4:
        // The event comes before the write and carries the aligned address and the stored value.
        // The halfword and byte cases mask the value so the event reports only the bytes written.
        out += strf("        runtime_trace_event(trace_store, %s, addr & ~3u, cpu->r[%u], 4u);\n", s.c_str(), rd);
        out += strf("        bus_write_u32(addr & ~3u, cpu->r[%u]);\n", rd);
        break;
    case 2:
        out += strf("        runtime_trace_event(trace_store, %s, addr & ~1u, cpu->r[%u] & 0xFFFFu, 2u);\n", s.c_str(), rd);
        out += strf("        bus_write_u16(addr & ~1u, (uint16_t)cpu->r[%u]);\n", rd);
        break;
    default:
        out += strf("        runtime_trace_event(trace_store, %s, addr, cpu->r[%u] & 0xFFu, 1u);\n", s.c_str(), rd);
        out += strf("        bus_write_u8(addr, (uint8_t)cpu->r[%u]);\n", rd);
        break;
    }
}

void lower_single(const SlotContext& slot, std::string& out) {
    const Insn& insn = slot.insn;
    const MemAccess& m = insn.mem;
    out += "    {\n";
    // The address is evaluated once from the registers before the access, so a load into Rn cannot
    // change it. Post-index writeback reuses this same addr.
    out += "        uint32_t addr = " + single_address(insn) + ";\n";
    // The cycle query precedes the access, and m feeds arm9_cycle_combine in SLOT_END.
    out += strf("        uint32_t m = runtime_mem_cycles(addr, %uu, 0u);\n", m.size);
    if (m.load)
        lower_load(insn, out);
    else
        lower_store(insn, out);
    if (m.addressing == Addressing::post_imm)
        out += strf("        cpu->r[%u] = addr %c %s;\n", m.rn, m.subtract ? '-' : '+', c_hex(m.offset).c_str());
    // SLOT_END stays inside the braces because it reads the local m.
    out += strf("        SLOT_END(%s, arm9_cycle_combine(base, m))\n", c_hex(slot.next).c_str());
    out += "    }\n";
}

int popcount(std::uint16_t list) { return __builtin_popcount(list); }

} // namespace

// The word loop of a block transfer; leaves the PC word of a block load in `v`.
void lower_block_words(const SlotContext& slot, std::string& out) {
    const Insn& insn = slot.insn;
    const BlockTransfer& b = insn.block;
    // The register count sets the DB start offset and the writeback step.
    const unsigned n = popcount(b.list);
    out += strf("        uint32_t b = cpu->r[%u];\n", b.rn);
    out += "        uint32_t m = 0u;\n";
    // v is declared only when R15 is in the list; the PC word goes to v and not to cpu->r[15].
    if (b.list & 0x8000) out += "        uint32_t v;\n";
    unsigned i = 0;
    for (unsigned r = 0; r < 16; ++r) {
        if (!(b.list & (1u << r))) continue;
        // Registers go lowest first to ascending addresses, with offsets relative to Rn: IA starts
        // at 0, IB at +4 and DB at -4n. For example, DB with three registers gives -12, -8, -4.
        std::int32_t offset = static_cast<std::int32_t>(4 * i);
        if (b.mode == BlockMode::ib) offset += 4;
        if (b.mode == BlockMode::db) offset -= static_cast<std::int32_t>(4 * n);
        const std::string a = offset == 0  ? std::string("b & ~3u")
                              : offset > 0 ? strf("(b + 0x%Xu) & ~3u", offset)
                                           : strf("(b - 0x%Xu) & ~3u", -offset);
        out += strf("        /* %s */\n", reg_name(r));
        // The first word passes 0u as the third argument and the rest pass 1u; their costs are
        // summed into m.
        out += strf("        m += runtime_mem_cycles(%s, 4u, %uu);\n", a.c_str(), i == 0 ? 0 : 1);
        if (!b.load) {
            out += strf("        runtime_trace_event(trace_store, %s, %s, cpu->r[%u], 4u);\n", c_hex(insn.addr).c_str(), a.c_str(), r);
            out += strf("        bus_write_u32(%s, cpu->r[%u]);\n", a.c_str(), r);
        } else if (r == 15) {
            out += strf("        v = bus_read_u32(%s);\n", a.c_str());
        } else {
            out += strf("        cpu->r[%u] = bus_read_u32(%s);\n", r, a.c_str());
        }
        ++i;
    }
    if (b.writeback) {
        // Writeback is computed from b, Rn's value saved before the loop, and is written after all
        // transfers.
        if (b.mode == BlockMode::db)
            out += strf("        cpu->r[%u] = b - %s;\n", b.rn, c_hex(4 * n).c_str());
        else
            out += strf("        cpu->r[%u] = b + %s;\n", b.rn, c_hex(4 * n).c_str());
    }
}

void lower_memory(const SlotContext& slot, std::string& out) {
    if (slot.insn.kind == Kind::single) {
        lower_single(slot, out);
        return;
    }
    if (loads_pc(slot.insn)) {
        lower_transfer(slot, out);  // the loads here, the return sequence with the transfers
        return;
    }
    out += "    {\n";
    // This handles a block transfer without a PC load; SLOT_END stays inside the braces because m
    // is declared there.
    lower_block_words(slot, out);
    out += strf("        SLOT_END(%s, arm9_cycle_combine(base, m))\n", c_hex(slot.next).c_str());
    out += "    }\n";
}

} // namespace stage
