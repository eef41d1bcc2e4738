// The bus fast paths and arm9_cycle_combine of a generated bank source: called
// directly through a probe compiled together with that very source (misaligned and
// window-edge accesses cannot come from translated code, which aligns), and through
// translated loads and stores for the aligned cases.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "translated_bank.hpp"

namespace stage_test {
namespace {

// Runs the bus fast paths and arm9_cycle_combine of one generated bank source in two ways. Suite
// setup translates a one-function bank, then compiles that bank's C source together with kProbe
// into a shared object and opens it with dlopen, so each test can call probe_read, probe_write and
// probe_combine directly at any address and width. The tests compare the recorded engine calls,
// filtered by bus_calls to slow paths and notes, with expected call lines. A fast store is
// expected to show only the code-write note, and a slow access only one bus_*_slow line. The last
// test runs the translated function itself. SetUpTestSuite must run first, and every test starts
// from host::reset.
constexpr std::uint32_t kBase = 0x02150000;

// Appended after an #include of the bank's .c file, so bus_read_u8 and the other names resolve to
// that source's own inline fast paths. Any size other than 1 or 2 takes the 32-bit path. PROBE
// gives default visibility, so these three functions stay visible to dlsym under
// -fvisibility=hidden.
const char kProbe[] = R"(
#define PROBE __attribute__((visibility("default")))
PROBE uint32_t probe_read(uint32_t size, uint32_t addr)
{
    return size == 1 ? bus_read_u8(addr) : size == 2 ? bus_read_u16(addr) : bus_read_u32(addr);
}
PROBE void probe_write(uint32_t size, uint32_t addr, uint32_t value)
{
    if (size == 1) bus_write_u8(addr, (uint8_t)value);
    else if (size == 2) bus_write_u16(addr, (uint16_t)value);
    else bus_write_u32(addr, value);
}
PROBE uint32_t probe_combine(uint32_t code, uint32_t mem) { return arm9_cycle_combine(code, mem); }
)";

using ReadFn = std::uint32_t (*)(std::uint32_t, std::uint32_t);
using WriteFn = void (*)(std::uint32_t, std::uint32_t, std::uint32_t);
using CombineFn = std::uint32_t (*)(std::uint32_t, std::uint32_t);

// Everything the tests share is static and is built once per suite: the bank, the temporary
// directory, the dlopen handle and the three entry points.
class FastPaths : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The one ARM function does a word store, a word load and a byte store through r0, then
        // returns: four instructions, hence the 16-byte range. Only
        // TranslatedStoresAndLoadsGoThroughThem enters it.
        bank_ = new TranslatedBank(kBase, {{kBase, false, "str r1, [r0]\nldr r2, [r0]\nstrb r1, [r0]\nbx lr\n"}},
                                   {{stage::Iset::arm, kBase, 16}});
        // The probe includes the generated bank source itself.
        dir_ = new TempDir;
        const std::string probe = dir_->file("probe.c");
        // The include path is built from sources_dir() and bank_name, so the probe compiles
        // exactly the file the bank module was built from.
        write_file(probe, "#include \"" + bank_->sources_dir() + "/" + bank_->sources().bank_name + ".c\"\n" + kProbe);
        const std::string so = dir_->file("probe.so");
        // With -fvisibility=hidden the bank source's own definitions stay local to probe.so, so
        // only the three PROBE functions are exported. -O2 compiles the fast paths with
        // optimisation.
        run_checked({"cc", "-O2", "-fPIC", "-shared", "-fvisibility=hidden", "-o", so, probe});
        // RTLD_NOW resolves every undefined symbol of the probe at load time, including the engine
        // calls made by the bank source. If one cannot be resolved, dlopen returns null and the
        // assertion shows dlerror().
        handle_ = dlopen(so.c_str(), RTLD_NOW);
        ASSERT_NE(handle_, nullptr) << dlerror();
        read_ = reinterpret_cast<ReadFn>(dlsym(handle_, "probe_read"));
        write_ = reinterpret_cast<WriteFn>(dlsym(handle_, "probe_write"));
        combine_ = reinterpret_cast<CombineFn>(dlsym(handle_, "probe_combine"));
    }
    // Closes the probe before deleting dir_, which holds probe.so. unload_modules drops the bank
    // module that place() loaded.
    static void TearDownTestSuite() {
        dlclose(handle_);
        delete dir_;
        delete bank_;
        host::unload_modules();
    }
    // Tests change g_runtime_deep_trace, g_busf_dtcm_base, region pointers and page counters, so
    // each test starts from a reset host.
    void SetUp() override { host::reset(); }

    // The memory calls (slow paths and notes) that an access made.
    static std::vector<std::string> bus_calls() {
        std::vector<std::string> out;
        // Keeps only lines beginning with "bus_" or "runtime_note". Other recorded engine calls
        // drop out, so an expectation lists nothing but slow paths and notes.
        for (const std::string& line : host::recorded_lines())
            if (line.rfind("bus_", 0) == 0 || line.rfind("runtime_note", 0) == 0) out.push_back(line);
        return out;
    }
    std::vector<std::string> write(std::uint32_t size, std::uint32_t addr, std::uint32_t value) {
        // Recording starts just before the probe call, so the result holds only this one access's
        // calls.
        host::start_recording();
        write_(size, addr, value);
        return bus_calls();
    }
    std::vector<std::string> read(std::uint32_t size, std::uint32_t addr, std::uint32_t* value = nullptr) {
        host::start_recording();
        // The loaded value goes to *value only when a pointer is given. Most tests look only at
        // the call list.
        const std::uint32_t v = read_(size, addr);
        if (value) *value = v;
        return bus_calls();
    }
    static std::vector<std::string> slow_write(std::uint32_t size, std::uint32_t addr, std::uint32_t value) {
        // The expected line for a store sent to the slow path: one call with address and value.
        // The size choice mirrors probe_write, so 4 and any other value pick the u32 variant.
        return {call_line(size == 1 ? "bus_write_u8_slow" : size == 2 ? "bus_write_u16_slow" : "bus_write_u32_slow", {addr, value})};
    }
    // A store that stays on the fast path leaves exactly this note, with no arguments and a
    // recorded result of 0.
    static std::vector<std::string> fast_write() { return {call_line("runtime_note_code_write", {}, 0)}; }

    static TranslatedBank* bank_;
    static TempDir* dir_;
    static void* handle_;
    static ReadFn read_;
    static WriteFn write_;
    static CombineFn combine_;
};

// Null until SetUpTestSuite fills them in.
TranslatedBank* FastPaths::bank_ = nullptr;
TempDir* FastPaths::dir_ = nullptr;
void* FastPaths::handle_ = nullptr;
ReadFn FastPaths::read_ = nullptr;
WriteFn FastPaths::write_ = nullptr;
CombineFn FastPaths::combine_ = nullptr;

TEST_F(FastPaths, DeepTraceSendsEveryAccessToTheSlowPath) {
    // With deep trace set, even a main-RAM word that the fast path could reach goes to the slow
    // path, in both directions.
    g_runtime_deep_trace = 1;
    EXPECT_EQ(write(4, 0x02000100, 0x11223344), slow_write(4, 0x02000100, 0x11223344));
    std::uint32_t v = 0;
    // The slow read returns the word the slow write just stored, so the slow store reached memory.
    EXPECT_EQ(read(4, 0x02000100, &v), std::vector<std::string>{call_line("bus_read_u32_slow", {0x02000100}, 0x11223344)});
    EXPECT_EQ(v, 0x11223344u);
    EXPECT_EQ(read(1, 0x01000000), std::vector<std::string>{call_line("bus_read_u8_slow", {0x01000000}, 0)});
}

// Judging by these cases, the window spans 0x021A0000 to 0x021DFFFF, and any byte inside it sends
// the store to the slow path. For example, a word at 0x0219FFFD covers 0x0219FFFD..0x021A0000,
// with its last byte inside, so it is slow. A halfword at 0x021DFFFF covers
// 0x021DFFFF..0x021E0000, with its first byte inside, so it is slow too.
TEST_F(FastPaths, TheAlwaysSlowWindowCatchesStoresWithAnyByteInside) {
    EXPECT_EQ(write(4, 0x0219FFFD, 1), slow_write(4, 0x0219FFFD, 1));
    EXPECT_EQ(write(4, 0x0219FFFC, 1), fast_write());
    EXPECT_EQ(write(2, 0x0219FFFF, 1), slow_write(2, 0x0219FFFF, 1));
    EXPECT_EQ(write(2, 0x0219FFFE, 1), fast_write());
    EXPECT_EQ(write(1, 0x021A0000, 1), slow_write(1, 0x021A0000, 1));
    EXPECT_EQ(write(1, 0x021DFFFF, 1), slow_write(1, 0x021DFFFF, 1));
    EXPECT_EQ(write(2, 0x021DFFFF, 1), slow_write(2, 0x021DFFFF, 1));
    EXPECT_EQ(write(1, 0x021E0000, 1), fast_write());
    // Loads are never sent to the slow path by the window.
    EXPECT_EQ(read(4, 0x021A0000), std::vector<std::string>{});
}

TEST_F(FastPaths, TheLiveWriteWatchWindowShowsOldAndNewValuesFirst) {
    // Main RAM answers the window's addresses once data TCM lies elsewhere.
    g_busf_dtcm_base = 0x0B000000;
    // Writes go straight into the engine's main-RAM buffer, at index 0x3E003F for address
    // 0x027E003F.
    bus_fast_region& main = host::region(host::kMain);
    main.data[0x3E003F] = 0xAB;
    // The live-write note comes before the code-write note and carries address, size, old byte
    // 0xAB and new byte 0xCD. The stored byte is only visible in memory afterwards.
    EXPECT_EQ(write(1, 0x027E003F, 0xCD),
              (std::vector<std::string>{call_line("runtime_note_live_write", {0x027E003F, 1, 0xAB, 0xCD}),
                                        call_line("runtime_note_code_write", {}, 0)}));
    EXPECT_EQ(main.data[0x3E003F], 0xCD);
    // A word at 0x027DFFFC ends at 0x027DFFFF, wholly below the window, so it is not noted. A word
    // at 0x027DFFFD reaches 0x027E0000 and is noted with its unaligned address and an old value of
    // 0.
    EXPECT_EQ(write(4, 0x027DFFFC, 5), fast_write());
    EXPECT_EQ(write(4, 0x027DFFFD, 0x01020304).front(), call_line("runtime_note_live_write", {0x027DFFFD, 4, 0, 0x01020304}));
    // 0x027E0040 lies just past the watched bytes.
    EXPECT_EQ(write(1, 0x027E0040, 1), fast_write());
    // The same main-RAM offset through another address is not watched.
    EXPECT_EQ(write(1, 0x023E003F, 1), fast_write());
}

TEST_F(FastPaths, TheStoreUsesTheDataPointerThatTheEngineSwapsDuringTheNote) {
    // After reset, data TCM answers 0x027E0000, so 0x027E0010 is DTCM offset 0x10.
    bus_fast_region& dtcm = host::region(host::kDtcm);
    // mask + 1 bytes, so every masked offset fits in the replacement buffer.
    std::vector<std::uint8_t> moved(dtcm.mask + 1, 0);
    std::uint8_t* original = dtcm.data;
    original[0x10] = 0x77;
    // The observer moves dtcm.data to the vector while the note is in progress. The store must
    // read the data pointer again after the note to land in the vector.
    host::set_call_observer([&](const host::Call& call) {
        if (call.fn == host::Fn::runtime_note_live_write) dtcm.data = moved.data();
    });
    EXPECT_EQ(write(2, 0x027E0010, 0xBEEF).front(), call_line("runtime_note_live_write", {0x027E0010, 2, 0x77, 0xBEEF}));
    host::set_call_observer(nullptr);
    // The halfword is stored little-endian: 0xEF at offset 0x10 and 0xBE at 0x11. The old buffer
    // keeps 0x77.
    EXPECT_EQ(moved[0x10], 0xEF);
    EXPECT_EQ(moved[0x11], 0xBE);
    EXPECT_EQ(original[0x10], 0x77);
    // Restores the original buffer, so nothing keeps pointing into the vector after it goes out of
    // scope.
    dtcm.data = original;
}

TEST_F(FastPaths, SixteenAndThirtyTwoBitAccessesStayInsideTheMask) {
    bus_fast_region& main = host::region(host::kMain);
    // last is the highest address main RAM reaches through its mask.
    const std::uint32_t last = 0x02000000 + main.mask;
    // A halfword at last would need last + 1, and a word at last - 2 would need last + 1 as well.
    // Neither fits the mask, so both go to the slow path, while a byte at last and a word at last
    // - 3 stay fast.
    EXPECT_EQ(read(2, last), std::vector<std::string>{call_line("bus_read_u16_slow", {last}, 0)});
    EXPECT_EQ(read(4, last - 2), std::vector<std::string>{call_line("bus_read_u32_slow", {last - 2}, 0)});
    EXPECT_EQ(read(1, last), std::vector<std::string>{});
    EXPECT_EQ(read(4, last - 3), std::vector<std::string>{});
    EXPECT_EQ(write(2, last, 1), slow_write(2, last, 1));
}

TEST_F(FastPaths, InstructionTcmComesBeforeDataTcmAndDataTcmBeforeTheFixedRanges) {
    // With data TCM moved onto instruction TCM, 0x01000010 is in both, and the read returns ITCM's
    // 0x11.
    g_busf_dtcm_base = 0x01000000;  // overlaps instruction TCM below its limit
    host::region(host::kItcm).data[0x10] = 0x11;
    host::region(host::kDtcm).data[0x10] = 0x22;
    std::uint32_t v = 0;
    read(1, 0x01000010, &v);
    EXPECT_EQ(v, 0x11u);

    // Reset puts data TCM back at 0x027E0000 for the second half.
    host::reset();
    host::region(host::kDtcm).data[0x20] = 0x33;
    host::region(host::kMain).data[0x3E0020] = 0x44;
    read(1, 0x027E0020, &v);
    EXPECT_EQ(v, 0x33u);  // data TCM at 0x027E0000 shadows main RAM
    host::region(host::kWramHi).data[0x5] = 0x55;
    read(1, 0x03800005, &v);
    EXPECT_EQ(v, 0x55u);
    host::region(host::kWramLo).data[0x5] = 0x66;
    read(1, 0x037F8005, &v);  // the low WRAM half reaches up to 0x037FFFFF through its mask
    EXPECT_EQ(v, 0x66u);
}

// With 0x1000-byte pages, offsets 0x1FFF and 0x2000 fall in pages 1 and 2. The halfword bumps both
// counters, and page 1 wraps from 0xFFFFFFFF to 1. Only the two written bytes get write marks, and
// the value is stored little-endian.
TEST_F(FastPaths, StoresMarkBytesAndBumpEveryPageTheyTouch) {
    bus_fast_region& main = host::region(host::kMain);
    main.page_counters[1] = 0xFFFFFFFF;
    main.page_counters[2] = 7;
    EXPECT_EQ(write(2, 0x02001FFF, 0xAABB), fast_write());  // crosses pages 1 and 2
    EXPECT_EQ(main.page_counters[1], 1u);                   // 0xFFFFFFFF + 1 is never left at 0
    EXPECT_EQ(main.page_counters[2], 8u);
    EXPECT_EQ(main.data[0x1FFF], 0xBB);
    EXPECT_EQ(main.data[0x2000], 0xAA);
    EXPECT_EQ(main.write_marks[0x1FFE], 0);
    EXPECT_EQ(main.write_marks[0x1FFF], 1);
    EXPECT_EQ(main.write_marks[0x2000], 1);
    EXPECT_EQ(main.write_marks[0x2001], 0);
}

TEST_F(FastPaths, ANullRegionSendsEveryAccessToTheSlowPath) {
    // A region with null data sends every access to the slow path, as does 0x04000000, which no
    // region covers.
    host::region(host::kWramLo).data = nullptr;
    EXPECT_EQ(read(4, 0x03000000), std::vector<std::string>{call_line("bus_read_u32_slow", {0x03000000}, 0)});
    EXPECT_EQ(write(1, 0x03000001, 9), slow_write(1, 0x03000001, 9));
    EXPECT_EQ(read(1, 0x04000000), std::vector<std::string>{call_line("bus_read_u8_slow", {0x04000000}, 0)});  // no region
}

// For example, (10, 10) gives a sum of 20 and an excess of 14, the largest value. (3, 3) gives a
// sum of 6 and an excess of 0, so the result is 3. In the last case the wrapped sum is 1, below 6,
// so the code value wins.
TEST_F(FastPaths, CycleCombineTakesTheLargestOfCodeMemAndTheirExcessOverSix) {
    EXPECT_EQ(combine_(1, 1), 1u);
    EXPECT_EQ(combine_(2, 5), 5u);
    EXPECT_EQ(combine_(10, 10), 14u);
    EXPECT_EQ(combine_(3, 3), 3u);
    EXPECT_EQ(combine_(4, 3), 4u);
    EXPECT_EQ(combine_(0xFFFFFFFF, 2), 0xFFFFFFFFu);  // the sum wraps to 1
}

TEST_F(FastPaths, TranslatedStoresAndLoadsGoThroughThem) {
    // place() loads the module, so kBase enters the translated function.
    bank_->place();
    g_cpu.r[0] = 0x027E003C;  // data TCM, inside the live-write watch window
    g_cpu.r[1] = 0x12345678;
    g_cpu.r[14] = 0x02000000;
    host::start_recording();
    host::enter(kBase, false);
    // The word store is noted with old 0 and new 0x12345678, and the load adds no memory call. The
    // byte store is then noted with old 0x78, the low byte of the word just stored, and new 0x78,
    // the low byte of r1.
    EXPECT_EQ(bus_calls(), (std::vector<std::string>{call_line("runtime_note_live_write", {0x027E003C, 4, 0, 0x12345678}),
                                                     call_line("runtime_note_code_write", {}, 0),
                                                     call_line("runtime_note_live_write", {0x027E003C, 1, 0x78, 0x78}),
                                                     call_line("runtime_note_code_write", {}, 0)}));
    EXPECT_EQ(g_cpu.r[2], 0x12345678u);
    // The byte store rewrote the same value, so the word read back is unchanged.
    EXPECT_EQ(host::read_u32(0x027E003C), 0x12345678u);
}

} // namespace
} // namespace stage_test
