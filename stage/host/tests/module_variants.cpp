#include "module_variants.h"

#include "arm_asm.h"
#include "module_build.h"
#include "process.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace stage_test {
namespace {

constexpr char kBank[] = "nds_live_arm9_02000000";

// One text of a fixture source replaced before the build.
struct SourceDamage {
    const char *damage;
    const char *file;  // suffix of the source: "_dispatch.c" or "_live.c"
    const char *from;
    const char *to;
    const char *message;
};

const SourceDamage kSourceDamages[] = {
    {"null function", "_dispatch.c", "{0x02000004u, 0u, nds_live_arm9_02000000_afunc_02000000,", "{0x02000004u, 0u, 0,",
     "dispatch entry 0x02000004 has no function"},
    {"function in data", "_dispatch.c", "{0x02000008u, 0u, nds_live_arm9_02000000_afunc_02000000,",
     "{0x02000008u, 0u, (live_translated_fn *)g_validation_nds_live_arm9_02000000__0_bytes,",
     "dispatch entry 0x02000008 has a function outside the module's code"},
    {"null validation record", "_dispatch.c",
     "afunc_02000010, &g_validation_nds_live_arm9_02000000__1},\n    {0x02000014u",
     "afunc_02000010, 0},\n    {0x02000014u", "dispatch entry 0x02000010 has no validation record"},
    {"record length", "_dispatch.c", "0x02000010u, 12u, g_validation_nds_live_arm9_02000000__1_bytes, g_validation",
     "0x02000010u, 0x7FFFFFF0u, g_validation_nds_live_arm9_02000000__1_bytes, g_validation",
     "the validation record at 0x02000010 claims 2147483632 code bytes"},
    {"closure length", "_dispatch.c", "g_validation_closure_nds_live_arm9_02000000_, 2u};",
     "g_validation_closure_nds_live_arm9_02000000_, 0x10000000u};",
     "the validation record at 0x02000000 claims a closure of 268435456 ranges"},
    {"closure range length", "_dispatch.c", "{0x02000010u, 12u, g_validation_nds_live_arm9_02000000__1_bytes},",
     "{0x02000010u, 100000u, g_validation_nds_live_arm9_02000000__1_bytes},",
     "the closure range at 0x02000010 claims 100000 code bytes"},
    {"dispatch length", "_dispatch.c", "g_dispatch_nds_live_arm9_02000000_len = 6u;",
     "g_dispatch_nds_live_arm9_02000000_len = 600000u;", "its dispatch table of 600000 entries lies outside"},
    {"bank name", "_live.c", "info.bank_name = bank_name;", "info.bank_name = (const char *)((unsigned long long)bank_name * 0 + 16);",
     "a name or digest of its bank description lies outside the module"},
};

std::string build(const std::string &sources, const std::string &out, bool dll) {
    return dll ? build_dll_module(sources, out) : build_native_module(sources, out);
}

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
        const std::string sources = dir + "/" + d.damage + "/src";
        fs::create_directories(sources);
        fs::copy(fixture_dir, sources, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        const std::string file = sources + "/" + kBank + d.file;
        std::string text = read_file(file);
        if (text.find(d.from) == std::string::npos)
            throw std::runtime_error(std::string("the fixture source holds no ") + d.from);
        text.replace(text.find(d.from), std::string(d.from).size(), d.to);
        // The sources include the runtime header by a path relative to the fixture.
        const std::string abi = fs::absolute(fixture_dir + "/../../../runtime/live_abi.h").string();
        for (const char *suffix : {".c", "_dispatch.c", "_live.c"}) {
            const std::string path = sources + "/" + kBank + suffix;
            std::string source = path == file ? text : read_file(path);
            replace_all(source, "\"../../../runtime/live_abi.h\"", "\"" + abi + "\"");
            write_file(path, source);
        }
        modules.push_back({d.damage, build(sources, dir + "/" + d.damage + "/module", dll), d.message});
    }

    // The built module itself changed: the first record's length (its address and
    // length are plain bytes of the file), and the file cut short.
    const std::string whole = build(fixture_dir, dir + "/whole", dll);
    const std::string bytes = read_file(whole);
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
    replace_all(file_damages[0].bytes, std::string("\x00\x00\x00\x02\x0c\x00\x00\x00", 8),
                std::string("\x00\x00\x00\x02\x00\xff\xff\xff", 8));
    for (const FileDamage &d : file_damages) {
        const std::string path = dir + "/" + d.damage + "/" + name;
        fs::create_directories(dir + "/" + d.damage);
        write_file(path, d.bytes);
        modules.push_back({d.damage, path, d.message});
    }
    return modules;
}

TwoContents build_two_contents(const std::string &dir) {
    constexpr uint32_t kBase = TwoContents::kBase;
    TwoContents two;
    two.first = assemble("mov r0, #1\n bx lr\n", false, kBase);
    two.second = assemble("mov r0, #2\n add r0, r0, #5\n bx lr\n", false, kBase);
    const std::vector<uint8_t> only_second = assemble("mov r0, #3\n bx lr\n", false, kBase + 0x100);
    two.first.resize(0x1000, 0);
    two.second.resize(0x1000, 0);
    std::copy(only_second.begin(), only_second.end(), two.second.begin() + 0x100);
    two.first_module = build_bank_module(kBase, two.first, {"--entry", "arm:0x02100000"}, dir + "/first");
    two.second_module = build_bank_module(kBase, two.second, {"--entry", "arm:0x02100000", "--entry", "arm:0x02100100"},
                                          dir + "/second");
    return two;
}

}  // namespace stage_test
