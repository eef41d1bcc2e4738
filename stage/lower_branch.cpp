// Branches, calls and returns. Control stays native where the target is known to be
// in the module: a branch inside the function redispatches or, as a slice loop, jumps
// straight to its target slot; a branch into another function of the module is a
// tail call; an ARM BL into the module is a native call. Everything else goes
// through the engine's dispatch functions.
#include "lower.hpp"
#include "text.hpp"

namespace stage {
namespace {

// The function of the module whose range holds an encoded target of this instruction set.
const Function* function_holding(const SlotContext& slot, std::uint32_t target, Iset iset) {
    // A target must be in a function of the same instruction set and on that function's slot step.
    // A Thumb address is never taken as an ARM entry, and an address mid-instruction is never
    // taken as an entry.
    for (const Function& f : slot.functions)
        if (f.iset == iset && f.holds(target) && (target - f.start) % slot_step(iset) == 0) return &f;
    return nullptr;
}

// A block load of PC counts too, through the default case.
bool is_transfer(const Insn& insn) {
    switch (insn.kind) {
    case Kind::branch: case Kind::call: case Kind::call_prefix: case Kind::exchange: case Kind::computed_branch:
        return true;
    default:
        return loads_pc(insn);
    }
}

// The return rule: BX LR, or BX Rm right after a POP of that one register.
bool is_return(const SlotContext& slot) {
    // Any BX LR is a return; BX of another register is one only after a POP (load from r13 with
    // writeback) whose list holds just that register.
    const Insn& insn = slot.insn;
    if (insn.rm == 14) return true;
    const Insn* p = slot.previous;
    return p && p->kind == Kind::block && p->block.load && p->block.rn == 13 && p->block.writeback &&
           p->block.list == (1u << insn.rm);
}

// What follows the nested call of a call slot: the unwinding test; then the slot goes on
// in line only when the callee came back to the return address `ret`, and hands over to
// the engine's cancel_return anywhere else.
void call_completion(const SlotContext& slot, std::uint32_t ret, std::string& out) {
    // Both tests follow the nested call, because the callee may itself have unwound, and the tick
    // below may start unwinding.
    out += "    UNWIND_TEST\n";
    // Going on in line is correct only when the callee returned exactly to the slot after the
    // call; any other PC hands control to the engine.
    out += strf("    if (cpu->r[15] != %s)\n", c_hex(ret).c_str());
    out += strf("        TAIL_CALL_ENGINE runtime_call_cancel_return(%s);\n", c_hex(ret).c_str());
    out += "    runtime_tick(0u);\n";
    out += "    UNWIND_TEST\n";
    out += strf("    goto %s;\n", slot.next_label.c_str());
}

// Bit 0x20 of CPSR is the ARM Thumb-state bit.
void set_thumb(bool on, std::string& out, const char* indent = "    ") {
    out += on ? strf("%scpu->cpsr |= 0x20u;\n", indent) : strf("%scpu->cpsr &= ~0x20u;\n", indent);
}

void lower_branch(const SlotContext& slot, std::string& out) {
    const Insn& insn = slot.insn;
    const std::string s = c_hex(insn.addr), t = c_hex(insn.target);
    const bool thumb = insn.iset == Iset::thumb;
    const bool slice = is_slice_loop(slot);
    // PC is stored before the tick and unwinding test, so an unwind leaves the branch target as
    // the resume point.
    out += strf("    cpu->r[15] = %s;\n", t.c_str());
    if (slice) out += strf("    runtime_trace_event(trace_loop_back, %s, %s, 0u, 0u);\n", s.c_str(), t.c_str());
    // Bit 0 marks a Thumb target for the refill cost, as the other transfers pass it.
    out += strf("    runtime_tick(arm9_refill_cycles(%s));\n", c_hex(insn.target | (thumb ? 1 : 0)).c_str());
    out += "    UNWIND_TEST\n";
    if (slice) {
        out += "    /* slice loop: stay native unless the engine wants the slice back */\n";
        // The engine may claim the slice at each iteration; the function then returns its status
        // with PC at the loop head.
        out += "    if ((st = runtime_slice_yield()) != 0) {\n";
        out += strf("        cpu->r[15] = %s;\n", t.c_str());
        out += "        return st;\n    }\n";
        out += strf("    cpu->r[15] = %s;\n", t.c_str());
        out += strf("    goto %s;\n", slot_label(insn.target).c_str());
        return;
    }
    out += strf("    runtime_live_transfer(%s, %s, transfer_branch);\n", s.c_str(), t.c_str());
    // A target in this function re-enters the slot dispatch. A target in another module function
    // of the same set becomes a direct tail call. Anything else goes to the engine.
    if (slot.function.holds(insn.target)) {
        out += "    goto redispatch;\n";
    } else if (const Function* other = function_holding(slot, insn.target, insn.iset)) {
        out += strf("    TAIL_CALL_TRANSLATED %s();\n", function_name(slot.bank_name, *other).c_str());
    } else {
        out += strf("    TAIL_CALL_ENGINE runtime_dispatch_literal_branch(%s);\n", t.c_str());
    }
}

void lower_call(const SlotContext& slot, std::string& out) {
    const Insn& insn = slot.insn;
    const std::string s = c_hex(insn.addr);
    const bool thumb = insn.iset == Iset::thumb;
    // ret is the slot after this instruction, for example 0x02000104 for a Thumb second half at
    // 0x02000102. That half's LR becomes 0x02000105, with bit 0 set for Thumb.
    const std::uint32_t ret = insn.addr + (thumb ? 2 : 4);
    const std::string r = c_hex(ret);
    const std::string lr = c_hex(thumb ? ret | 1 : ret);
    switch (insn.call) {
    case CallForm::arm_bl: {
        const std::string t = c_hex(insn.target);
        out += strf("    cpu->r[14] = %s;\n    cpu->r[15] = %s;\n", lr.c_str(), t.c_str());
        out += strf("    runtime_call_push_return(%s);\n", r.c_str());
        out += strf("    runtime_tick(arm9_refill_cycles(%s));\n", t.c_str());
        out += "    UNWIND_TEST\n";
        out += strf("    runtime_live_transfer(%s, %s, transfer_call);\n", s.c_str(), t.c_str());
        // A native call happens only for ARM targets in the module. A miss, including an ARM
        // address on no slot step, goes through the engine.
        if (const Function* callee = function_holding(slot, insn.target, Iset::arm))
            out += strf("    (void)%s();\n", function_name(slot.bank_name, *callee).c_str());
        else
            out += strf("    (void)runtime_dispatch_literal_call(%s);\n", t.c_str());
        break;
    }
    case CallForm::arm_blx_imm: {
        const std::string t = c_hex(insn.target), t1 = c_hex(insn.target | 1);
        out += strf("    cpu->r[14] = %s;\n    cpu->r[15] = %s;\n", lr.c_str(), t.c_str());
        out += strf("    runtime_call_push_return(%s);\n", r.c_str());
        set_thumb(true, out);
        out += strf("    runtime_tick(arm9_refill_cycles(%s));\n", t1.c_str());
        out += "    UNWIND_TEST\n";
        out += strf("    runtime_live_transfer(%s, %s, transfer_call_exchange_immediate);\n", s.c_str(), t1.c_str());
        // BLX immediate always switches to Thumb, so it always goes through the engine.
        out += strf("    (void)runtime_dispatch_with_exchange(%s);\n", t1.c_str());
        break;
    }
    case CallForm::thumb_bl:
    case CallForm::thumb_blx: {
        const bool bl = insn.call == CallForm::thumb_bl;
        out += "    {\n";
        // LR holds what the prefix half stored, so adding the suffix offset gives the full target.
        out += strf("        uint32_t l = cpu->r[14] + %s;\n", c_hex(insn.suffix_offset).c_str());
        // BL stays in Thumb and clears bit 0. BLX goes to ARM and clears the two low bits to keep
        // the target word aligned.
        out += strf("        uint32_t t = l & %s;\n", bl ? "~1u" : "~3u");
        out += strf("        cpu->r[14] = %s;\n        cpu->r[15] = t;\n", lr.c_str());
        out += strf("        runtime_call_push_return(%s);\n", r.c_str());
        if (!bl) set_thumb(false, out, "        ");
        out += strf("        runtime_tick(arm9_refill_cycles(%s));\n", bl ? "l | 1u" : "t");
        out += "        UNWIND_TEST\n";
        out += strf("        runtime_live_transfer(%s, t, %s);\n", s.c_str(), bl ? "transfer_call" : "transfer_call_exchange");
        out += strf("        (void)%s(t);\n", bl ? "runtime_dispatch" : "runtime_dispatch_with_exchange");
        out += "    }\n";
        break;
    }
    case CallForm::blx_reg:
        out += "    {\n";
        out += strf("        uint32_t v = cpu->r[%u];\n", insn.rm);
        out += strf("        cpu->r[14] = %s;\n", lr.c_str());
        // As with BX, bit 0 picks the state: an odd value goes to Thumb with bit 0 cleared; an
        // even one goes to ARM, word aligned.
        out += "        cpu->r[15] = (v & 1u) != 0u ? v & ~1u : v & ~3u;\n";
        out += strf("        runtime_call_push_return(%s);\n", r.c_str());
        out += "        cpu->cpsr = (cpu->cpsr & ~0x20u) | ((v & 1u) << 5);\n";
        out += "        runtime_tick(arm9_refill_cycles(v));\n";
        out += "        UNWIND_TEST\n";
        out += strf("        runtime_live_transfer(%s, v, transfer_call_exchange);\n", s.c_str());
        out += "        (void)runtime_dispatch_with_exchange(v);\n";
        out += "    }\n";
        break;
    }
    // Every call form, native or through the engine, ends with the same return check.
    call_completion(slot, ret, out);
}

// Asks the engine whether this return goes back to a native caller.
void return_question(std::string& out) {
    out += "        {\n";
    // A nonzero answer is the status this function returns, handing control back to the native
    // caller.
    out += "            uint32_t x = runtime_call_should_return(cpu->r[15]);\n";
    out += "            if (x != 0u)\n                return (uint8_t)x;\n";
    out += "        }\n";
}

void lower_exchange(const SlotContext& slot, std::string& out) {
    const Insn& insn = slot.insn;
    out += "    {\n";
    out += strf("        uint32_t v = cpu->r[%u];\n", insn.rm);
    out += "        if ((v & 1u) != 0u) {\n            cpu->r[15] = v & ~1u;\n            cpu->cpsr |= 0x20u;\n";
    out += "        } else {\n            cpu->r[15] = v & ~3u;\n            cpu->cpsr &= ~0x20u;\n        }\n";
    out += "        runtime_tick(arm9_refill_cycles(v));\n";
    out += "        UNWIND_TEST\n";
    // Only slots matching the return rule ask the engine. Other exchanges always leave through the
    // engine's dispatch.
    if (is_return(slot)) return_question(out);
    out += strf("        runtime_live_transfer(%s, v, transfer_exchange);\n", c_hex(insn.addr).c_str());
    out += "        TAIL_CALL_ENGINE runtime_dispatch_with_exchange(v);\n";
    out += "    }\n";
}

void lower_load_pc(const SlotContext& slot, std::string& out) {
    out += "    {\n";
    // lower_block_words declares v (the last word loaded, here PC's), base and m, which the lines
    // below use.
    lower_block_words(slot, out);
    out += "        cpu->r[15] = v & ~1u;\n";
    out += "        cpu->cpsr = (cpu->cpsr & ~0x20u) | ((v & 1u) << 5);\n";
    // The cost adds the block transfer's cycles to the refill at the loaded target.
    out += "        runtime_tick(arm9_cycle_combine(base, m) + arm9_refill_cycles(v));\n";
    out += "        UNWIND_TEST\n";
    return_question(out);
    out += strf("        runtime_live_transfer(%s, v, transfer_load_pc);\n", c_hex(slot.insn.addr).c_str());
    out += "        TAIL_CALL_ENGINE runtime_dispatch_with_exchange(v);\n";
    out += "    }\n";
}

void lower_computed_branch(const SlotContext& slot, std::string& out) {
    const Insn& insn = slot.insn;
    const bool thumb = insn.iset == Iset::thumb;
    out += "    {\n";
    if (thumb)
        out += strf("        uint32_t p = (%s + cpu->r[%u]) & ~1u;\n", c_hex(insn.pc_value()).c_str(), insn.rm);
    else
        out += strf("        uint32_t p = %s + (cpu->r[%u] << 2);\n", c_hex(insn.pc_value()).c_str(), insn.rm);
    out += "        cpu->r[15] = p;\n";
    out += strf("        runtime_tick(base + arm9_refill_cycles(%s));\n", thumb ? "p | 1u" : "p");
    out += "        UNWIND_TEST\n";
    out += strf("        runtime_live_transfer(%s, p, transfer_computed_branch);\n", c_hex(insn.addr).c_str());
    out += "        TAIL_CALL_ENGINE runtime_dispatch(p);\n";
    out += "    }\n";
}

} // namespace

// A backward branch inside its own function whose loop body holds no other transfer
// stays native as a slice loop; every other branch inside the function redispatches.
bool is_slice_loop(const SlotContext& slot) {
    // A backward branch must target its own function; a branch to itself has an empty body and
    // qualifies.
    const Insn& insn = slot.insn;
    if (insn.kind != Kind::branch || insn.target > insn.addr || !slot.function.holds(insn.target)) return false;
    // Any transfer between the target and the branch could leave the loop, so the branch then
    // redispatches instead.
    for (const Insn& body : slot.function.slots)
        if (body.addr >= insn.target && body.addr < insn.addr && is_transfer(body)) return false;
    return true;
}

bool uses_base_cost(const Insn& insn) {
    // A conditional transfer always keeps its base cost, because a failed condition ticks that
    // cost alone.
    if (insn.cond != 14) return true;  // a failing condition ticks it
    switch (insn.kind) {
    case Kind::branch: case Kind::call: case Kind::exchange:
        return false;
    default:
        return true;
    }
}

void lower_transfer(const SlotContext& slot, std::string& out) {
    const Insn& insn = slot.insn;
    switch (insn.kind) {
    case Kind::branch: lower_branch(slot, out); break;
    case Kind::call: lower_call(slot, out); break;
    case Kind::call_prefix:
        // The prefix half only stages the target in LR: addr + 4 + prefix_offset, for example
        // 0x02000100 + 4 + 0x1000 = 0x02001104. The second half then adds its own offset.
        out += strf("    cpu->r[14] = %s;\n", c_hex(insn.addr + 4 + static_cast<std::uint32_t>(insn.prefix_offset)).c_str());
        out += strf("    SLOT_END(%s, base)\n", c_hex(slot.next).c_str());
        break;
    case Kind::exchange: lower_exchange(slot, out); break;
    case Kind::computed_branch: lower_computed_branch(slot, out); break;
    // The remaining transfer kind that reaches here is a block load of PC.
    default: lower_load_pc(slot, out); break;
    }
}

} // namespace stage
