// Differential fuzzing of the data-processing and multiply lowering: random encodings
// drawn from the forms the translator lowers, random registers and flags, single
// instructions and short blocks, run translated and in Unicorn and compared on all
// registers, the flags, Q, the T bit and every byte written.
//
// STAGE_FUZZ_SEED (first seed, default 1) and STAGE_FUZZ_ROUNDS (default 6) choose the
// run; each round builds one ARM and one Thumb module of 96 blocks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "decode.hpp"
#include "module_build.h"
#include "oracle.h"
#include "text.hpp"
#include "translated_bank.hpp"

namespace stage_test {
using stage::strf;
namespace {

// The ARM and Thumb modules of a round are built at bases one bank size (0x1000) apart.
constexpr std::uint32_t kArmBase = 0x02170000;
constexpr std::uint32_t kThumbBase = 0x02171000;
// At most 7 slots a block (6 instructions and bx lr), the ARM worst case is 96 * 7 * 4 = 2688
// bytes, which fits in one 4096-byte bank. Thumb needs half that.
constexpr int kBlocksPerModule = 96;

// strtoull with base 0 takes decimal, 0x-prefixed hex or 0-prefixed octal. An unset variable gives
// the fallback, and text with no digits gives 0.
std::uint64_t env_number(const char* name, std::uint64_t fallback) {
    const char* v = std::getenv(name);
    return v ? std::strtoull(v, nullptr, 0) : fallback;
}

// The name of a form for coverage counts and the known-differences list.
std::string form_name(const stage::Insn& insn) {
    // A name is built from ISA, mnemonic and operand shape, e.g. "arm adds imm-rotated" or "thumb
    // lsls".
    std::string name = insn.iset == stage::Iset::arm ? "arm " : "thumb ";
    std::string mnemonic = insn.text.substr(0, insn.text.find(' '));
    // Any condition other than 14 drops the mnemonic's last two letters for "<cond>", so every
    // condition of a form shares one count.
    if (insn.iset == stage::Iset::arm && insn.cond != 14) mnemonic = mnemonic.substr(0, mnemonic.size() - 2) + "<cond>";
    name += mnemonic;
    if (insn.kind == stage::Kind::data) {
        static const char* const kShift[4] = {"lsl", "lsr", "asr", "ror"};
        switch (insn.op2.kind) {
        case stage::Operand2::Kind::imm: name += insn.op2.imm_carry < 0 ? " imm" : " imm-rotated"; break;
        case stage::Operand2::Kind::reg_imm_shift:
            // A register operand with an immediate shift of 0 counts as plain "reg" whatever its
            // shift type.
            name += insn.op2.amount == 0 ? " reg" : std::string(" reg-") + kShift[static_cast<int>(insn.op2.shift)] + "-imm";
            break;
        case stage::Operand2::Kind::reg_reg_shift:
            name += std::string(" reg-") + kShift[static_cast<int>(insn.op2.shift)] + "-reg";
            break;
        }
    }
    return name;
}

bool writes_lr_or_pc(const stage::Insn& insn) {
    // TST and CMP are the compares let through here, so their rd field is not read as a
    // destination.
    const bool compare = insn.kind == stage::Kind::data && (insn.op == stage::DpOp::tst || insn.op == stage::DpOp::cmp);
    // rd 14 or 15 is LR or PC. Writing LR would redirect the block's closing bx lr, and writing PC
    // would branch.
    if (!compare && insn.rd >= 14) return true;
    return insn.kind == stage::Kind::multiply && (insn.mul == stage::MulOp::umull || insn.mul == stage::MulOp::smull) &&
           insn.rd_hi >= 14;
}

bool usable(const stage::Insn& insn) {
    // Anything else is redrawn by the generators' loops.
    return (insn.kind == stage::Kind::data || insn.kind == stage::Kind::multiply || insn.kind == stage::Kind::clz) &&
           !writes_lr_or_pc(insn);
}

// A random lowered ARM data-processing, multiply or CLZ encoding.
std::uint32_t random_arm(std::mt19937& rng) {
    for (;;) {
        std::uint32_t w = rng();
        // One draw in four gets a random condition 0 to 13, the rest always execute (14).
        const std::uint32_t cond = (rng() % 4 == 0) ? rng() % 14 : 14;
        // The weights are 2/6 immediate operands, 2/6 register operands, 1/6 multiplies and 1/6
        // for the three fixed forms.
        switch (rng() % 6) {
        case 0: case 1: w = (w & 0x01FFFFFF) | 0x02000000; break;               // immediate operand
        // Clearing bit 7 keeps register forms from carrying the bit-7-and-bit-4 pattern that
        // multiply encodings use.
        case 2: case 3: w = (w & 0x01FFFF7F) & ~0x02000000u; break;             // register operand
        case 4:  // multiplies; MUL has no accumulator
            // Bits 7 to 4 become 1001 and bits 27 to 24 stay clear.
            w = (w & 0x00FFFF0F) | 0x00000090;
            // Bits 23 (long) and 21 (accumulate) both clear is MUL, whose bits 15 to 12 must be
            // zero.
            if (!(w & 0x00A00000)) w &= ~0xF000u;
            break;
        default: {  // CLZ, SMULBB, SMLABB with their fixed fields
            // Each pair holds the fixed bits and the mask of register fields left random.
            static const std::uint32_t kMisc[3][2] = {{0x016F0F10, 0x0000F00F}, {0x01600080, 0x000F0F0F}, {0x01000080, 0x000FFF0F}};
            const auto& pick = kMisc[rng() % 3];
            w = pick[0] | (w & pick[1]);
        }
        }
        // Data processing: compares have no Rd, moves no Rn (fields that assemblers leave zero).
        const std::uint32_t opcode = (w >> 21) & 0xF;
        // Clear bits 27 and 26 with the multiply pattern absent is a data-processing word. Opcodes
        // 8 to 11 are the compares and 13 and 15 the moves.
        if ((w & 0x0C000090) != 0x90 && (w & 0x0C000000) == 0) {
            if (opcode >= 8 && opcode <= 11) w &= ~0xF000u;
            if (opcode == 13 || opcode == 15) w &= ~0xF0000u;
        }
        // The condition is set last, overwriting whatever bits 31 to 28 the case left.
        w = (w & 0x0FFFFFFF) | cond << 28;
        if (usable(stage::decode_arm(0, w))) return w;
    }
}

// A random lowered Thumb encoding of formats 1 to 5, 12 and 13.
std::uint16_t random_thumb(std::mt19937& rng) {
    for (;;) {
        std::uint16_t h = static_cast<std::uint16_t>(rng());
        // Format 4 (ALU register operations) gets two of the seven cases.
        switch (rng() % 7) {
        case 0: h = (h & 0x1FFF); break;                    // formats 1, 2
        case 1: h = (h & 0x1FFF) | 0x2000; break;           // format 3
        case 2: case 3: h = (h & 0x03FF) | 0x4000; break;   // format 4
        case 4: h = (h & 0x03FF) | 0x4400; break;           // format 5
        // 0xA800 with 11 free bits is ADD Rd, SP, #imm.
        case 5: h = (h & 0x07FF) | 0xA800; break;           // format 12 (SP)
        // Bit 7 of the low byte picks add or subtract on SP.
        default: h = (h & 0x00FF) | 0xB000; break;          // format 13
        }
        if (usable(stage::decode_thumb(0, h))) return h;
    }
}

std::uint32_t random_value(std::mt19937& rng) {
    static const std::uint32_t kEdges[] = {0, 1, 2, 31, 32, 33, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x8000, 0xFFFF, 0x100};
    // Half the values are fully random, a quarter are edges and a quarter are below 64. The small
    // values give register shift amounts around 32, which matter because only the bottom byte of
    // the shifting register counts.
    switch (rng() % 4) {
    case 0: return kEdges[rng() % (sizeof kEdges / sizeof kEdges[0])];
    case 1: return rng() % 64;
    default: return rng();
    }
}

struct Block {
    std::uint32_t start;
    std::vector<stage::Insn> insns;
};

// Blocks of 1 to 6 instructions, each ending in bx lr, filling a bank.
std::vector<Block> make_blocks(std::mt19937& rng, stage::Bank& bank, stage::Iset iset, std::vector<stage::FunctionRange>& ranges) {
    const std::uint32_t step = stage::slot_step(iset);
    std::vector<Block> blocks;
    std::uint32_t addr = bank.base;
    for (int b = 0; b < kBlocksPerModule; ++b) {
        // Every third block holds a single instruction, so each form is also tested alone.
        const int n = (b % 3 == 0) ? 1 : 1 + static_cast<int>(rng() % 6);
        Block block{addr, {}};
        for (int i = 0; i < n; ++i, addr += step) {
            const std::uint32_t raw = iset == stage::Iset::arm ? random_arm(rng) : random_thumb(rng);
            // Slots are written little-endian, and decode records the instruction at its real
            // address.
            for (std::uint32_t k = 0; k < step; ++k) bank.bytes[addr - bank.base + k] = static_cast<std::uint8_t>(raw >> (8 * k));
            block.insns.push_back(stage::decode(iset, addr, raw));
        }
        const std::uint32_t bx_lr = iset == stage::Iset::arm ? 0xE12FFF1E : 0x4770;
        for (std::uint32_t k = 0; k < step; ++k) bank.bytes[addr - bank.base + k] = static_cast<std::uint8_t>(bx_lr >> (8 * k));
        addr += step;
        // The range covers the block and its bx lr. Blocks are contiguous, so one range ends where
        // the next starts.
        ranges.push_back({iset, block.start, addr - block.start});
        blocks.push_back(std::move(block));
    }
    return blocks;
}

// Lines read "form : reason". Blank and '#' lines are skipped, and a line without " : " keys its
// whole text with an empty reason. A file that cannot be opened gives an empty map.
std::map<std::string, std::string> known_differences() {
    std::map<std::string, std::string> known;
    std::ifstream in(FUZZ_KNOWN_DIFFERENCES);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const auto sep = line.find(" : ");
        known[line.substr(0, sep)] = sep == std::string::npos ? "" : line.substr(sep + 3);
    }
    return known;
}

TEST(DataProcessingFuzz, TranslatedCodeMatchesUnicorn) {
    const std::uint64_t first_seed = env_number("STAGE_FUZZ_SEED", 1);
    const std::uint64_t rounds = env_number("STAGE_FUZZ_ROUNDS", 6);
    const std::map<std::string, std::string> known = known_differences();
    std::map<std::string, int> coverage;
    int cases = 0, known_hits = 0;

    for (std::uint64_t seed = first_seed; seed < first_seed + rounds; ++seed) {
        for (const stage::Iset iset : {stage::Iset::arm, stage::Iset::thumb}) {
            // seed * 2 plus the ISA gives every module its own stream: seed 3 draws 6 for ARM and
            // 7 for Thumb, never shared with seed 4.
            std::mt19937 rng(static_cast<std::uint32_t>(seed * 2 + (iset == stage::Iset::thumb)));
            const std::uint32_t base = iset == stage::Iset::arm ? kArmBase : kThumbBase;
            stage::Bank bank;
            bank.base = base;
            bank.bytes.assign(stage::kBankSize, 0xDE);
            std::vector<stage::FunctionRange> ranges;
            const std::vector<Block> blocks = make_blocks(rng, bank, iset, ranges);

            TempDir dir;
            const stage::ModuleSources sources =
                stage::generate_module(bank, stage::check_ranges(bank, ranges), "0123456789abcdef0123456789abcdef01234567");
            stage::write_sources(sources, dir.file("src"));
            load_native_module(dir.file("src"), dir.file("lib"));

            for (const Block& block : blocks) {
                // Each block starts from fresh memory holding only the bank, so bytes written by
                // earlier blocks cannot enter the comparison.
                host::reset();
                host::write_bytes(bank.base, bank.bytes);
                for (unsigned r = 0; r < 13; ++r) g_cpu.r[r] = random_value(rng);
                // SP is word-aligned, somewhere in 0x02300000 to 0x02303FFC.
                g_cpu.r[13] = 0x02300000 + (rng() % 0x1000) * 4;
                // Both runs end when bx lr reaches kReturnAddress.
                g_cpu.r[14] = host::kReturnAddress;
                g_cpu.r[15] = block.start;
                // The mask 0xF8000000 randomises N, Z, C, V and Q.
                g_cpu.cpsr = (rng() & 0xF8000000u) | (iset == stage::Iset::thumb ? host::kCpsrThumb : 0);
                Oracle oracle;
                // The oracle copies the state before host::run changes it.
                oracle.copy_engine_state();
                const host::RunResult result = host::run(block.start, iset == stage::Iset::thumb);
                const std::string oracle_error = oracle.run(block.start, iset == stage::Iset::thumb, host::kReturnAddress);
                ++cases;
                // Only the first difference is reported: an early stop, then an oracle error, then
                // a state mismatch.
                std::string difference = result.stop == host::Stop::returned ? "" : "the translated run stopped early";
                if (difference.empty()) difference = oracle_error;
                if (difference.empty()) difference = compare_with_engine(oracle);
                // Coverage counts every drawn instruction, whether its block matched or not.
                for (const stage::Insn& insn : block.insns) ++coverage[form_name(insn)];
                if (difference.empty()) continue;
                bool is_known = false;
                // One known form in a block excuses the whole block, including its other forms.
                for (const stage::Insn& insn : block.insns) is_known |= known.count(form_name(insn)) > 0;
                if (is_known) {
                    ++known_hits;
                    continue;
                }
                std::string program;
                for (const stage::Insn& insn : block.insns) program += strf("  %08X  %s\n", insn.raw, insn.text.c_str());
                ADD_FAILURE() << "seed " << seed << ", block at " << std::hex << block.start << ":\n" << program << difference;
            }
            // Each module is unloaded before the next round's module is loaded.
            host::unload_modules();
        }
    }
    std::printf("data-processing fuzz: seeds %llu..%llu, %d cases, %d known differences, %zu forms\n",
                static_cast<unsigned long long>(first_seed), static_cast<unsigned long long>(first_seed + rounds - 1), cases,
                known_hits, coverage.size());
    for (const auto& [form, count] : coverage) std::printf("  %-32s %6d\n", form.c_str(), count);
    // Every operation of the lowering tables was drawn.
    for (const char* form : {"arm and", "arm ands", "arm eor", "arm sub", "arm subs", "arm rsb", "arm rsbs", "arm add",
                             "arm adds", "arm adc", "arm sbc", "arm tst", "arm cmp", "arm orr", "arm orrs", "arm mov",
                             "arm movs", "arm bic", "arm mvn", "arm mul", "arm muls", "arm mla", "arm umull", "arm smull",
                             "arm smulbb", "arm smlabb", "arm clz", "thumb lsls", "thumb lsrs", "thumb asrs", "thumb adds",
                             "thumb subs", "thumb movs", "thumb cmp", "thumb ands", "thumb eors", "thumb adcs", "thumb sbcs",
                             "thumb rors", "thumb tst", "thumb negs", "thumb orrs", "thumb muls", "thumb bics", "thumb mvns",
                             "thumb add", "thumb mov", "thumb sub"}) {
        bool seen = false;
        // An exact name or the name followed by a space matches, so "arm add" accepts "arm add
        // imm" but neither "arm adds imm" nor "arm add<cond> imm".
        for (const auto& [name, count] : coverage) seen |= name.rfind(std::string(form) + " ", 0) == 0 || name == form;
        EXPECT_TRUE(seen) << form;
    }
}

} // namespace
} // namespace stage_test
