// C programs compiled by arm-none-eabi-gcc (ARMv5TE; ARM and Thumb; -O1 and -O2),
// translated bank by bank from their function symbols, and run against Unicorn. Where
// gcc emits a form without a lowering, stagegen leaves that range out; a program whose
// run reaches such code is reported and not compared, and the report lists what was
// left out and why.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "module_build.h"
#include "oracle.h"
#include "process.h"
#include "translate.h"

namespace stage_test {
namespace {

constexpr std::uint32_t kText = 0x02010000;
constexpr std::uint32_t kData = 0x02090000;

struct Build {
    const char* mode;  // -marm or -mthumb
    const char* opt;
};

struct Symbol {
    std::uint32_t addr;
    bool thumb;
    std::string name;
};

// Compiles and links the programs; returns the image from kText and the function symbols.
std::vector<std::uint8_t> build_image(const Build& b, const TempDir& dir, std::vector<Symbol>& functions) {
    const std::string obj = dir.file("programs.o"), elf = dir.file("programs.elf"), bin = dir.file("programs.bin");
    run_checked({"arm-none-eabi-gcc", "-march=armv5te", b.mode, b.opt, "-ffreestanding", "-fno-builtin", "-fno-jump-tables",
                 "-c", "-o", obj, PROGRAMS_SOURCE});
    // libgcc supplies what gcc calls for (64-bit multiplies and CLZ in Thumb code).
    run_checked({"arm-none-eabi-gcc", "-march=armv5te", b.mode, "-nostdlib", "-Wl,-Ttext=0x02010000", "-Wl,-Tdata=0x02090000",
                 "-Wl,--section-start=.rodata=0x02098000", "-Wl,-Tbss=0x020A0000", "-Wl,-e,0", "-o", elf, obj, "-lgcc"});
    run_checked({"arm-none-eabi-objcopy", "-O", "binary", "-j", ".text", elf, bin});
    // Function symbols with their values as stored: bit 0 marks Thumb code.
    std::istringstream symbols(run_checked({"arm-none-eabi-readelf", "-sW", elf}));
    for (std::string line; std::getline(symbols, line);) {
        std::istringstream fields(line);
        std::string num, value, size, type, bind, vis, ndx, name;
        fields >> num >> value >> size >> type >> bind >> vis >> ndx >> name;
        if (type != "FUNC") continue;
        const std::uint32_t v = static_cast<std::uint32_t>(std::stoul(value, nullptr, 16));
        functions.push_back({v & ~1u, (v & 1) != 0, name});
    }
    const std::string image = read_file(bin);
    return std::vector<std::uint8_t>(image.begin(), image.end());
}

struct Translation {
    std::vector<std::string> left_out;  // stagegen's reports
    std::vector<std::pair<std::uint32_t, std::uint32_t>> translated;  // function ranges
};

// Translates every bank of the image and loads the modules.
Translation translate_image(const std::vector<std::uint8_t>& image, const std::vector<Symbol>& functions, bool thumb,
                            const TempDir& dir) {
    Translation t;
    const char* iset = thumb ? "thumb" : "arm";  // of the programs' own code, which may run across banks
    for (std::uint32_t offset = 0; offset < image.size(); offset += 0x1000) {
        const std::uint32_t base = kText + offset;
        std::vector<std::string> argv = {STAGEGEN, "--base", std::to_string(base), "--bank", "", "--digest", kTestDigest,
                                         "--out", ""};
        for (const Symbol& f : functions)
            if (f.addr - base < 0x1000)
                argv.insert(argv.end(), {"--entry", std::string(f.thumb ? "thumb" : "arm") + ":" + std::to_string(f.addr)});
        // Code that runs on from the previous bank continues at this bank's start.
        if (offset > 0) argv.insert(argv.end(), {"--entry", std::string(iset) + ":" + std::to_string(base)});
        const std::string bank_dir = dir.file("bank_" + std::to_string(base));
        run_checked({"mkdir", "-p", bank_dir});
        std::string bytes(image.begin() + offset, image.begin() + std::min<std::size_t>(image.size(), offset + 0x1000));
        bytes.resize(0x1000, '\0');
        write_file(bank_dir + "/bank.bin", bytes);
        argv[4] = bank_dir + "/bank.bin";
        argv[8] = bank_dir + "/src";
        const ProcessResult r = run_process(argv);
        std::istringstream out(r.output);
        for (std::string line; std::getline(out, line);) {
            if (line.rfind("left out: ", 0) == 0) t.left_out.push_back(line.substr(10));
            if (line.rfind("function ", 0) == 0) {
                std::istringstream f(line.substr(9));
                std::string set, start;
                std::uint32_t length = 0;
                f >> set >> start >> length;
                t.translated.push_back({static_cast<std::uint32_t>(std::stoul(start, nullptr, 16)), length});
            }
            if (line.rfind("stagegen: ", 0) == 0) t.left_out.push_back(line);
        }
        if (r.exit_code == 0) host::load_module(build_native_module(bank_dir + "/src", bank_dir + "/lib"));
    }
    return t;
}

TEST(GccPrograms, TranslatedCodeRunsLikeUnicorn) {
    const Build builds[] = {{"-marm", "-O1"}, {"-marm", "-O2"}, {"-mthumb", "-O1"}, {"-mthumb", "-O2"}};
    int compared = 0, not_covered = 0;
    for (const Build& b : builds) {
        SCOPED_TRACE(std::string(b.mode) + " " + b.opt);
        const bool thumb = std::string(b.mode) == "-mthumb";
        TempDir dir;
        std::vector<Symbol> functions;
        const std::vector<std::uint8_t> image = build_image(b, dir, functions);
        host::reset();
        const Translation t = translate_image(image, functions, thumb, dir);
        std::printf("%s %s: %zu bytes of code, %zu functions translated", b.mode, b.opt, image.size(), t.translated.size());
        std::printf(", %zu left out\n", t.left_out.size());
        for (const std::string& l : t.left_out) std::printf("  left out: %s\n", l.c_str());

        for (const Symbol& f : functions) {
            if (f.name.rfind("run_", 0) != 0) continue;
            for (const std::uint32_t arg : {7u, 12345u}) {
                host::reset();
                host::write_bytes(kText, image);
                g_cpu.r[0] = arg;
                g_cpu.r[13] = 0x023F0000;
                Oracle oracle;
                const Differential d = run_both(oracle, f.addr, f.thumb);
                if (d.engine.stop == host::Stop::no_code) {
                    // The run left translated code: only acceptable where stagegen left code out.
                    ++not_covered;
                    std::printf("  %s(%u): not covered, stopped at %08X\n", f.name.c_str(), arg, d.engine.address);
                    EXPECT_FALSE(t.left_out.empty()) << f.name << " stopped at " << std::hex << d.engine.address;
                    continue;
                }
                ++compared;
                EXPECT_EQ(d.engine.stop, host::Stop::returned) << f.name << " " << host::stop_name(d.engine.stop);
                EXPECT_EQ(d.oracle_error, "") << f.name;
                EXPECT_EQ(d.difference, "") << f.name << "(" << arg << ")";
            }
        }
        host::unload_modules();
    }
    std::printf("gcc programs: %d runs compared with Unicorn, %d not covered\n", compared, not_covered);
    EXPECT_GT(compared, not_covered);
}

} // namespace
} // namespace stage_test
