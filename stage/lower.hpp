// Lowering: the C text of one instruction slot between the template's condition
// test and the slot's end. One file per instruction class.
#pragma once

#include <string>
#include <vector>

#include "insn.hpp"
#include "ranges.hpp"

namespace stage {

// What a lowering may know about the slot's surroundings.
struct SlotContext {
    const Bank& bank;
    const std::vector<Function>& functions;  // every function of the module, ascending
    const Function& function;                // the function that holds the slot
    const Insn& insn;
    const Insn* previous;                    // the slot before it in the same function, if any
    std::uint32_t next;                      // N, the next slot's address
    std::string next_label;                  // where straight-line execution continues
    std::string bank_name;

    std::uint32_t step() const { return slot_step(insn.iset); }
};

// C expression of register r's value as an operand: PC reads as a constant.
std::string reg_value(const Insn& insn, unsigned r);

// Appends the slot's semantic step and its end (tick, unwinding test, continuation).
void lower_data(const SlotContext& slot, std::string& out);      // data processing, multiplies, CLZ
void lower_memory(const SlotContext& slot, std::string& out);    // single and block transfers
void lower_transfer(const SlotContext& slot, std::string& out);  // branches, calls, returns

// The word loop of a block transfer (and its writeback), shared by the block load of PC.
void lower_block_words(const SlotContext& slot, std::string& out);

// Whether the slot's cost is made from its base cost: every slot but an unconditional
// branch, call or exchange, whose refill cost replaces it.
bool uses_base_cost(const Insn& insn);

// Whether a backward branch stays native as a slice loop (see lower_branch.cpp).
bool is_slice_loop(const SlotContext& slot);

// The name of a translated function: <bank>_afunc_<ADDR> or <bank>_tfunc_<ADDR>.
std::string function_name(const std::string& bank_name, const Function& f);
// The label of a slot inside its function.
std::string slot_label(std::uint32_t addr);

} // namespace stage
