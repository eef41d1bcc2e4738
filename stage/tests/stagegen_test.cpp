// The stagegen command: the three sources for good input; for bad input one error
// line naming the address and the reason, exit code 1 and no files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <cstring>
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;
#endif

#include "bank_words.hpp"
#include "cli.hpp"
#include "text.hpp"

namespace stage {
namespace {

namespace fs = std::filesystem;

const char kDigest[] = "0123456789abcdef0123456789abcdef01234567";

#ifdef _WIN32
// Win32 under Wine cannot make a symbolic link and shows a Unix one as the file it names;
// ln, which Wine starts as a Unix process, plants a real one.
void plant_unix_symlink(const fs::path& to, const fs::path& link) {
    using UnixName = char*(__cdecl*)(const wchar_t*);
    const auto unix_name = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
    ASSERT_NE(unix_name, nullptr) << "symbolic links are planted through Wine";
    std::wstring command = L"Z:\\bin\\ln -s";
    for (const fs::path* p : {&to, &link}) {
        char* name = unix_name(p->c_str());
        ASSERT_NE(name, nullptr) << *p;
        command += L" \"" + std::wstring(name, name + std::strlen(name)) + L"\"";
        HeapFree(GetProcessHeap(), 0, name);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    // A Unix program comes without a process to wait for: wait for the link instead.
    for (int i = 0; i < 1000 && !fs::exists(link); ++i) Sleep(10);
    ASSERT_TRUE(fs::exists(link)) << link;
}
#endif

struct LinkKind {
    const char* name;
    void (*plant)(const fs::path& to, const fs::path& link);
};
const LinkKind kLinkKinds[] = {
#ifdef _WIN32
    {"symbolic", plant_unix_symlink},
#else
    {"symbolic", [](const fs::path& to, const fs::path& link) { fs::create_symlink(to, link); }},
#endif
    {"hard", [](const fs::path& to, const fs::path& link) { fs::create_hard_link(to, link); }},
};

// A stagegen process of its own, its output in a file; wait() gives its exit code.
class StagegenProcess {
public:
    StagegenProcess(const std::vector<std::string>& args, const fs::path& log) {
#ifdef _WIN32
        std::wstring command = L"\"" + fs::path(STAGEGEN).wstring() + L"\"";
        for (const std::string& a : args) command += L" \"" + fs::path(a).wstring() + L"\"";
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        const HANDLE output = CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = startup.hStdError = output;
        PROCESS_INFORMATION process{};
        const bool started =
            output != INVALID_HANDLE_VALUE &&
            CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
        if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
        if (started) {
            CloseHandle(process.hThread);
            process_ = process.hProcess;
        }
#else
        std::vector<char*> argv = {const_cast<char*>(STAGEGEN)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, STAGEGEN, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
#endif
    }
    StagegenProcess(const StagegenProcess&) = delete;
    StagegenProcess& operator=(const StagegenProcess&) = delete;
    ~StagegenProcess() { wait(); }

    // The exit code, or -1 when the process could not be started.
    int wait() {
#ifdef _WIN32
        if (process_ == nullptr) return -1;
        DWORD code = 1;
        WaitForSingleObject(process_, INFINITE);
        GetExitCodeProcess(process_, &code);
        CloseHandle(process_);
        process_ = nullptr;
        return static_cast<int>(code);
#else
        if (pid_ < 0) return -1;
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#endif
    }

private:
#ifdef _WIN32
    HANDLE process_ = nullptr;
#else
    pid_t pid_ = -1;
#endif
};

class Stagegen : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / strf("stagegen_test_%d_%s", ::getpid(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        Bank bank = filler_bank();
        put_arm(bank, kBase + 0x100, {kArmAddR0, kArmBxLr});
        put_arm(bank, kBase + 0x200, {kArmAddR0, kArmMrs, kArmBxLr});
        put_thumb(bank, kBase + 0x300, {kThumbAddR0, kThumbBxLr});
        write_bank(bank.bytes);
    }
    void TearDown() override {
        remove_out();
        fs::remove_all(dir_);
    }

    void write_bank(const std::vector<std::uint8_t>& bytes) {
        std::ofstream(dir_ / "bank.bin", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    std::string out_dir() const { return (dir_ / "out").string(); }
    // Removes the output folder. Under Wine removing a Unix symbolic link removes the file
    // it names, while a rename onto it replaces the name alone: so a file of the test's own
    // takes over each name first.
    void remove_out() const {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(out_dir(), ec)) {
            if (entry.is_directory()) continue;
            std::ofstream(dir_ / "taker");
            fs::rename(dir_ / "taker", entry.path());
        }
        fs::remove_all(out_dir());
    }
    std::vector<std::string> bank_args(const std::string& digest = kDigest) const {
        return {"--base", "0x0216B000", "--bank", (dir_ / "bank.bin").string(), "--digest", digest};
    }
    std::vector<std::string> with_out(std::vector<std::string> args, const std::vector<std::string>& extra) const {
        args.insert(args.end(), {"--out", out_dir()});
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    int run(std::vector<std::string> extra, std::string digest = kDigest) { return run_with(bank_args(digest), extra); }
    int run_with(std::vector<std::string> args, const std::vector<std::string>& extra) {
        out_.str("");
        err_.str("");
        return run_stagegen(with_out(std::move(args), extra), out_, err_);
    }
    // Exit code 1, one line "stagegen: ..." holding message, and no file written.
    void expect_one_error(int code, const std::string& message) {
        const std::string err = err_.str();
        EXPECT_EQ(code, 1) << message;
        EXPECT_EQ(err.rfind("stagegen: ", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.back(), '\n') << err;
        EXPECT_NE(err.find(message), std::string::npos) << err;
        EXPECT_EQ(files_written(), 0u) << message;
    }
    std::map<std::string, std::string> sources() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(out_dir())) {
            const std::string name = entry.path().filename().string();
            files[name] = entry.is_regular_file() ? read(name) : "<folder>";
        }
        return files;
    }
    std::size_t files_written() const {
        if (!fs::exists(out_dir())) return 0;
        return std::distance(fs::directory_iterator(out_dir()), fs::directory_iterator());
    }
    std::string read(const std::string& name) const { return read_file(fs::path(out_dir()) / name); }
    static std::string read_file(const fs::path& file) {
        std::ifstream f(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    // A file outside the output folder with a content of its own, and a link of the kind
    // to it at `link`.
    void plant_outside(const LinkKind& kind, const fs::path& link, std::map<fs::path, std::string>& outside) {
        const fs::path file = dir_ / (std::string(kind.name) + "_precious_" + link.filename().string());
        const std::string content = "precious " + file.filename().string();
        std::ofstream(file, std::ios::binary) << content;
        outside[file] = content;
        kind.plant(file, link);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(fs::equivalent(file, link)) << kind.name << " " << link;
    }
    // The files outside hold what they held, and the output folder holds exactly the
    // expected sources as files of their own.
    void expect_outside_kept(const LinkKind& kind, const std::map<fs::path, std::string>& outside,
                             const std::map<std::string, std::string>& expected) const {
        for (const auto& [file, content] : outside)
            EXPECT_EQ(read_file(file), content) << kind.name << " link written or deleted through: " << file;
        EXPECT_EQ(sources(), expected) << kind.name;  // nothing left at the other names
        for (const auto& [name, text] : expected) {
            const fs::path source = fs::path(out_dir()) / name;
            EXPECT_FALSE(fs::is_symlink(source)) << kind.name << " " << name;
            for (const auto& [file, content] : outside) {
                if (fs::exists(file)) {
                    EXPECT_FALSE(fs::equivalent(source, file)) << kind.name << " " << name << " is " << file;
                }
            }
        }
    }

    fs::path dir_;
    std::ostringstream out_, err_;
};

TEST_F(Stagegen, WritesTheThreeSourcesAndNamesTheModule) {
    ASSERT_EQ(run({"--range", "arm:0x0216B100:8", "--range", "thumb:0x0216B300:4"}), 0) << err_.str();
    EXPECT_TRUE(err_.str().empty());
    EXPECT_EQ(files_written(), 3u);
    const std::string bank_source = read("nds_live_arm9_0216b000.c");
    EXPECT_NE(bank_source.find("nds_live_arm9_0216b000_afunc_0216B100(void)"), std::string::npos);
    EXPECT_NE(bank_source.find("nds_live_arm9_0216b000_tfunc_0216B300(void)"), std::string::npos);
    EXPECT_FALSE(read("nds_live_arm9_0216b000_dispatch.c").empty());
    const std::string live = read("nds_live_arm9_0216b000_live.c");
    const std::string out = out_.str();
    const auto pos = out.find("module nds_live_arm9_0216b000_");
    ASSERT_NE(pos, std::string::npos) << out;
    const std::string hash = out.substr(pos + 30, 20);
    EXPECT_EQ(out.substr(pos + 50), ".stage.dll\n");
    EXPECT_NE(live.find("\"" + hash + "\""), std::string::npos);
}

TEST_F(Stagegen, EqualInputGivesTheSameModuleAndOtherContentAnotherHash) {
    ASSERT_EQ(run({"--range", "arm:0x0216B100:8"}), 0);
    const std::string first = out_.str(), first_live = read("nds_live_arm9_0216b000_live.c");
    ASSERT_EQ(run({"--range", "arm:0x0216B100:8"}), 0);
    EXPECT_EQ(out_.str(), first);
    EXPECT_EQ(read("nds_live_arm9_0216b000_live.c"), first_live);
    ASSERT_EQ(run({"--range", "arm:0x0216B100:8"}, "1123456789abcdef0123456789abcdef01234567"), 0);
    EXPECT_NE(out_.str(), first);  // another cartridge digest
    ASSERT_EQ(run({"--range", "thumb:0x0216B300:4"}), 0);
    EXPECT_NE(out_.str().substr(out_.str().find("module")), first.substr(first.find("module")));
}

TEST_F(Stagegen, ChoosesRangesFromEntryPointsAndReportsWhatItLeftOut) {
    ASSERT_EQ(run({"--entry", "arm:0x0216B100", "--entry", "arm:0x0216B200"}), 0) << err_.str();
    EXPECT_NE(out_.str().find("function arm 0216B100 8"), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("left out: ARM code at 0216B200: 0216B204: .word 0xE10F0000: status register"), std::string::npos) << out_.str();
    EXPECT_EQ(files_written(), 3u);
}

struct BadInput {
    std::vector<std::string> args;
    const char* digest;
    const char* message;  // a part of the one error line
};

TEST_F(Stagegen, BadInputGivesOneErrorAndNoFiles) {
    const BadInput cases[] = {
        {{"--range", "arm:0x0216B100:8", "--range", "arm:0x0216B104:8"}, kDigest, "0216B104: the range overlaps the range at 0216B100"},
        {{"--range", "arm:0x0216A100:8"}, kDigest, "0216A100: lies outside the bank"},
        {{"--range", "arm:0x0216B102:8"}, kDigest, "0216B102: ARM code must be aligned to 4"},
        {{"--range", "arm:0x0216B100:4"}, kDigest, "0216B100: the range at 0216B100 ends on add r0, r0, #0x1"},
        {{"--range", "arm:0x0216B200:12"}, kDigest, "0216B204: .word 0xE10F0000: status register"},
        {{"--range", "arm:0x0216B100:8"}, "0123456789ABCDEF0123456789abcdef01234567", "not 40 lowercase hexadecimal digits"},
        {{"--range", "arm:0x0216B100:8"}, "0123456789abcdef0123456789abcdef0123456", "not 40 lowercase hexadecimal digits"},
        {{"--range", "arm:0x0216B100:8", "--entry", "arm:0x0216B100"}, kDigest, "either --range or --entry"},
        {{"--range", "mips:0x0216B100:8"}, kDigest, "neither arm nor thumb"},
        {{"--range", "arm:0x0216B100"}, kDigest, "ISET:START:LENGTH"},
        {{"--range", "arm:0x0216B1zz:8"}, kDigest, "not a 32-bit number"},
        {{"--frobnicate", "1"}, kDigest, "unknown option --frobnicate"},
    };
    for (const BadInput& c : cases) expect_one_error(run(c.args, c.digest), c.message);
}

// Decimal or 0x hexadecimal, nothing else: a leading zero is decimal, never octal.
TEST_F(Stagegen, NumbersAreDecimalOrHexadecimalOnly) {
    struct Good {
        std::vector<std::string> args;
        const char* function;  // the "function" line it gives
    } const good[] = {
        {{"--range", "arm:0x0216B100:08"}, "function arm 0216B100 8"},
        {{"--range", "arm:0x0216b100:0008"}, "function arm 0216B100 8"},
        {{"--range", "arm:35041536:8"}, "function arm 0216B100 8"},
        {{"--entry", "arm:035041536"}, "function arm 0216B100 8"},
        {{"--entry", "thumb:035042048"}, "function thumb 0216B300 4"},
    };
    for (const Good& c : good) {
        EXPECT_EQ(run(c.args), 0) << c.function << ": " << err_.str();
        EXPECT_NE(out_.str().find(c.function), std::string::npos) << out_.str();
    }
    EXPECT_EQ(run_with({"--base", "035041280", "--bank", (dir_ / "bank.bin").string(), "--digest", kDigest},
                       {"--range", "arm:0x0216B100:8"}), 0) << err_.str();
    fs::remove_all(out_dir());

    const char* const bad[] = {"010", "0x", "0X8", "x8", "+8", "-8", "8 ", " 8", "0x 8", "0x021 6B100", "8\t",
                               "1e3", "4294967296", "0x100000000", "0x0216B100u", ""};
    for (const char* number : bad) {
        const std::string length = strf("arm:0x0216B100:%s", number);
        int code = run({"--range", length});
        if (std::string(number) == "010") {  // octal 8 would be a good length; decimal 10 is not
            expect_one_error(code, "0216B100:");
            continue;
        }
        expect_one_error(code, "range length");
        expect_one_error(run({"--entry", strf("arm:%s", number)}), "entry point");
    }
}

// Whatever the arguments hold, the error stays on one line.
TEST_F(Stagegen, ControlCharactersInTheInputAreEscapedInTheErrorLine) {
    expect_one_error(run({"--range", "arm:0x0216B100\n\r:8"}), "range start \"0x0216B100\\x0A\\x0D\"");
    expect_one_error(run({"--range", "mips\n:0x0216B100:8"}), "instruction set \"mips\\x0A\"");
    expect_one_error(run({"--range", "arm:0x0216B100:8"}, std::string(39, 'a') + "\x1b"), "a\\x1B\" is not 40");
    expect_one_error(run_with({"--base", "0x0216B000", "--bank", (dir_ / "no\nsuch\x7f").string(), "--digest", kDigest},
                              {"--range", "arm:0x0216B100:8"}),
                     "no\\x0Asuch\\x7F is not a regular file");
    expect_one_error(run({"--fr\x01ob", "1"}), "unknown option --fr\\x01ob");
}

// The bank file's kind and size are checked before a byte is read: a device, a pipe or
// a folder is refused at once.
TEST_F(Stagegen, TheBankMustBeARegularFileOf4096Bytes) {
    const fs::path folder = dir_ / "folder";
    fs::create_directories(folder);
    std::ofstream(dir_ / "long.bin", std::ios::binary) << std::string(4097, '\xDE');
    std::ofstream(dir_ / "empty.bin", std::ios::binary);
    struct Case {
        std::string file;
        const char* message;
    } cases[] = {
        {folder.string(), "is not a regular file"},
        {(dir_ / "missing.bin").string(), "is not a regular file"},
        {(dir_ / "long.bin").string(), "holds 4097 bytes, not 4096"},
        {(dir_ / "empty.bin").string(), "holds 0 bytes, not 4096"},
#ifndef _WIN32
        {"/dev/zero", "/dev/zero is not a regular file"},
        {(dir_ / "fifo").string(), "fifo is not a regular file"},
#endif
    };
#ifndef _WIN32
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
#endif
    for (const Case& c : cases) {
        const int code = run_with({"--base", "0x0216B000", "--bank", c.file, "--digest", kDigest},
                                  {"--range", "arm:0x0216B100:8"});
        expect_one_error(code, std::string("0216B000: the bank file ") + c.file);
        EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
    }
}

// A run that cannot write all three sources leaves the previous run's three as they were.
TEST_F(Stagegen, AFailedWriteKeepsTheOldSources) {
    ASSERT_EQ(run({"--range", "arm:0x0216B100:8"}), 0) << err_.str();
    const std::map<std::string, std::string> old = sources();
    ASSERT_EQ(old.size(), 3u);
    const fs::path out = out_dir();
    struct Case {
        const char* blocked;  // made a folder that holds a file
        const char* message;
    } const cases[] = {
        {"nds_live_arm9_0216b000_dispatch.c", "nds_live_arm9_0216b000_dispatch.c: it is not a file"},
        {"nds_live_arm9_0216b000_live.c.new", "nds_live_arm9_0216b000_live.c.new: cannot create"},
        {"nds_live_arm9_0216b000_dispatch.c.old", "nds_live_arm9_0216b000_dispatch.c:"},
        {"nds_live_arm9_0216b000_live.c.old", "nds_live_arm9_0216b000_live.c:"},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> expected = old;
        if (expected.count(c.blocked)) fs::remove(out / c.blocked);
        expected[c.blocked] = "<folder>";
        fs::create_directories(out / c.blocked);
        std::ofstream(out / c.blocked / "inside") << "x";
        const int code = run({"--range", "thumb:0x0216B300:4"});  // other content
        const std::string err = err_.str();
        EXPECT_EQ(code, 1) << c.blocked;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(sources(), expected) << c.blocked;
        fs::remove_all(out / c.blocked);
        for (const auto& [name, text] : old)
            if (!fs::exists(out / name)) std::ofstream(out / name, std::ios::binary) << text;
    }
    // Nothing blocks: all three are replaced, and nothing else is left behind.
    ASSERT_EQ(run({"--range", "thumb:0x0216B300:4"}), 0) << err_.str();
    const std::map<std::string, std::string> now = sources();
    ASSERT_EQ(now.size(), 3u);
    for (const auto& [name, text] : now) EXPECT_NE(text, old.at(name)) << name;
}

// Links that an earlier run or anyone else left at the scratch and set-aside names are
// removed, never written or deleted through: the files they point at outside the output
// folder stay as they were, and the three sources are written as files of their own.
TEST_F(Stagegen, LinksAtScratchAndSetAsideNamesAreNeverWrittenThrough) {
    const std::vector<std::string> other = {"--range", "thumb:0x0216B300:4"};
    ASSERT_EQ(run(other), 0) << err_.str();
    const std::map<std::string, std::string> expected = sources();
    ASSERT_EQ(expected.size(), 3u);
    const fs::path out = out_dir();
    for (const LinkKind& kind : kLinkKinds) {
        remove_out();
        ASSERT_EQ(run({"--range", "arm:0x0216B100:8"}), 0) << err_.str();  // old sources, each set aside
        std::map<fs::path, std::string> outside;
        for (const auto& [name, text] : expected) {
            for (const char* suffix : {".new", ".old"}) {
                plant_outside(kind, out / (name + suffix), outside);
                if (HasFatalFailure()) return;
            }
        }
        ASSERT_EQ(run(other), 0) << kind.name << ": " << err_.str();
        expect_outside_kept(kind, outside, expected);
    }
}

// A link at an output name, to a file outside the output folder, is replaced by the new
// source, never written, moved or deleted through: the file it points at stays as it
// was, also when the run fails after the first sources are in place and puts the old
// ones back.
TEST_F(Stagegen, LinksAtTheOutputNamesAreReplacedNeverFollowed) {
    const std::vector<std::string> other = {"--range", "thumb:0x0216B300:4"};
    ASSERT_EQ(run(other), 0) << err_.str();
    const std::map<std::string, std::string> expected = sources();
    ASSERT_EQ(expected.size(), 3u);
    const fs::path out = out_dir();
    const std::string blocked = "nds_live_arm9_0216b000_live.c.old";  // the last source cannot be set aside
    for (const LinkKind& kind : kLinkKinds) {
        for (bool fails : {true, false}) {
            remove_out();
            fs::create_directories(out);
            std::map<fs::path, std::string> outside;
            std::map<std::string, std::string> now;
            for (const auto& [name, text] : expected) {
                plant_outside(kind, out / name, outside);
                if (HasFatalFailure()) return;
                now[name] = outside.rbegin()->second;
            }
            if (!fails) {
                ASSERT_EQ(run(other), 0) << kind.name << ": " << err_.str();
                expect_outside_kept(kind, outside, expected);
                continue;
            }
            fs::create_directories(out / blocked / "inside");
            now[blocked] = "<folder>";
            EXPECT_EQ(run(other), 1) << kind.name;
            EXPECT_NE(err_.str().find("nds_live_arm9_0216b000_live.c:"), std::string::npos) << err_.str();
            for (const auto& [file, content] : outside)
                EXPECT_EQ(read_file(file), content) << kind.name << " " << file;
            EXPECT_EQ(sources(), now) << kind.name << ": the old sources are back";
        }
    }
}

// Two runs at once into one folder that holds a good output, with the same input or with
// different inputs: each round ends with both runs done and the three sources of one of
// them, complete and matching, and nothing left at the scratch names.
TEST_F(Stagegen, TwoRunsAtOnceLeaveTheSourcesOfOneRun) {
#ifdef _WIN32
    const int rounds = 8;  // a process start under Wine takes long
#else
    const int rounds = 200;
#endif
    const std::vector<std::string> first = {"--range", "arm:0x0216B100:8"}, second = {"--range", "thumb:0x0216B300:4"};
    ASSERT_EQ(run(second), 0) << err_.str();
    const std::map<std::string, std::string> second_sources = sources();
    ASSERT_EQ(run(first), 0) << err_.str();
    const std::map<std::string, std::string> first_sources = sources();
    ASSERT_EQ(first_sources.size(), 3u);
    for (bool same : {true, false}) {
        for (int round = 0; round < rounds; ++round) {
            const std::string what = strf("%s inputs, round %d", same ? "same" : "different", round);
            StagegenProcess a(with_out(bank_args(), first), dir_ / "a.txt");
            StagegenProcess b(with_out(bank_args(), same ? first : second), dir_ / "b.txt");
            ASSERT_EQ(a.wait(), 0) << what << ": " << read_file(dir_ / "a.txt");
            ASSERT_EQ(b.wait(), 0) << what << ": " << read_file(dir_ / "b.txt");
            const std::map<std::string, std::string> now = sources();
            std::string names;
            for (const auto& [name, text] : now) names += " " + name + strf(" (%zu bytes)", text.size());
            ASSERT_TRUE(now == first_sources || (!same && now == second_sources)) << what << ":" << names;
        }
    }
}

TEST_F(Stagegen, BankFileOfAnotherSizeOrBaseOffTheGridIsRefused) {
    write_bank(std::vector<std::uint8_t>(4095, 0xDE));
    EXPECT_EQ(run({"--range", "arm:0x0216B100:8"}), 1);
    EXPECT_NE(err_.str().find("0216B000: the bank file"), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find("holds 4095 bytes, not 4096"), std::string::npos) << err_.str();
    EXPECT_EQ(files_written(), 0u);

    std::vector<std::string> args = {"--base", "0x0216B800", "--bank", (dir_ / "bank.bin").string(), "--digest", kDigest,
                                     "--out", out_dir(), "--range", "arm:0x0216B900:8"};
    EXPECT_EQ(run_stagegen(args, out_, err_), 1);
    EXPECT_NE(err_.str().find("0216B800: the bank base is not a multiple of 0x1000"), std::string::npos) << err_.str();
}

} // namespace
} // namespace stage
