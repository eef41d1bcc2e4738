/*
 * Checks or chooses function ranges in one bank of ARM or Thumb code, and decodes each kept range
 * into its slots. check_ranges takes explicit ranges, sorts them by start and rejects the first
 * that is out of the bank, misaligned, overlapping, undecodable, badly ended or holding a literal
 * word, by throwing RangeError. choose_ranges follows code breadth-first from entry points with
 * walk, which gathers branch, call and jump-table targets as more entry points. It then merges
 * walks that end or fail at one slot, drops candidates that overlap code of the other instruction
 * set or hold a literal word, and reports them as left out. Both number the functions they return
 * in address order.
 */
#include "ranges.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <set>

#include "decode.hpp"
#include "text.hpp"

namespace stage {

// The message starts with the address in eight hex digits, so address 0x2000 and reason "x" give
// "00002000: x".
RangeError::RangeError(std::uint32_t addr, const std::string& reason)
    : std::runtime_error(strf("%08X: %s", addr, reason.c_str())), addr(addr) {}

const char* iset_name(Iset iset) { return iset == Iset::arm ? "ARM" : "Thumb"; }

std::uint32_t Bank::read(Iset iset, std::uint32_t addr) const {
    // Precondition: the whole slot lies inside the bank, since the offset is not checked; the
    // bytes are combined little-endian.
    const std::uint8_t* p = bytes.data() + (addr - base);
    std::uint32_t v = p[0] | p[1] << 8;
    if (iset == Iset::arm) v |= static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    return v;
}

namespace {

std::vector<Insn> decode_span(const Bank& bank, Iset iset, std::uint32_t start, std::uint32_t length) {
    std::vector<Insn> slots;
    // The loop stops only on exact equality, so length must be a multiple of the slot step; both
    // callers make sure of that.
    for (std::uint32_t a = start; a != start + length; a += slot_step(iset)) slots.push_back(decode(iset, a, bank.read(iset, a)));
    return slots;
}

// The aligned word that a PC-relative load reads.
std::uint32_t literal_word(const Insn& insn) { return insn.mem.offset & ~3u; }

bool overlaps(std::uint32_t a, std::uint32_t a_len, std::uint32_t b, std::uint32_t b_len) {
    // Half-open intervals: a=0x100 with length 4 and b=0x104 give 0x104 < 0x104, which is false,
    // so adjacent words do not overlap.
    return a < b + b_len && b < a + a_len;
}

std::string slot_problem(const Insn& insn) { return strf("%s: %s", insn.text.c_str(), insn.reason.c_str()); }

// Encoded targets a slot hands control to (calls included), for following code.
void collect_targets(const Insn& insn, const Insn* previous, std::vector<EntryPoint>& out) {
    // A branch stays in its own instruction set; the calls below choose the set from their form.
    if (insn.kind == Kind::branch) out.push_back({insn.iset, insn.target});
    if (insn.kind != Kind::call) return;
    switch (insn.call) {
    case CallForm::arm_bl: out.push_back({Iset::arm, insn.target}); break;
    case CallForm::arm_blx_imm: out.push_back({Iset::thumb, insn.target}); break;
    case CallForm::thumb_bl:
    case CallForm::thumb_blx:
        // A Thumb BL or BLX suffix yields a target only when the slot just before it is its
        // prefix; a lone suffix adds nothing.
        if (previous && previous->kind == Kind::call_prefix) {
            // For a prefix at 0x1000 with prefix_offset 0x2000 and suffix_offset 0x12, l is
            // 0x3016: BL keeps 0x3016 as Thumb, while BLX clears the low two bits and gives ARM
            // 0x3014.
            const std::uint32_t l = previous->addr + 4 + static_cast<std::uint32_t>(previous->prefix_offset) + insn.suffix_offset;
            if (insn.call == CallForm::thumb_bl)
                out.push_back({Iset::thumb, l & ~1u});
            else
                out.push_back({Iset::arm, l & ~3u});
        }
        break;
    // A register BLX has no encoded target to follow.
    case CallForm::blx_reg: break;
    }
}

// ADDcc pc, pc, Rm, LSL #2 jumps into the table of branches that starts two slots on;
// each unconditional B there is a target of the computed branch.
void collect_jump_table(const Bank& bank, const Insn& insn, std::vector<EntryPoint>& out) {
    // The entries added are the addresses of the B slots, not their destinations, which are found
    // when those slots are walked; the table ends at the first slot that is not an AL branch, or
    // at the bank's end.
    for (std::uint32_t a = insn.pc_value(); bank.contains(a); a += 4) {
        const Insn entry = decode(Iset::arm, a, bank.read(Iset::arm, a));
        if (entry.kind != Kind::branch || entry.cond != 14) break;
        out.push_back({Iset::arm, a});
    }
}

// Code followed from one entry point up to the range's end or to a form without a lowering.
struct Walk {
    Iset iset;
    std::uint32_t start;
    std::uint32_t end = 0;       // one past the last slot when ok
    bool ok = true;
    std::uint32_t fail_addr = 0; // the slot without a lowering
    std::string reason;
};

Walk walk(const Bank& bank, EntryPoint entry, std::vector<EntryPoint>& targets) {
    // A walk fails at the first slot that decodes to no kind; otherwise it ends after an
    // unconditional transfer or the bank's last slot, so conditional branches fall through.
    Walk w{entry.iset, entry.addr, 0, true, 0, {}};
    const std::uint32_t step = slot_step(entry.iset);
    Insn previous;
    bool has_previous = false;
    for (std::uint32_t a = entry.addr;; a += step) {
        Insn insn = decode(entry.iset, a, bank.read(entry.iset, a));
        if (insn.kind == Kind::none) {
            w.ok = false;
            w.fail_addr = a;
            w.reason = slot_problem(insn);
            return w;
        }
        // The previous slot is passed so that a Thumb BL suffix can join its prefix.
        collect_targets(insn, has_previous ? &previous : nullptr, targets);
        if (insn.kind == Kind::computed_branch && insn.iset == Iset::arm) collect_jump_table(bank, insn, targets);
        if (is_unconditional_transfer(insn) || a == bank.last_slot(entry.iset)) {
            w.end = a + step;
            return w;
        }
        previous = std::move(insn);
        has_previous = true;
    }
}

void check_entry(const Bank& bank, Iset iset, std::uint32_t addr) {
    // The message gives the bank's last byte, end() - 1.
    if (!bank.contains(addr)) throw RangeError(addr, strf("lies outside the bank %08X-%08X", bank.base, bank.end() - 1));
    if (addr % slot_step(iset)) throw RangeError(addr, strf("%s code must be aligned to %u", iset_name(iset), slot_step(iset)));
}

std::vector<Function> number_functions(std::vector<Function> functions) {
    // Numbers start at 0 and follow start addresses.
    std::sort(functions.begin(), functions.end(), [](const Function& a, const Function& b) { return a.start < b.start; });
    for (unsigned i = 0; i < functions.size(); ++i) functions[i].number = i;
    return functions;
}

} // namespace

std::vector<Function> check_ranges(const Bank& bank, std::vector<FunctionRange> ranges) {
    // Sorting first lets the overlap test below compare neighbours only.
    std::sort(ranges.begin(), ranges.end(), [](const FunctionRange& a, const FunctionRange& b) { return a.start < b.start; });
    if (ranges.empty()) throw RangeError(bank.base, "no function ranges given");
    for (const FunctionRange& r : ranges) {
        const std::uint32_t step = slot_step(r.iset);
        if (r.length == 0) throw RangeError(r.start, "the range is empty");
        check_entry(bank, r.iset, r.start);
        if (r.length % step) throw RangeError(r.start, strf("the length 0x%X is not a multiple of %u", r.length, step));
        // Written as a subtraction because check_entry has already put start inside the bank, so
        // start + length cannot wrap here.
        if (r.length > bank.end() - r.start)
            throw RangeError(r.start, strf("the range of 0x%X bytes runs past the bank's end %08X", r.length, bank.end() - 1));
    }
    for (std::size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i - 1].start + ranges[i - 1].length > ranges[i].start)
            throw RangeError(ranges[i].start, strf("the range overlaps the range at %08X", ranges[i - 1].start));

    std::vector<Function> functions;
    for (const FunctionRange& r : ranges) {
        Function f{r.iset, r.start, r.length, 0, decode_span(bank, r.iset, r.start, r.length)};
        for (const Insn& insn : f.slots)
            if (insn.kind == Kind::none) throw RangeError(insn.addr, slot_problem(insn));
        // back() has a slot because a zero length was rejected above.
        const Insn& last = f.slots.back();
        if (!is_unconditional_transfer(last) && last.addr != bank.last_slot(r.iset))
            throw RangeError(last.addr, strf("the range at %08X ends on %s, neither an unconditional transfer nor the bank's last slot",
                                             r.start, last.text.c_str()));
        functions.push_back(std::move(f));
    }
    for (const Function& f : functions)
        for (const Insn& insn : f.slots) {
            // Each literal word is tested against every range, its own included.
            if (!reads_literal(insn)) continue;
            for (const FunctionRange& r : ranges)
                if (overlaps(literal_word(insn), 4, r.start, r.length))
                    throw RangeError(insn.addr, strf("the PC-relative load reads the word at %08X inside the range at %08X",
                                                     literal_word(insn), r.start));
        }
    return number_functions(std::move(functions));
}

RangeChoice choose_ranges(const Bank& bank, const std::vector<EntryPoint>& entries) {
    if (entries.empty()) throw RangeError(bank.base, "no entry points given");
    for (const EntryPoint& e : entries) check_entry(bank, e.iset, e.addr);

    // The seen set is keyed by instruction set and address, so one address reached as both ARM and
    // Thumb is walked twice.
    std::deque<EntryPoint> work(entries.begin(), entries.end());
    std::set<std::pair<Iset, std::uint32_t>> seen;
    std::vector<Walk> walks;
    while (!work.empty()) {
        const EntryPoint e = work.front();
        work.pop_front();
        if (!seen.insert({e.iset, e.addr}).second) continue;
        std::vector<EntryPoint> targets;
        walks.push_back(walk(bank, e, targets));
        for (const EntryPoint& t : targets)
            if (bank.contains(t.addr) && t.addr % slot_step(t.iset) == 0) work.push_back(t);
    }

    // Walks of one instruction set that end at the same place (or fail at the same
    // slot) share their tail: one range from the lowest start.
    struct Candidate {
        Iset iset;
        std::uint32_t start, end;
        std::string dropped;  // why it is left out, empty while kept
    };
    std::map<std::pair<Iset, std::uint32_t>, Candidate> by_end;
    std::map<std::pair<Iset, std::uint32_t>, Walk> failures;
    for (const Walk& w : walks) {
        if (!w.ok) {
            // Failing walks are merged by their failing slot; the lowest start and the first
            // walk's reason remain.
            auto [it, fresh] = failures.emplace(std::make_pair(w.iset, w.fail_addr), w);
            if (!fresh) it->second.start = std::min(it->second.start, w.start);
            continue;
        }
        // Walks from 0x100 and 0x140 that both end at 0x180 become one candidate 0x100-0x180.
        auto [it, fresh] = by_end.emplace(std::make_pair(w.iset, w.end), Candidate{w.iset, w.start, w.end, {}});
        if (!fresh) it->second.start = std::min(it->second.start, w.start);
    }
    std::vector<Candidate> candidates;
    for (auto& [key, c] : by_end) candidates.push_back(c);
    // Only overlaps between different instruction sets drop a candidate, and the test runs both
    // ways, so both members of such a pair are dropped.
    for (Candidate& a : candidates)
        for (const Candidate& b : candidates)
            if (a.iset != b.iset && overlaps(a.start, a.end - a.start, b.start, b.end - b.start))
                a.dropped = strf("overlaps %s code at %08X", iset_name(b.iset), b.start);

    // Keep every word that a PC-relative load of a kept range reads out of every kept range.
    for (bool changed = true; changed;) {
        changed = false;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> literals;  // word, load address
        for (const Candidate& c : candidates) {
            if (!c.dropped.empty()) continue;
            // A candidate is dropped even when the load reading its word is its own.
            for (const Insn& insn : decode_span(bank, c.iset, c.start, c.end - c.start))
                if (reads_literal(insn)) literals.push_back({literal_word(insn), insn.addr});
        }
        for (Candidate& c : candidates) {
            if (!c.dropped.empty()) continue;
            for (const auto& [word, load] : literals)
                if (overlaps(word, 4, c.start, c.end - c.start)) {
                    c.dropped = strf("holds the word at %08X that the PC-relative load at %08X reads", word, load);
                    changed = true;
                    break;
                }
        }
    }

    RangeChoice choice;
    std::vector<Function> functions;
    for (const Candidate& c : candidates) {
        if (!c.dropped.empty()) {
            choice.left_out.push_back({c.iset, c.start, c.dropped});
            continue;
        }
        functions.push_back(Function{c.iset, c.start, c.end - c.start, 0, decode_span(bank, c.iset, c.start, c.end - c.start)});
    }
    // Each failure is reported at its lowest start, with the reason prefixed by the address of the
    // failing slot.
    for (const auto& [key, w] : failures) choice.left_out.push_back({w.iset, w.start, strf("%08X: %s", w.fail_addr, w.reason.c_str())});
    std::sort(choice.left_out.begin(), choice.left_out.end(), [](const LeftOut& a, const LeftOut& b) { return a.start < b.start; });
    // The error carries the first entry point's address and, when there is one, the reason of the
    // left-out range with the lowest start.
    if (functions.empty())
        throw RangeError(entries.front().addr, "no range could be kept" +
                                                   (choice.left_out.empty() ? std::string() : ": " + choice.left_out.front().reason));
    choice.functions = number_functions(std::move(functions));
    return choice;
}

} // namespace stage
