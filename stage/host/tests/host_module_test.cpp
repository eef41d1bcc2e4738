// Loading a module and running it on the stand-in engine, with the hand-written fixture
// module (an ADD, a BL to a countdown loop that returns with BX LR, and a BX r2).
#include "arm_asm.h"
#include "module_variants.h"
#include "engine.h"
#include "module_build.h"
#include "process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint32_t kBank = 0x02000000;
constexpr char kDigest[] = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
constexpr char kFixtureSource[] =
    "add r0, r0, r1\n bl 1f\n bx r2\n .word 0\n"
    "1: subs r0, r0, #1\n bne 1b\n bx lr\n";

class HostModule : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new stage_test::TempDir;
        path_ = stage_test::build_native_module(FIXTURE_MODULE_DIR, dir_->path());
    }
    static void TearDownTestSuite() {
        host::unload_modules();
        delete dir_;
    }
    void SetUp() override {
        host::unload_modules();
        host::reset();
        module_ = &host::load_module(path_);
        host::write_bytes(kBank, stage_test::assemble(kFixtureSource, false, kBank));
        g_cpu.r[2] = host::kReturnAddress;
    }

    static stage_test::TempDir *dir_;
    static std::string path_;
    const host::Module *module_ = nullptr;
};

stage_test::TempDir *HostModule::dir_ = nullptr;
std::string HostModule::path_;

TEST_F(HostModule, LoadsAndDescribesItsBank) {
    EXPECT_EQ(module_->base, kBank);
    EXPECT_EQ(module_->generation_id, "00112233445566778899aabbccddeeff00112233");
    EXPECT_EQ(host::check_bank_info(*module_, kDigest), std::vector<std::string>{});
    EXPECT_EQ(host::check_validation(*module_), "");
    EXPECT_EQ(host::find_entry(0x02000014, false)->validation->arm_addr, 0x02000010u);

    const auto problems = host::check_bank_info(*module_, std::string(40, '0'));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("cartridge digest"), std::string::npos);

    // Memory no longer holds the translated code: one line however many functions differ.
    host::write_u32(0x02000014, 0xE1A00000);
    EXPECT_EQ(host::check_validation(*module_),
              "code differs from memory in 1 of 2 functions, the first at 0x02000010");
    host::write_u32(0x02000004, 0xE1A00000);
    EXPECT_EQ(host::check_validation(*module_),
              "code differs from memory in 2 of 2 functions, the first at 0x02000000");
}

TEST_F(HostModule, RejectsAFileThatIsNoModule) {
    const std::string file = dir_->file("nds_live_arm9_02001000_00000000000000000000.stage.so");
    stage_test::write_file(file, "not a shared object");
    EXPECT_THROW(host::load_module(file), std::runtime_error);
    EXPECT_EQ(host::modules().size(), 1u);
}

// A module that loads but whose tables are broken, or a file cut short, is refused with
// one line before the engine follows a bad pointer, and its bank stays without code.
TEST_F(HostModule, DamagedModulesAreRefusedWithOneLine) {
    host::unload_modules();
    const auto damaged = stage_test::build_damaged_modules(FIXTURE_MODULE_DIR, dir_->file("damaged"), false);
    for (const stage_test::DamagedModule &m : damaged) {
        std::string message;
        try {
            host::load_module(m.path);
        } catch (const std::runtime_error &e) {
            message = e.what();
        }
        EXPECT_NE(message.find(m.message), std::string::npos) << m.damage << ": " << message;
        EXPECT_NE(message.find(m.path), std::string::npos) << m.damage << ": " << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << m.damage << ": " << message;
        EXPECT_EQ(host::modules().size(), 0u) << m.damage;
        EXPECT_EQ(host::find_entry(kBank, false), nullptr) << m.damage;
    }
    // The undamaged module still loads after them.
    EXPECT_EQ(host::load_module(path_).base, kBank);
}

// A path that names a pipe, a device or a folder is refused at once with one line, before
// anything reads it: opening a pipe to read it would wait for a writer for ever. Each load
// runs on a thread of its own, so that a load that waits fails the test instead of
// hanging it.
TEST_F(HostModule, APathThatIsNoRegularFileIsRefusedAtOnce) {
    host::unload_modules();
    const std::string fifo = dir_->file("fifo.stage.so"), folder = dir_->file("folder.stage.so");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directories(folder);
    for (const std::string &path : {fifo, std::string("/dev/null"), std::string("/dev/zero"), folder}) {
        std::promise<std::string> outcome;
        std::future<std::string> message = outcome.get_future();
        std::thread load([&path, &outcome] {
            try {
                host::load_module(path);
                outcome.set_value("loaded");
            } catch (const std::exception &e) {
                outcome.set_value(e.what());
            }
        });
        if (message.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
            ADD_FAILURE() << path << ": the load waits";
            // A writer that comes and goes lets a load waiting on the pipe go on.
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        load.join();
        EXPECT_EQ(message.get(), "cannot load " + path + ": " + path + " is not a regular file");
        EXPECT_EQ(host::modules().size(), 0u) << path;
    }
    // A regular module still loads after them.
    EXPECT_EQ(host::load_module(path_).base, kBank);
}

// Bytes this process has read through read() and its kin so far: mapping a file reads none.
unsigned long long bytes_read_by_process() {
    std::ifstream io("/proc/self/io");
    std::string key;
    unsigned long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    ADD_FAILURE() << "/proc/self/io has no rchar";
    return 0;
}

// A module file with a sparse tail of several GiB past what its headers describe loads
// as any other, and the check for a file cut short reads its headers, not the file.
TEST_F(HostModule, AModuleWithAHugeSparseTailLoadsWithoutReadingIt) {
    host::unload_modules();
    const std::filesystem::path file = dir_->file("sparse") + path_.substr(path_.find_last_of('/'));
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::copy_file(path_, file);
    std::filesystem::resize_file(file, std::filesystem::file_size(file) + (6ull << 30));
    const unsigned long long read_before = bytes_read_by_process();
    const host::Module &module = host::load_module(file.string());
    EXPECT_LT(bytes_read_by_process() - read_before, 1ull << 20) << "bytes read to load the module";
    EXPECT_EQ(module.base, kBank);
    g_cpu.r[0] = 3;
    g_cpu.r[1] = 1;
    EXPECT_EQ(host::run(kBank, false).stop, host::Stop::returned);
    host::unload_modules();
    std::filesystem::remove(file);
}

TEST_F(HostModule, RunRecordsTheExactCallSequence) {
    g_cpu.r[0] = 0;
    g_cpu.r[1] = 1;
    host::start_recording();
    const host::RunResult result = host::run(kBank, false);
    EXPECT_EQ(result.stop, host::Stop::returned);
    EXPECT_EQ(result.instructions, 6u);
    EXPECT_EQ(g_cpu.r[0], 0u);
    EXPECT_EQ(g_cpu.r[14], 0x02000008u);
    EXPECT_EQ(g_cpu.cpsr & (host::kCpsrZ | host::kCpsrC), host::kCpsrZ | host::kCpsrC);
    EXPECT_EQ(g_runtime_cycles, 14u);
    EXPECT_EQ(host::recorded_lines(), (std::vector<std::string>{
        "runtime_should_yield() -> 0", "runtime_code_cycles(0x2000000) -> 0x1", "runtime_tick(0x1)",
        "runtime_unwinding() -> 0",
        "runtime_should_yield() -> 0", "runtime_code_cycles(0x2000004) -> 0x3",
        "runtime_call_push_return(0x2000008)", "arm9_refill_cycles(0x2000010) -> 0x3", "runtime_tick(0x3)",
        "runtime_unwinding() -> 0", "runtime_live_transfer(0x2000004, 0x2000010, 0x2)",
        "runtime_should_yield() -> 0", "runtime_code_cycles(0x2000010) -> 0x1", "arm_set_nzcv_sub(0x1, 0x1, 0)",
        "runtime_tick(0x1)", "runtime_unwinding() -> 0",
        "runtime_should_yield() -> 0", "runtime_code_cycles(0x2000014) -> 0x3", "arm_cond_passes(0x1) -> 0",
        "runtime_tick(0x3)", "runtime_unwinding() -> 0",
        "runtime_should_yield() -> 0", "runtime_code_cycles(0x2000018) -> 0x1",
        "arm9_refill_cycles(0x2000008) -> 0x3", "runtime_tick(0x3)", "runtime_unwinding() -> 0",
        "runtime_call_should_return(0x2000008) -> 0x1",
        "runtime_unwinding() -> 0", "runtime_tick(0)", "runtime_unwinding() -> 0",
        "runtime_should_yield() -> 0", "runtime_code_cycles(0x2000008) -> 0x1",
        "arm9_refill_cycles(0xffffff0) -> 0x3", "runtime_tick(0x3)", "runtime_unwinding() -> 0",
        "runtime_live_transfer(0x2000008, 0xffffff0, 0x3)", "runtime_dispatch_with_exchange(0xffffff0)"}));
    EXPECT_EQ(host::return_stack(), std::vector<uint32_t>{});
}

TEST_F(HostModule, LoopsUntilTheCountIsDone) {
    g_cpu.r[0] = 40;
    g_cpu.r[1] = 2;
    const host::RunResult result = host::run(kBank, false);
    EXPECT_EQ(result.stop, host::Stop::returned);
    EXPECT_EQ(result.instructions, 2 + 2 * 42 + 1 + 1u);
    EXPECT_EQ(g_cpu.r[0], 0u);
}

TEST_F(HostModule, AYieldInsideANestedCallUnwindsAndResumes) {
    g_cpu.r[0] = 1;
    g_cpu.r[1] = 1;
    host::script_should_yield(host::answer_on_call(4, 0x42));  // at 0x02000014, inside the callee
    host::RunResult result = host::run(kBank, false);
    EXPECT_EQ(result.stop, host::Stop::yielded);
    EXPECT_EQ(result.status, 0x42);
    EXPECT_EQ(result.address, 0x02000014u);
    EXPECT_EQ(g_cpu.r[15], 0x02000014u);
    EXPECT_EQ(g_insn_count, 3u);
    EXPECT_EQ(host::return_stack(), (std::vector<uint32_t>{host::kReturnAddress, 0x02000008}));

    host::RunOptions resume;
    resume.push_return_address = false;
    result = host::run(g_cpu.r[15], false, resume);
    EXPECT_EQ(result.stop, host::Stop::returned);
    EXPECT_EQ(g_insn_count, 8u);  // the yielded slot runs from its beginning
    EXPECT_EQ(g_cpu.r[0], 0u);
}

TEST_F(HostModule, StopsOnBadEntriesMissingCodeAndTheInstructionLimit) {
    const live_dispatch_entry *entry = host::find_entry(0x02000010, false);
    g_cpu.r[15] = 0x02000012;
    EXPECT_EQ(entry->fn(), host::kStatusStop);
    EXPECT_EQ(host::stop_reason(), host::Stop::bad_entry);
    EXPECT_EQ(g_insn_count, 0u);

    host::reset();
    g_cpu.r[0] = 1;
    g_cpu.r[2] = 0x02000100;  // BX r2 into code that no module holds
    host::RunResult result = host::run(kBank, false);
    EXPECT_EQ(result.stop, host::Stop::no_code);
    EXPECT_EQ(result.address, 0x02000100u);

    host::reset();
    g_cpu.r[0] = 0;  // counts down from 0xFFFFFFFF
    host::RunOptions options;
    options.max_instructions = 100;
    result = host::run(kBank, false, options);
    EXPECT_EQ(result.stop, host::Stop::limit);
    EXPECT_EQ(result.instructions, 100u);
    EXPECT_EQ(runtime_unwinding(), 0);  // the run has ended its unwind
}

// The module as a Windows DLL: exports, ordinals, internal name and imports.
TEST_F(HostModule, DllExportsTwoFunctionsAndImportsOnlyTheEngineByName) {
    const std::string out = dir_->file("dll");
    const std::string dll =
        stage_test::run_checked({STAGE_MODULE_SCRIPT, FIXTURE_MODULE_DIR, out}).substr(out.size() + 1);
    ASSERT_EQ(dll.substr(0, 47), "nds_live_arm9_02000000_0123456789abcdef0123.sta");
    const std::string dump = stage_test::run_checked({"x86_64-w64-mingw32-objdump", "-p", out + "/" +
                                                      "nds_live_arm9_02000000_0123456789abcdef0123.stage.dll"});
    EXPECT_NE(dump.find("Name \t\t\t\t"), std::string::npos);
    EXPECT_NE(dump.find("nds_live_arm9_02000000_0123456789abcdef0123.stage.dll"), std::string::npos);
    EXPECT_NE(dump.find("Ordinal Base 1"), std::string::npos);
    EXPECT_NE(dump.find("[   0] +base[   1]"), std::string::npos);
    EXPECT_NE(dump.find("[   1] +base[   2]"), std::string::npos);
    EXPECT_EQ(dump.find("[   2] +base[   3]"), std::string::npos);
    EXPECT_NE(dump.find("\t[   0] nds_live_bank_info\n\t[   1] nds_live_generation_id\n"), std::string::npos);

    // Imports: DLL names, and for corehost.exe every imported name is one of the 49.
    std::set<std::string> dlls;
    std::set<std::string> engine_imports;
    std::istringstream lines(dump);
    std::string line, current;
    const std::regex dll_name("\\s*DLL Name: (\\S+)");
    const std::regex by_name("\\s*[0-9a-f]+\\s+\\d+\\s+(\\w+)");
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, m, dll_name)) {
            current = m[1];
            dlls.insert(current);
        } else if (current == "corehost.exe" && std::regex_match(line, m, by_name)) {
            engine_imports.insert(m[1]);
        } else if (line.find("<none>") != std::string::npos && current == "corehost.exe") {
            ADD_FAILURE() << "import by ordinal: " << line;
        }
    }
    EXPECT_EQ(dlls, (std::set<std::string>{"corehost.exe", "KERNEL32.dll", "msvcrt.dll"}));
    const std::string def = stage_test::read_file(std::string(FIXTURE_MODULE_DIR) + "/../../../host/corehost.def");
    for (const std::string &name : engine_imports)
        EXPECT_NE(def.find("    " + name + (name.rfind("g_", 0) == 0 ? " DATA" : "") + "\n"), std::string::npos)
            << name;
    EXPECT_EQ(engine_imports.count("runtime_should_yield"), 1u);
    EXPECT_EQ(engine_imports.count("g_cpu"), 1u);
    EXPECT_EQ(engine_imports.count("runtime_dispatch"), 0u);  // not called by this module: not imported
}

// Two modules of one bank, translated from two contents of it, loaded side by side: every
// run uses the module whose code memory holds, in either load order, and code that no
// module of the bank matches does not run.
TEST(HostModules, SeveralModulesOfOneBankEachServeTheirOwnCode) {
    constexpr uint32_t kBase = stage_test::TwoContents::kBase;
    stage_test::TempDir dir;
    const stage_test::TwoContents two = stage_test::build_two_contents(dir.path());
    const std::vector<uint8_t> &first = two.first, &second = two.second;
    const std::string modules[] = {two.first_module.module, two.second_module.module};
    std::vector<uint8_t> neither = second;
    neither[0] ^= 1;  // mov r0, #3 at the bank's start

    struct Case {
        const std::vector<uint8_t> *memory;
        uint32_t entry;
        host::Stop stop;
        uint32_t r0;
    } const cases[] = {
        {&first, kBase, host::Stop::returned, 1},
        {&second, kBase, host::Stop::returned, 7},
        {&second, kBase + 0x100, host::Stop::returned, 3},
        {&first, kBase + 0x100, host::Stop::no_code, 0},  // only the second module holds it, and memory differs
        {&neither, kBase, host::Stop::no_code, 0},
    };
    for (bool reversed : {false, true}) {
        host::unload_modules();
        host::load_module(modules[reversed ? 1 : 0]);
        host::load_module(modules[reversed ? 0 : 1]);
        ASSERT_EQ(host::modules().size(), 2u);
        for (const Case &c : cases) {
            host::reset();
            host::write_bytes(kBase, *c.memory);
            const host::RunResult result = host::run(c.entry, false);
            const std::string what = "memory " +
                                     std::to_string(c.memory == &first ? 1 : c.memory == &second ? 2 : 0) +
                                     ", entry " + std::to_string(c.entry - kBase) +
                                     (reversed ? ", second loaded first" : "");
            EXPECT_EQ(result.stop, c.stop) << what;
            EXPECT_EQ(result.address, c.stop == host::Stop::returned ? host::kReturnAddress : c.entry) << what;
            EXPECT_EQ(g_cpu.r[0], c.r0) << what;
        }
        host::reset();
        host::write_bytes(kBase, second);
        const host::Module &loaded_first = host::modules()[reversed ? 1 : 0];
        const host::Module &loaded_second = host::modules()[reversed ? 0 : 1];
        EXPECT_EQ(host::check_validation(loaded_first),
                  "code differs from memory in 1 of 1 functions, the first at 0x02100000");
        EXPECT_EQ(host::check_validation(loaded_second), "");
    }
    host::unload_modules();
}

}  // namespace
