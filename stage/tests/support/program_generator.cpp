/*
 * Generates random ARM and Thumb assembly programs from a seed. generate_program places banks
 * 0x1000 bytes apart, each with kFunctionsPerBank functions at kFunctionSlot spacing, and draws
 * each function's instruction set. It may turn a bank's last function into a lead-in that falls
 * through into the next bank's first function, then has a FunctionWriter emit each function's
 * text. The writer emits a prologue, random instruction units until body_length, and a return,
 * tracking r6 so memory accesses stay inside one 4 KiB data page. Calls only go to later
 * functions, and one shared mt19937_64 drawn in a fixed order makes a seed reproduce its program.
 */
#include "program_generator.h"

#include <cstdio>
#include <random>
#include <stdexcept>

namespace stage_test {
namespace {

// One 4 KiB page per kind of memory: ITCM, DTCM with the live-write watch window at its
// start, DTCM, main RAM, main RAM in the always-slow window, both WRAMs, and two pages
// outside every region.
const std::vector<uint32_t> kDataAreas = {0x00001000, 0x027E0000, 0x027E2000, 0x02180000, 0x021A0000,
                                          0x03001000, 0x03801000, 0x04800000, 0x08000000};

// No al or nv, so each conditional instruction may or may not execute depending on the flags.
const char *const kConds[] = {"eq", "ne", "cs", "cc", "mi", "pl", "hi", "ls", "ge", "lt", "gt", "le"};
// r6 (the data base) and r7 (the loop counter) are left out, so random instructions never change
// them.
const int kArmData[] = {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12};  // r12 also serves as index register

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// r must be in 0..15; it indexes kNames directly.
std::string reg(int r) {
    static const char *const kNames[] = {"r0", "r1", "r2", "r3", "r4",  "r5", "r6", "r7",
                                         "r8", "r9", "r10", "r11", "r12", "sp", "lr", "pc"};
    return kNames[r];
}

// Builds the text of one function. units_ counts emitted instructions against body_length, and
// area_ and base_ record the data page and r6's current value so offset() can keep every access
// inside that page. random_ and options_ are references that must outlive the writer.
class FunctionWriter {
public:
    FunctionWriter(std::mt19937_64 &random, const ProgramOptions &options, const GeneratedFunction &self,
                   std::vector<GeneratedFunction> callees, uint32_t index)
        : random_(random), options_(options), self_(self), callees_(std::move(callees)), index_(index) {}

    // A lead-in returns early, before the epilogue and literal pool, because it ends in fill and
    // falls into the next bank. A continuation has no prologue: it runs on the lead-in's frame
    // (same instruction set, so add sp and the pops match its push and sub).
    std::string write() {
        line(self_.thumb ? ".thumb" : ".arm");
        if (self_.thumb)
            line(".thumb_func");
        line("f" + std::to_string(index_) + ":");
        if (self_.kind == FunctionKind::continuation) {
            if (!pair_half_.empty())
                emit(".short " + pair_half_);  // the second half of the lead-in's BL or BLX pair
        } else {
            emit(self_.thumb ? "push {r4-r7, lr}" : "stmdb sp!, {r4-r7, lr}");
            if (self_.thumb)
                emit("sub sp, #16");  // a local area for SP-relative loads and stores
        }
        if (self_.kind == FunctionKind::lead_in)
            return write_lead_in();
        set_base();
        // A single item such as a loop emits several units, so the body may overshoot body_length.
        while (units_ < options_.body_length)
            body_item(true);
        if (self_.thumb)
            emit("add sp, #16");
        write_return();
        // The literal pool for ldr =value lands after the return, where execution never reaches
        // it.
        line(".ltorg");
        return text_;
    }

    // The halves of the pair that a Thumb lead-in may split across the bank boundary.
    void split_pair(const std::string &first, const std::string &second) {
        // Called before write(): the lead-in gets only first, placed in the bank's last halfword,
        // and the continuation gets only second, emitted as its first instruction.
        pair_first_ = first;
        pair_half_ = second;
    }

private:
    // n must be nonzero.
    uint32_t pick(uint32_t n) { return uint32_t(random_() % n); }
    bool chance(uint32_t percent) { return pick(100) < percent; }
    int data_reg() { return self_.thumb ? int(pick(6)) : kArmData[pick(std::size(kArmData))]; }
    std::string cond() { return chance(30) ? kConds[pick(std::size(kConds))] : ""; }

    void line(const std::string &text) { text_ += text + "\n"; }
    void emit(const std::string &text) {
        line("    " + text);
        ++units_;
    }
    // index_ makes labels unique across the program, e.g. L3_0 then L3_1 in function 3.
    std::string label() { return "L" + std::to_string(index_) + "_" + std::to_string(labels_++); }

    // r6 points into one data area; its value is known here at every instruction.
    void set_base() {
        area_ = kDataAreas[pick(kDataAreas.size())];
        // At 0x027E0000 r6 is kept at page offset 0x20..0x5F; elsewhere at 0x100..0xCFF, leaving
        // room on both sides. E.g. area 0x02180000 with pick 0x234 gives 0x02180334.
        base_ = area_ + (area_ == 0x027E0000 ? 0x20 + pick(0x40) : 0x100 + pick(0xC00));
        // Clearing the low two bits makes r6 word aligned.
        if (!options_.misaligned)
            base_ &= ~3u;
        emit("ldr r6, =" + hex(base_));
    }

    // An offset from r6 that keeps an access of size bytes inside the area's page.
    int32_t offset(int32_t lo, int32_t hi, uint32_t size) {
        // page_lo is the offset back to the page start and page_hi the last offset where size
        // bytes still fit. E.g. base 0x02180FE0, size 4: page_hi is 0x1C, so -0x40..0x40 narrows
        // to -0x40..0x1C.
        const int32_t page_lo = int32_t(area_) - int32_t(base_);
        const int32_t page_hi = int32_t(area_ + 0x1000 - size) - int32_t(base_);
        lo = std::max(lo, page_lo);
        hi = std::min(hi, page_hi);
        // An empty range yields 0, an access at r6 itself.
        if (lo > hi)
            return 0;
        int32_t off = lo + int32_t(pick(uint32_t(hi - lo + 1)));
        if (!options_.misaligned) {
            // Rounds the address down to a multiple of size, then up one step if that fell below
            // lo. E.g. base 0x1002, off 5, size 4: 0x1007 % 4 is 3, so off becomes 2 (address
            // 0x1004); with lo 3 it becomes 6.
            off -= (int32_t(base_) + off) % int32_t(size);
            if (off < lo)
                off += int32_t(size);
        }
        return off;
    }

    // Post-indexed steps keep r6 word aligned unless misaligned bases are wanted, since
    // block transfers from it must stay aligned for the oracle.
    uint32_t step_alignment(uint32_t size) const { return options_.misaligned ? size : 4; }

    // No literal pool may lie in the way of falling through, so a lead-in loads nothing
    // from one: data processing, multiplies, loops, skips and direct calls only.  No-ops
    // fill the bank up to its last slot.
    std::string write_lead_in() {
        // lead_in_ switches body_item to the mix without memory accesses.
        lead_in_ = true;
        while (units_ < options_.body_length / 2)
            body_item(true);
        // tail reserves the bank's last halfword for the first half of a split call pair.
        const uint32_t tail = pair_first_.empty() ? 0 : 2;
        const std::string step = self_.thumb ? "2" : "4";
        // The count is the bytes left from here up to 0x1000 - tail, measured from _start, divided
        // by the instruction size, so the filler ends exactly there.
        line("    .fill (0x1000 - " + std::to_string(tail) + " - (. - _start)) / " + step + ", " + step + ", " +
             (self_.thumb ? "0x46c0" : "0xe1a00000"));
        if (!pair_first_.empty())
            line("    .short " + pair_first_);
        return text_;
    }

    void body_item(bool top_level) {
        if (lead_in_) {
            // Lead-in mix: 55% data processing, 10% multiply, 15% direct call, 8% loop, else a
            // skip; an ineligible kind falls to the next one.
            const uint32_t roll = pick(100);
            if (roll < 55)
                data_processing();
            else if (roll < 65)
                multiply();
            else if (roll < 80 && !callees_.empty())
                direct_call();
            else if (roll < 88 && top_level)
                loop();
            else
                skip();
            return;
        }
        // General mix: 40% data processing, 8% multiply, 22% single and 5% block transfer, 8%
        // call, 5% loop, 6% skip, then computed branch, stack pair and exchange jump at 2% each.
        // Loop bodies pass top_level false: r6 may not move there, since a step would repeat per
        // iteration while base_ records it once, and nested loops, computed branches and exchange
        // jumps give way to the next kind.
        const uint32_t roll = pick(100);
        if (roll < 40)
            data_processing();
        else if (roll < 48)
            multiply();
        else if (roll < 70)
            single_transfer(top_level);
        else if (roll < 75)
            block_transfer(top_level);
        else if (roll < 83 && !callees_.empty())
            call();
        else if (roll < 88 && top_level)
            loop();
        else if (roll < 94)
            skip();
        else if (roll < 96 && top_level)
            computed_branch();
        else if (roll < 98)
            stack_pair();
        else if (top_level)
            exchange_jump();
        else
            data_processing();
    }

    // A balanced push and pop of data registers, one register included (a block transfer
    // of one word).
    void stack_pair() {
        uint32_t count = 0;
        // 30% of pairs move one register; reg_list's count is not needed here.
        const std::string list = chance(30) ? "{" + reg(data_reg()) + "}" : reg_list(count);
        emit((self_.thumb ? "push " : "stmdb sp!, ") + list);
        // Registers changed in between are restored by the pop.
        if (!self_.thumb && chance(50))
            data_processing();
        emit((self_.thumb ? "pop " : "ldmia sp!, ") + list);
    }

    // BX to a label further on in the same function: a plain exchange (not a return), to
    // code that only this jump reaches, an entry point of its own.
    void exchange_jump() {
        const std::string target = "E" + label();
        const std::string r = self_.thumb ? "r3" : "r12";
        // In Thumb the + 1 sets bit 0 so bx stays in Thumb state; ARM targets keep it clear.
        emit("ldr " + r + ", =" + target + (self_.thumb ? " + 1" : ""));
        emit("bx " + r);
        line(target + ":");
    }

    // ---- data processing --------------------------------------------------------------
    std::string arm_imm() {
        // An 8-bit value rotated right by an even amount. E.g. 0xFF with rot 8 gives 0xFF000000;
        // rot 0 is handled apart because a shift by 32 is undefined in C++.
        const uint32_t value = pick(256), rot = pick(16) * 2;
        return "#" + hex(rot == 0 ? value : (value >> rot) | (value << (32 - rot)));
    }

    void data_processing() {
        if (self_.thumb)
            return thumb_data_processing();
        static const char *const kPlain[] = {"and", "eor", "sub", "rsb", "add", "adc", "sbc", "orr", "bic"};
        static const char *const kFlagged[] = {"ands", "subs", "rsbs", "adds", "orrs"};
        const std::string c = cond();
        // rn is sp one time in ten, read only; rd is always a data register.
        const int rd = data_reg(), rn = chance(10) ? 13 : data_reg(), rm = data_reg();
        switch (pick(6)) {
        case 0:
        case 1: {
            const bool s = chance(40);
            const std::string op = s ? kFlagged[pick(std::size(kFlagged))] : kPlain[pick(std::size(kPlain))];
            // substr(0, 3) drops a flagged op's s so the condition follows it, e.g. ands with eq
            // gives andseq.
            emit(op.substr(0, 3) + (s ? "s" : "") + c + " " + reg(rd) + ", " + reg(rn) + ", " + operand2(op));
            break;
        }
        case 2:
            emit(std::string(chance(40) ? "movs" : "mov") + c + " " + reg(rd) + ", " + shifted_or_imm(false));
            break;
        case 3: {
            // Register-specified shifts occur as LSL under MOV, MVN, ORR, TST and ASR under MOV.
            const std::string rs = reg(data_reg());
            switch (pick(5)) {
            case 0: emit("mov" + c + " " + reg(rd) + ", " + reg(rm) + ", lsl " + rs); break;
            case 1: emit("mov" + c + " " + reg(rd) + ", " + reg(rm) + ", asr " + rs); break;
            case 2: emit("mvn" + c + " " + reg(rd) + ", " + reg(rm) + ", lsl " + rs); break;
            case 3: emit("orr" + c + " " + reg(rd) + ", " + reg(rn) + ", " + reg(rm) + ", lsl " + rs); break;
            default: emit("tst" + c + " " + reg(rn) + ", " + reg(rm) + ", lsl " + rs); break;
            }
            break;
        }
        case 4:
            emit((chance(50) ? "cmp" : "tst") + c + " " + reg(data_reg()) + ", " + shifted_or_imm(false));
            break;
        default:
            emit("mvn" + c + " " + reg(rd) + ", " + shifted_or_imm(false));
            break;
        }
    }

    // Only operands of add and adds may use ROR; the prefix test excludes adc.
    std::string operand2(const std::string &op) { return shifted_or_imm(op.rfind("add", 0) == 0); }

    std::string shifted_or_imm(bool ror_allowed) {
        const int rm = data_reg();
        switch (pick(4)) {
        case 0: return arm_imm();
        case 1: return reg(rm);
        default: {
            static const char *const kShifts[] = {"lsl", "lsr", "asr", "ror"};
            const uint32_t kinds = ror_allowed ? 4 : 3;
            // Immediate shift amounts are 1..31.
            return reg(rm) + ", " + kShifts[pick(kinds)] + " #" + std::to_string(1 + pick(31));
        }
        }
    }

    // All registers are r0–r5, so r6 and r7 are kept; case 7 writes at most a high register
    // r8–r12.
    void thumb_data_processing() {
        const std::string rd = reg(data_reg()), rs = reg(data_reg()), rn = reg(data_reg());
        static const char *const kAlu[] = {"ands", "eors", "lsls", "lsrs", "asrs", "adcs", "sbcs", "rors",
                                           "tst",  "cmp",  "orrs", "bics", "mvns"};
        switch (pick(10)) {
        case 0: emit("lsls " + rd + ", " + rs + ", #" + std::to_string(pick(32))); break;
        case 1: emit(std::string(chance(50) ? "lsrs " : "asrs ") + rd + ", " + rs + ", #" + std::to_string(1 + pick(31))); break;
        case 2: emit(std::string(chance(50) ? "adds " : "subs ") + rd + ", " + rs + ", " + (chance(50) ? rn : "#" + std::to_string(pick(8)))); break;
        case 3: {
            static const char *const kImm[] = {"movs", "cmp", "adds", "subs"};
            emit(std::string(kImm[pick(4)]) + " " + rd + ", #" + std::to_string(pick(256)));
            break;
        }
        case 4:
        case 5: emit(std::string(kAlu[pick(std::size(kAlu))]) + " " + rd + ", " + rs); break;
        case 6: emit("negs " + rd + ", " + rs); break;
        case 7: {
            const std::string high = reg(8 + int(pick(5)));
            switch (pick(4)) {
            case 0: emit("mov " + high + ", " + rs); break;
            case 1: emit("mov " + rd + ", " + high); break;
            case 2: emit("add " + rd + ", " + high); break;
            // The result depends on this instruction's address, which the PC read supplies.
            default: emit("add " + rd + ", pc"); break;
            }
            break;
        }
        // 4 * pick(256) gives 0..1020 in steps of 4.
        case 8: emit("add " + rd + ", sp, #" + std::to_string(4 * pick(256))); break;
        default: emit("movs " + rd + ", " + rs); break;
        }
    }

    void multiply() {
        if (self_.thumb) {
            const int rd = data_reg();
            // Thumb muls names rd again as the last operand.
            return emit("muls " + reg(rd) + ", " + reg(data_reg()) + ", " + reg(rd));
        }
        const std::string c = cond();
        int a = data_reg(), b = data_reg(), d = data_reg(), e = data_reg();
        // a, b and d are made distinct so umull and smull get two different destinations, neither
        // equal to b.
        while (b == a)
            b = data_reg();
        while (d == a || d == b)
            d = data_reg();
        switch (pick(7)) {
        case 0: emit("mul" + c + " " + reg(a) + ", " + reg(b) + ", " + reg(e)); break;
        case 1: emit("mla" + c + " " + reg(a) + ", " + reg(b) + ", " + reg(e) + ", " + reg(d)); break;
        case 2: emit("muls" + c + " " + reg(a) + ", " + reg(b) + ", " + reg(e)); break;
        case 3: emit((chance(50) ? "umull" : "smull") + c + " " + reg(a) + ", " + reg(d) + ", " + reg(b) + ", " + reg(e)); break;
        case 4: emit("smulbb" + c + " " + reg(a) + ", " + reg(b) + ", " + reg(e)); break;
        case 5: emit("smlabb" + c + " " + reg(a) + ", " + reg(b) + ", " + reg(e) + ", " + reg(d)); break;
        default: emit("clz" + c + " " + reg(a) + ", " + reg(b)); break;
        }
    }

    // ---- memory -------------------------------------------------------------------------
    // A post-indexed access moves the base where drift is allowed; otherwise a plain [r6].
    void post_indexed(const std::string &op, const std::string &c, int rd, uint32_t size, bool drift_allowed) {
        // Conditional accesses never move r6, because base_ could not know whether the step ran.
        if (drift_allowed && c.empty()) {
            const int32_t step = offset(-0x40, 0x40, step_alignment(size));
            emit(op + " " + reg(rd) + ", [r6], #" + std::to_string(step));
            // base_ follows r6 so later offsets stay correct.
            base_ += uint32_t(step);
        } else {
            emit(op + c + " " + reg(rd) + ", [r6]");
        }
    }

    void single_transfer(bool drift_allowed) {
        if (self_.thumb)
            return thumb_single_transfer();
        static const char *const kWord[] = {"ldr", "str", "ldrb", "strb"};
        static const char *const kHalf[] = {"ldrh", "strh", "ldrsb", "ldrsh"};
        const std::string c = drift_allowed ? cond() : "";
        const int rd = data_reg();
        if (chance(60)) {
            const std::string op = kWord[pick(4)];
            // Only ldrb and strb have four letters, so they are the byte accesses.
            const uint32_t size = op.size() == 4 ? 1 : 4;
            switch (pick(4)) {
            case 0:
                emit(op + c + " " + reg(rd) + ", [r6, #" + std::to_string(offset(-0x7F0, 0x7F0, size)) + "]");
                break;
            case 1: post_indexed(op, c, rd, size, drift_allowed); break;
            case 2: {
                const int32_t off = offset(0, 0xFF, size);
                emit("mov r12, #" + std::to_string(off));
                // r12 holds the index, so r0 takes its place as the transfer register.
                emit(op + c + " " + reg(rd == 12 ? 0 : rd) + ", [r6, r12]");
                break;
            }
            default: {
                const int32_t off = offset(0, 0xFC, size);
                if (chance(50)) {
                    // Both forms rebuild off, e.g. off 0x34: r12 = 13 and 13 << 2 = 0x34, or r12 =
                    // 0x340 and 0x340 >> 4 = 0x34.
                    emit("mov r12, #" + std::to_string(off / 4));
                    emit(op + c + " " + reg(rd == 12 ? 0 : rd) + ", [r6, r12, lsl #2]");
                } else {
                    emit("mov r12, #" + std::to_string(off << 4));
                    emit(op + c + " " + reg(rd == 12 ? 0 : rd) + ", [r6, r12, lsr #4]");
                }
                break;
            }
            }
            return;
        }
        const std::string op = kHalf[pick(4)];
        // ldrsb is the only byte access here; the rest move halfwords.
        const uint32_t size = op == "ldrsb" ? 1 : 2;
        switch (pick(3)) {
        case 0: emit(op + c + " " + reg(rd) + ", [r6, #" + std::to_string(offset(-0xFF, 0xFF, size)) + "]"); break;
        case 1: post_indexed(op, c, rd, size, drift_allowed); break;
        default: {
            const int32_t off = offset(0, 0xFF, size);
            emit("mov r12, #" + std::to_string(off));
            emit(op + c + " " + reg(rd == 12 ? 0 : rd) + ", [r6, r12]");
            break;
        }
        }
    }

    void thumb_single_transfer() {
        // r5 holds the index, so transfer registers are r0–r4.
        const std::string rd = reg(int(pick(5)));  // r5 is the index register here
        switch (pick(5)) {
        case 0: {
            static const char *const kOps[] = {"ldr", "str", "ldrb", "strb", "ldrh", "strh", "ldrsb", "ldrsh"};
            const std::string op = kOps[pick(8)];
            const uint32_t size = op.back() == 'b' ? 1 : (op.back() == 'h' ? 2 : 4);
            const int32_t off = offset(0, 0xFF, size);
            emit("movs r5, #" + std::to_string(off));
            emit(op + " " + rd + ", [r6, r5]");
            break;
        }
        case 1:
        case 2: {
            static const char *const kOps[] = {"ldr", "str", "ldrb", "strb", "ldrh", "strh"};
            const std::string op = kOps[pick(6)];
            const uint32_t size = op.back() == 'b' ? 1 : (op.back() == 'h' ? 2 : 4);
            // Thumb immediate offsets reach 31 units of the access size, e.g. 124 for a word.
            int32_t off = offset(0, int32_t(31 * size), size);
            off -= off % int32_t(size);  // the immediate is scaled by the size
            emit(op + " " + rd + ", [r6, #" + std::to_string(off) + "]");
            break;
        }
        // Offsets 0, 4, 8 and 12 stay inside the prologue's 16-byte local area.
        case 3: emit(std::string(chance(50) ? "ldr " : "str ") + rd + ", [sp, #" + std::to_string(4 * pick(4)) + "]"); break;
        // The random value goes into the literal pool emitted at .ltorg.
        default: emit("ldr " + rd + ", =" + hex(uint32_t(random_()))); break;
        }
    }

    // Register lists drawn from the data registers; never the base, r7, SP or PC.
    std::string reg_list(uint32_t &count) {
        // Each register has a 35% chance; an empty draw becomes {r0}; Thumb stops at r5.
        std::string list;
        count = 0;
        const int limit = self_.thumb ? 6 : 13;
        for (int r = 0; r < limit; ++r) {
            if (r == 6 || r == 7 || !chance(35))
                continue;
            list += (list.empty() ? "" : ", ") + reg(r);
            ++count;
        }
        if (count == 0) {
            list = "r0";
            count = 1;
        }
        return "{" + list + "}";
    }

    void block_transfer(bool drift_allowed) {
        uint32_t count = 0;
        const std::string list = reg_list(count);
        // Bytes to spare before count + 1 words from base_ would leave the page. E.g. base at page
        // offset 0xFF0 with 3 registers: 0x1000 - 16 - 0xFF0 = 0, so it fits.
        const int32_t room = int32_t(area_ + 0x1000 - 4 * (count + 1)) - int32_t(base_);
        if (self_.thumb) {
            // Thumb ldmia and stmia always write back, so they need a movable, word-aligned r6;
            // otherwise a data processing item replaces them.
            if (!drift_allowed || room < 0 || (base_ & 3) != 0)
                return thumb_data_processing();
            emit(std::string(chance(50) ? "stmia" : "ldmia") + " r6!, " + list);
            base_ += 4 * count;
            return;
        }
        if (room < 0)
            return data_processing();
        static const char *const kOps[] = {"ldmia", "stmia", "ldmib", "stmib"};
        // ARM forms have no writeback, so base_ stays; the ib forms start at r6 + 4, covered by
        // the extra word in room.
        emit(std::string(kOps[pick(4)]) + cond() + " r6, " + list);
    }

    // ---- control flow --------------------------------------------------------------------
    void direct_call() {
        const GeneratedFunction &callee = callees_[pick(callees_.size())];
        // callee.thumb decides between bl, which keeps the instruction set, and blx, which
        // switches it.
        emit((callee.thumb == self_.thumb ? "bl " : "blx ") + hex(callee.address));
    }

    void call() {
        const GeneratedFunction &callee = callees_[pick(callees_.size())];
        const bool via_register = chance(30);
        const std::string target = hex(callee.address);
        if (via_register) {
            const std::string r = self_.thumb ? "r3" : "r12";
            // Bit 0 set for a Thumb callee makes blx switch state as needed.
            emit("ldr " + r + ", =" + hex(callee.address | (callee.thumb ? 1 : 0)));
            emit("blx " + r);
        } else if (callee.thumb == self_.thumb) {
            emit("bl " + target);
        } else {
            emit("blx " + target);
        }
    }

    void loop() {
        const std::string top = label();
        // r7 counts 1..6 iterations; loop items never write r7, and callees save and restore
        // r4–r7.
        emit(std::string(self_.thumb ? "movs" : "mov") + " r7, #" + std::to_string(1 + pick(6)));
        line(top + ":");
        const uint32_t items = 1 + pick(5);
        for (uint32_t i = 0; i < items; ++i)
            body_item(false);
        emit(self_.thumb ? "subs r7, #1" : "subs r7, r7, #1");
        emit("bne " + top);
    }

    void skip() {
        const std::string over = label();
        // The skipped span holds only data processing, so base_ stays right whichever way the
        // branch goes.
        emit("cmp " + reg(data_reg()) + ", " + reg(data_reg()));
        emit("b" + std::string(kConds[pick(std::size(kConds))]) + " " + over);
        const uint32_t items = 1 + pick(3);
        for (uint32_t i = 0; i < items; ++i)
            self_.thumb ? thumb_data_processing() : data_processing();
        line(over + ":");
    }

    void computed_branch() {
        const std::string end = label();
        std::vector<std::string> cases;
        for (int k = 0; k < 4; ++k)
            cases.push_back(label());
        if (self_.thumb) {
            // r3 = 2 * (value & 3) picks one of four 2-byte table entries; add pc adds to this
            // add's address + 4, so index 0 lands on the first entry.
            emit("movs r3, #3");
            emit("ands r3, " + reg(data_reg()));
            emit("lsls r3, r3, #1");
            emit("add pc, r3");
            emit("mov r8, r8");  // skipped: the branch lands at its address + 4 and beyond
        } else {
            // pc reads as the add's address + 8, past the b, so r12 = 0..2 selects an entry; when
            // the condition fails the b to cases[3] runs. With addge and r12 = 3 the jump lands
            // just past the table, on the first case's code.
            emit("and r12, " + reg(data_reg()) + ", #3");
            emit("cmp r12, #2");
            emit(std::string(chance(50) ? "addls" : "addge") + " pc, pc, r12, lsl #2");
            emit("b " + cases[3]);
        }
        // Only the computed branch reaches the table, so each entry is an entry point.
        for (int k = 0; k < (self_.thumb ? 4 : 3); ++k) {
            line("E" + label() + ":");
            emit("b " + cases[k]);
        }
        for (const std::string &c : cases) {
            line(c + ":");
            self_.thumb ? thumb_data_processing() : data_processing();
            emit("b " + end);
        }
        line(end + ":");
    }

    // Each form pops the prologue's r4–r7 and saved lr; Thumb pop cannot load lr, so the lr
    // variant goes through r3.
    void write_return() {
        if (self_.thumb) {
            switch (pick(3)) {
            case 0: emit("pop {r4-r7, pc}"); break;
            case 1:
                emit("pop {r4-r7}");
                emit("pop {r3}");
                emit("bx r3");
                break;
            default:
                emit("pop {r4-r7}");
                emit("pop {r3}");
                emit("mov lr, r3");
                emit("bx lr");
                break;
            }
        } else if (chance(50)) {
            emit("ldmia sp!, {r4-r7, pc}");
        } else {
            emit("ldmia sp!, {r4-r7, lr}");
            emit("bx lr");
        }
    }

    std::mt19937_64 &random_;
    const ProgramOptions &options_;
    // A copy of the function's address, instruction set and kind.
    GeneratedFunction self_;
    std::vector<GeneratedFunction> callees_;
    uint32_t index_;
    std::string text_;
    // Only emit() counts; labels and directives go through line().
    uint32_t units_ = 0;
    uint32_t labels_ = 0;
    uint32_t area_ = 0;
    uint32_t base_ = 0;
    bool lead_in_ = false;
    // Set by split_pair; empty means no split pair.
    std::string pair_first_, pair_half_;
};

// The two halves of a Thumb BL (to Thumb code) or BLX (to ARM code) pair whose first
// half is at address.  BLX clears bits 0 and 1 of its sum, whose bit 1 must come from
// the address here: the offset's own bit 0 (the encoding's last bit) stays clear.
std::pair<std::string, std::string> pair_halves(uint32_t address, const GeneratedFunction &target) {
    // The offset is measured from the first half's address + 4; hi holds bits 12..22 and lo bits
    // 1..11. E.g. address 0x1FFE to an ARM target at 0x2040: bit 1 of 0x2002 is set, aim is
    // 0x2042, offset 0x40, lo 0x20.
    const uint32_t aim = target.thumb ? target.address : target.address + ((address + 4) & 2);
    const uint32_t offset = aim - (address + 4);
    const uint32_t hi = (offset >> 12) & 0x7FF, lo = (offset >> 1) & 0x7FF;
    return {hex(0xF000 | hi), hex((target.thumb ? 0xF800 : 0xE800) | lo)};
}

}  // namespace

const std::vector<uint32_t> &data_areas() { return kDataAreas; }

std::string GeneratedProgram::listing() const {
    // The seed line lets generate_program rebuild the same program.
    std::string text = "seed " + std::to_string(seed) + "\n";
    for (const GeneratedBank &bank : banks)
        text += "---- bank " + hex(bank.base) + "\n" + bank.source;
    return text;
}

GeneratedProgram generate_program(uint64_t seed, const ProgramOptions &options) {
    std::mt19937_64 random(seed);
    GeneratedProgram program{seed, {}};
    std::vector<GeneratedFunction> all;
    // Each address follows from bank and slot, e.g. bank 1, slot 2 is first_bank + 0x1000 + 2 *
    // kFunctionSlot; one draw picks the instruction set.
    for (uint32_t b = 0; b < options.banks; ++b)
        for (uint32_t f = 0; f < kFunctionsPerBank; ++f)
            all.push_back({options.first_bank + 0x1000 * b + kFunctionSlot * f, random() % 2 == 1});
    // Lead-ins: the last function of a bank falls into the next bank's first function,
    // in the same instruction set.
    for (uint32_t b = 0; options.fall_through && b + 1 < options.banks; ++b) {
        // Each adjacent bank pair is linked half the time; the lead-in takes the continuation's
        // instruction set so the fall-through needs no switch.
        if (random() % 2 == 0)
            continue;
        GeneratedFunction &lead_in = all[b * kFunctionsPerBank + kFunctionsPerBank - 1];
        GeneratedFunction &continuation = all[(b + 1) * kFunctionsPerBank];
        lead_in.kind = FunctionKind::lead_in;
        continuation.kind = FunctionKind::continuation;
        lead_in.thumb = continuation.thumb;
    }
    std::string split_second_half;
    for (uint32_t b = 0; b < options.banks; ++b) {
        GeneratedBank bank{options.first_bank + 0x1000 * b, ".syntax unified\n", {}};
        for (uint32_t f = 0; f < kFunctionsPerBank; ++f) {
            const uint32_t index = b * kFunctionsPerBank + f;
            // Callees: a few later functions, so that every program ends; continuations
            // are never called.
            std::vector<GeneratedFunction> callees;
            // Up to three later functions, each with a one-in-three chance; continuations have no
            // prologue of their own.
            for (uint32_t j = index + 1; j < all.size() && callees.size() < 3; ++j)
                if (all[j].kind != FunctionKind::continuation && random() % 3 == 0)
                    callees.push_back(all[j]);
            FunctionWriter writer(random, options, all[index], callees, index);
            // A Thumb lead-in may end in the first half of a call pair, whose second half
            // starts the continuation.
            if (all[index].kind == FunctionKind::lead_in && all[index].thumb && !callees.empty() &&
                random() % 2 == 0) {
                // 0xFFE is the bank's last halfword, where write_lead_in puts the first half.
                const auto halves = pair_halves(bank.base + 0xFFE, callees[random() % callees.size()]);
                writer.split_pair(halves.first, "");
                split_second_half = halves.second;
            } else if (all[index].kind == FunctionKind::continuation) {
                // The half is set only by the previous bank's lead-in; after an unsplit lead-in it
                // is empty and the continuation emits nothing extra.
                writer.split_pair("", split_second_half);
                split_second_half.clear();
            }
            // .org places each function at its slot within the bank.
            bank.source += ".org " + hex(kFunctionSlot * f) + "\n";
            bank.source += writer.write();
            bank.functions.push_back(all[index]);
        }
        program.banks.push_back(std::move(bank));
    }
    return program;
}

}  // namespace stage_test
