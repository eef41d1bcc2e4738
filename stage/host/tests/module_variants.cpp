/*
 * Builds loadable modules that a loader test should refuse, and two translations of one bank for
 * tests that compare them. Each source damage copies the fixture sources into its own directory
 * and swaps one text in one file. It then points every source's runtime include at an absolute
 * path and builds the copy. Each file damage takes the built, undamaged module and writes a
 * patched or truncated copy of its bytes. Every result pairs the module path with a fragment of
 * the refusal line the loader must print.
 */
#include "module_variants.h"

#include "arm_asm.h"
#include "module_build.h"
#include "process.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace stage_test {
namespace {

// Every fixture source is named by this prefix followed by a suffix: "" plus ".c", "_dispatch.c"
// or "_live.c".
constexpr char kBank[] = "nds_live_arm9_02000000";

// One text of a fixture source replaced before the build.
struct SourceDamage {
    // Names the damage; it is both the subdirectory the variant is built in and the
    // DamagedModule's damage.
    const char *damage;
    const char *file;  // suffix of the source: "_dispatch.c" or "_live.c"
    // Must occur in the file or the build throws; only its first occurrence is replaced by `to`.
    const char *from;
    const char *to;
    // A fragment the refusal line must contain, not the whole line.
    const char *message;
};

// Texts of the fixture's tables, each the start of one line.
#define ENTRY(address) "{" address "u, 0u, nds_live_arm9_02000000_afunc_"
// The start of the second validation record's initializer, so length damages can rewrite its 12u.
#define RECORD_1 "0x02000010u, 12u, g_validation_nds_live_arm9_02000000__1_bytes, g_validation"
#define RANGE_1 "{0x02000010u, 12u, g_validation_nds_live_arm9_02000000__1_bytes},"
// The closure and its length in both records: from the end of the first to the end of the second.
#define CLOSURE_OF_BOTH(closure, length)                                                                     \
    "_0_bytes, " closure ", " length "};\n"                                                                  \
    "static const live_validation_record g_validation_nds_live_arm9_02000000__1 = {\n"                       \
    "    0x02000010u, 12u, g_validation_nds_live_arm9_02000000__1_bytes, " closure ", " length "};"

// The worked numbers follow from the texts. 0x7FFFFFF0 is 2147483632, and 2^28 is 268435456. With
// length 8, the record at 0x02000010 covers only 0x02000010 and 0x02000014, which leaves the entry
// at 0x02000018 outside it. With length 16, the last 4-byte slot is 0x0200001C, while the entries
// stop at 0x02000018. A length of 10 is no multiple of the 4-byte ARM step.
const SourceDamage kSourceDamages[] = {
    // Pointers and lengths that reach outside the module.
    {"null function", "_dispatch.c", ENTRY("0x02000004") "02000000,", "{0x02000004u, 0u, 0,",
     "dispatch entry 0x02000004 has no function"},
    {"function in data", "_dispatch.c", ENTRY("0x02000008") "02000000,",
     "{0x02000008u, 0u, (live_translated_fn *)g_validation_nds_live_arm9_02000000__0_bytes,",
     "dispatch entry 0x02000008 has a function outside the module's code"},
    {"null validation record", "_dispatch.c",
     "afunc_02000010, &g_validation_nds_live_arm9_02000000__1},\n    {0x02000014u",
     "afunc_02000010, 0},\n    {0x02000014u", "dispatch entry 0x02000010 has no validation record"},
    {"record length", "_dispatch.c", RECORD_1,
     "0x02000010u, 0x7FFFFFF0u, g_validation_nds_live_arm9_02000000__1_bytes, g_validation",
     "the validation record at 0x02000010 claims 2147483632 code bytes"},
    {"closure range bytes", "_dispatch.c", RANGE_1, "{0x02000010u, 12u, (const uint8_t *)16},",
     "the closure range at 0x02000010 claims 12 code bytes, more than the module holds there"},
    {"dispatch length", "_dispatch.c", "g_dispatch_nds_live_arm9_02000000_len = 6u;",
     "g_dispatch_nds_live_arm9_02000000_len = 600000u;", "its dispatch table of 600000 entries lies outside"},
    {"bank name", "_live.c", "info.bank_name = bank_name;",
     "info.bank_name = (const char *)((unsigned long long)bank_name * 0 + 16);",
     "a name or digest of its bank description lies outside the module"},
    // Pointers not aligned for their records.
    {"misaligned bank description", "_live.c", "return &info;",
     "return (const live_bank_info *)((const char *)&info + 1);", "its bank description is not aligned"},
    {"misaligned dispatch table", "_live.c", "info.dispatch = g_dispatch_nds_live_arm9_02000000;",
     "info.dispatch = (const live_dispatch_entry *)((const char *)g_dispatch_nds_live_arm9_02000000 + 1);",
     "its dispatch table is not aligned"},
    {"misaligned validation record", "_dispatch.c",
     "afunc_02000010, &g_validation_nds_live_arm9_02000000__1},\n    {0x02000014u",
     "afunc_02000010, (const live_validation_record *)((const char *)&g_validation_nds_live_arm9_02000000__1 "
     "+ 4)},\n    {0x02000014u",
     "dispatch entry 0x02000010 has a validation record that is not aligned"},
    {"misaligned closure", "_dispatch.c",
     CLOSURE_OF_BOTH("g_validation_closure_nds_live_arm9_02000000_", "2u"),
     CLOSURE_OF_BOTH(
         "(const live_code_range *)((const char *)g_validation_closure_nds_live_arm9_02000000_ + 4)", "2u"),
     "its closure is not aligned"},
    // Entries, records and closure against one another.
    {"thumb 7", "_dispatch.c", ENTRY("0x02000004"), "{0x02000004u, 7u, nds_live_arm9_02000000_afunc_",
     "dispatch entry 0x02000004 has thumb 7, neither ARM (0) nor Thumb (1)"},
    {"record length 0", "_dispatch.c", RECORD_1,
     "0x02000010u, 0u, g_validation_nds_live_arm9_02000000__1_bytes, g_validation",
     "the validation record at 0x02000010 has length 0"},
    {"record length off the step", "_dispatch.c", RECORD_1,
     "0x02000010u, 10u, g_validation_nds_live_arm9_02000000__1_bytes, g_validation",
     "the validation record at 0x02000010 (length 10) is not on the 4-byte step of its ARM entries"},
    {"record past the bank", "_dispatch.c", RECORD_1,
     "0x02000FF8u, 12u, g_validation_nds_live_arm9_02000000__1_bytes, g_validation",
     "the validation record at 0x02000FF8 (length 12) reaches outside its bank 0x02000000"},
    {"entry outside its record", "_dispatch.c", RECORD_1,
     "0x02000010u, 8u, g_validation_nds_live_arm9_02000000__1_bytes, g_validation",
     "dispatch entry 0x02000018 lies outside its validation record at 0x02000010 (length 8)"},
    {"entry off the step", "_dispatch.c", ENTRY("0x02000014"), ENTRY("0x02000016"),
     "dispatch entry 0x02000016 is not one ARM step (4 bytes) after the entry before it"},
    {"entries after the record's start", "_dispatch.c", RECORD_1,
     "0x0200000Cu, 12u, g_validation_nds_live_arm9_02000000__1_bytes, g_validation",
     "the dispatch entries of the validation record at 0x0200000C start at 0x02000010, not at its first "
     "address"},
    {"entries short of the record's end", "_dispatch.c", RECORD_1,
     "0x02000010u, 16u, g_validation_nds_live_arm9_02000000__1_bytes, g_validation",
     "the dispatch entries of the validation record at 0x02000010 end at 0x02000018, before its last slot "
     "0x0200001C"},
    {"entry of another instruction set", "_dispatch.c", ENTRY("0x02000010"),
     "{0x02000010u, 1u, nds_live_arm9_02000000_afunc_",
     "dispatch entry 0x02000014 is ARM unlike the entries before it in its function"},
    {"entry of another function", "_dispatch.c", ENTRY("0x02000014") "02000010,",
     ENTRY("0x02000014") "02000000,",
     "dispatch entry 0x02000014 has another function than the entries before it in its function"},
    {"entry of another record", "_dispatch.c",
     "afunc_02000000, &g_validation_nds_live_arm9_02000000__0},\n    {0x02000010u",
     "afunc_02000000, &(const live_validation_record){0x02000000u, 12u, "
     "g_validation_nds_live_arm9_02000000__0_bytes,"
     " g_validation_closure_nds_live_arm9_02000000_, 2u}},\n    {0x02000010u",
     "dispatch entry 0x02000008 has another validation record than the entries before it in its function"},
    {"overlapping records", "_dispatch.c",
     "0x02000000u, 12u, g_validation_nds_live_arm9_02000000__0_bytes, g_validation",
     "0x02000000u, 20u, g_validation_nds_live_arm9_02000000__0_bytes, g_validation",
     "the validation record at 0x02000010 overlaps or precedes the one at 0x02000000"},
    {"closure length differs", "_dispatch.c", "__1_bytes, g_validation_closure_nds_live_arm9_02000000_, 2u};",
     "__1_bytes, g_validation_closure_nds_live_arm9_02000000_, 1u};",
     "the validation record at 0x02000010 has another closure than the one at 0x02000000"},
    {"closure length 0", "_dispatch.c", CLOSURE_OF_BOTH("g_validation_closure_nds_live_arm9_02000000_", "2u"),
     CLOSURE_OF_BOTH("g_validation_closure_nds_live_arm9_02000000_", "0u"),
     "its closure has 0 ranges where its functions make 2"},
    {"null closure", "_dispatch.c", CLOSURE_OF_BOTH("g_validation_closure_nds_live_arm9_02000000_", "2u"),
     CLOSURE_OF_BOTH("(0 ? g_validation_closure_nds_live_arm9_02000000_ : 0)", "0u"),
     "its closure has 0 ranges where its functions make 2"},
    {"closure length 3", "_dispatch.c", CLOSURE_OF_BOTH("g_validation_closure_nds_live_arm9_02000000_", "2u"),
     CLOSURE_OF_BOTH("g_validation_closure_nds_live_arm9_02000000_", "3u"),
     "its closure has 3 ranges where its functions make 2"},
    {"closure length 2^28", "_dispatch.c",
     CLOSURE_OF_BOTH("g_validation_closure_nds_live_arm9_02000000_", "2u"),
     CLOSURE_OF_BOTH("g_validation_closure_nds_live_arm9_02000000_", "0x10000000u"),
     "its closure has 268435456 ranges where its functions make 2"},
    {"closure range unlike the records", "_dispatch.c", RANGE_1,
     "{0x02000010u, 8u, g_validation_nds_live_arm9_02000000__1_bytes},",
     "the closure range at 0x02000010 (length 8) is not the functions' range at 0x02000010 (length 12)"},
    {"closure bytes unlike the records", "_dispatch.c", RANGE_1,
     "{0x02000010u, 12u, g_validation_nds_live_arm9_02000000__0_bytes},",
     "the closure range at 0x02000010 holds other bytes than the function at 0x02000010"},
};

#undef ENTRY
#undef RECORD_1
#undef RANGE_1
#undef CLOSURE_OF_BOTH

// The dll flag picks the build path; either function returns the path of the module file it built.
std::string build(const std::string &sources, const std::string &out, bool dll) {
    return dll ? build_dll_module(sources, out) : build_native_module(sources, out);
}

// Throws when `from` is absent, so a damage that matches nothing fails loudly instead of building
// an intact module. The search resumes after the inserted text, so a `to` that contains `from` is
// never rescanned.
void replace_all(std::string &bytes, const std::string &from, const std::string &to) {
    size_t at = bytes.find(from);
    if (at == std::string::npos)
        throw std::runtime_error("the module does not hold the bytes to damage");
    for (; at != std::string::npos; at = bytes.find(from, at + to.size()))
        bytes.replace(at, from.size(), to);
}

}  // namespace

std::vector<DamagedModule> build_damaged_modules(const std::string &fixture_dir, const std::string &dir, bool dll) {
    namespace fs = std::filesystem;
    std::vector<DamagedModule> modules;
    for (const SourceDamage &d : kSourceDamages) {
        // Each damage gets its own tree under dir/<damage>, so variants never share sources or
        // outputs.
        const std::string sources = dir + "/" + d.damage + "/src";
        fs::create_directories(sources);
        // overwrite_existing lets a rerun into the same dir replace the previous copy.
        fs::copy(fixture_dir, sources, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        const std::string file = sources + "/" + kBank + d.file;
        std::string text = read_file(file);
        // Checked before replacing, because replace with npos would throw a less telling error.
        if (text.find(d.from) == std::string::npos)
            throw std::runtime_error(std::string("the fixture source holds no ") + d.from);
        // Only the first occurrence changes; tables whose text repeats are matched through longer
        // `from` texts.
        text.replace(text.find(d.from), std::string(d.from).size(), d.to);
        // The sources include the runtime header by a path relative to the fixture.
        const std::string abi = fs::absolute(fixture_dir + "/../../../runtime/live_abi.h").string();
        for (const char *suffix : {".c", "_dispatch.c", "_live.c"}) {
            const std::string path = sources + "/" + kBank + suffix;
            // The damaged file takes the edited text, not a fresh read, or the damage would be
            // lost when the include is rewritten.
            std::string source = path == file ? text : read_file(path);
            // Throws if any of the three sources lacks the relative include.
            replace_all(source, "\"../../../runtime/live_abi.h\"", "\"" + abi + "\"");
            write_file(path, source);
        }
        modules.push_back({d.damage, build(sources, dir + "/" + d.damage + "/module", dll), d.message});
    }

    // The built module itself changed: the first record's length (its address and
    // length are plain bytes of the file), and the file cut short.
    const std::string whole = build(fixture_dir, dir + "/whole", dll);
    // The whole module is built straight from the fixture, where the relative include still
    // resolves.
    const std::string bytes = read_file(whole);
    // The damaged copies keep the module's file name, so only the directory tells them apart.
    const std::string name = whole.substr(whole.find_last_of('/') + 1);
    struct FileDamage {
        const char *damage;
        std::string bytes;
        std::string message;
    } file_damages[] = {
        {"patched record length", bytes, "the validation record at 0x02000000 claims 4294967040 code bytes"},
        {"cut by one byte", bytes.substr(0, bytes.size() - 1),
         " is cut short: " + std::to_string(bytes.size() - 1) + " bytes, its headers describe "},
        {"cut in half", bytes.substr(0, bytes.size() / 2),
         " is cut short: " + std::to_string(bytes.size() / 2) + " bytes, its headers describe "},
    };
    // The patch must be found in the file; replace_all throws otherwise and rewrites every
    // occurrence.
    replace_all(file_damages[0].bytes, std::string("\x00\x00\x00\x02\x0c\x00\x00\x00", 8),
                std::string("\x00\x00\x00\x02\x00\xff\xff\xff", 8));
    // The file damages are written as-is, with no build; the loader sees only the bytes.
    for (const FileDamage &d : file_damages) {
        const std::string path = dir + "/" + d.damage + "/" + name;
        fs::create_directories(dir + "/" + d.damage);
        write_file(path, d.bytes);
        modules.push_back({d.damage, path, d.message});
    }
    return modules;
}

// Both contents share the base kBase. The second adds a function at kBase + 0x100 that the first
// lacks, so tests can tell the two modules apart.
TwoContents build_two_contents(const std::string &dir) {
    constexpr uint32_t kBase = TwoContents::kBase;
    TwoContents two;
    two.first = assemble("mov r0, #1\n bx lr\n", false, kBase);
    two.second = assemble("mov r0, #2\n add r0, r0, #5\n bx lr\n", false, kBase);
    // Assembled for its own address, so copying it to offset 0x100 places it where its code
    // expects to run.
    const std::vector<uint8_t> only_second = assemble("mov r0, #3\n bx lr\n", false, kBase + 0x100);
    // Both contents are padded with zeros to 0x1000 bytes, giving the two modules equally sized
    // banks.
    two.first.resize(0x1000, 0);
    two.second.resize(0x1000, 0);
    std::copy(only_second.begin(), only_second.end(), two.second.begin() + 0x100);
    // The first module's only entry is the base; the second also lists kBase + 0x100 as
    // 0x02100100.
    two.first_module = build_bank_module(kBase, two.first, {"--entry", "arm:0x02100000"}, dir + "/first");
    two.second_module = build_bank_module(kBase, two.second, {"--entry", "arm:0x02100000", "--entry", "arm:0x02100100"},
                                          dir + "/second");
    return two;
}

}  // namespace stage_test
