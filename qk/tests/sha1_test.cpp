/*
 * Tests qk::Sha1, an incremental SHA-1 context that tracks a running byte count (length) and how
 * much of the current 64-byte block is buffered (fill). Two compression functions exist: one on
 * the CPU's SHA extensions and a portable one, and the global qk::detail::g_sha1_force_portable
 * selects between them. Standard vectors and padding-boundary lengths are checked on both paths,
 * and the two compressors are compared directly on random blocks. hash_file is checked for its
 * progress calls after each 65536-byte piece, for empty files, non-ASCII names, and for failing on
 * a missing file or a folder without touching the context.
 */
#include "qk/sha1.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Hashes the whole message in one update, giving the reference that the piecewise and file tests
// compare against.
std::string digest_of(const std::string& message) {
    qk::Sha1 s;
    s.update(message.data(), message.size());
    return s.hex_digest();
}

// Runs each test once on the SHA extensions (when the CPU has them) and once on the portable code.
class Sha1BothPaths : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // A false parameter means the SHA-extension path and is skipped on CPUs without it; true
        // forces the portable code, which runs everywhere. TearDown clears the global so later
        // tests start on the default path.
        if (!GetParam() && !qk::detail::cpu_has_sha_ni()) GTEST_SKIP() << "CPU has no SHA extensions";
        qk::detail::g_sha1_force_portable = GetParam();
    }
    void TearDown() override { qk::detail::g_sha1_force_portable = false; }
};

INSTANTIATE_TEST_SUITE_P(Paths, Sha1BothPaths, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Portable" : "ShaNi"; });

TEST_P(Sha1BothPaths, StandardVectors) {
    const std::pair<std::string, const char*> cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "a49b2446a02c645bf419f995b67091253a04a259"},
        // Padding boundaries: one padding block while the final fill is below 56, two from 56 on.
        // 63 and 64 also give words with leading zeros.
        {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
        {std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {std::string(65, 'a'), "11655326c708d70319be2610e8a57d9a5b959d3b"},
        {std::string(119, 'a'), "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56"},
        {std::string(120, 'a'), "f34c1488385346a55709ba056ddd08280dd4c6d6"},
    };
    for (const auto& [message, expected] : cases) EXPECT_EQ(digest_of(message), expected) << message.size() << " bytes";
}

// The million-'a' vector fed in uneven pieces, so every fill position meets every piece size.
TEST_P(Sha1BothPaths, MillionAInUnevenPieces) {
    const std::string piece(1000, 'a');
    // Zero and sizes just below, at and above 64 exercise empty updates, exact blocks and pieces
    // that cross block edges. One cycle feeds 1527 bytes, which is 55 more than a multiple of 64,
    // so each cycle starts at a different fill.
    const std::size_t sizes[] = {1, 63, 64, 65, 7, 128, 200, 0, 999};
    qk::Sha1 s;
    std::size_t fed = 0;
    for (std::size_t i = 0; fed < 1000000; ++i) {
        // The last piece is clipped so that exactly one million bytes go in.
        const std::size_t n = std::min(sizes[i % std::size(sizes)], 1000000 - fed);
        s.update(piece.data(), n);
        fed += n;
        ASSERT_EQ(s.length, fed);
        // fill must always equal length mod 64, so a block is compressed as soon as it is complete
        // rather than held back.
        ASSERT_EQ(s.fill, fed % 64);
    }
    EXPECT_EQ(s.hex_digest(), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

// Multi-block runs of random data through both compression functions directly.
TEST(Sha1Compress, ShaNiMatchesPortable) {
    if (!qk::detail::cpu_has_sha_ni()) GTEST_SKIP() << "CPU has no SHA extensions";
    // A fixed seed keeps the random blocks the same on every run; counts from 0 to 9 include the
    // case with nothing to compress.
    std::mt19937 rng(1234);
    std::vector<std::uint8_t> data(64 * 9);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    for (std::size_t blocks = 0; blocks <= 9; ++blocks) {
        std::uint32_t a[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
        std::uint32_t b[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
        qk::detail::sha1_compress_portable(a, data.data(), blocks);
        qk::detail::sha1_compress_shani(b, data.data(), blocks);
        EXPECT_EQ(std::vector<std::uint32_t>(a, a + 5), std::vector<std::uint32_t>(b, b + 5)) << blocks << " blocks";
    }
}

TEST(Sha1, NewContextHoldsInitialState) {
    const qk::Sha1 s;
    EXPECT_EQ(std::vector<std::uint32_t>(s.h, s.h + 5),
              (std::vector<std::uint32_t>{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0}));
    EXPECT_EQ(s.length, 0u);
    EXPECT_EQ(s.fill, 0u);
}

// record_progress is passed as a plain function, so the calls it sees are collected in this
// global; SetUp clears it for each test.
std::vector<std::pair<std::int64_t, std::int64_t>> g_progress;

void record_progress(std::int64_t done, std::int64_t size) { g_progress.emplace_back(done, size); }

class Sha1File : public ::testing::Test {
protected:
    void SetUp() override {
        g_progress.clear();
        // The test name and a random number keep concurrent runs from sharing a directory;
        // TearDown deletes it with its contents.
        dir_ = fs::temp_directory_path() /
               ("qk-sha1-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path write_file(const fs::path& name, const std::string& content) {
        const fs::path path = dir_ / name;
        // The temporary stream closes at the end of the statement, so the file is complete before
        // hash_file opens it.
        std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
        return path;
    }

    fs::path dir_;
};

std::string pattern(std::size_t size) {
    std::string s(size, '\0');
    // i * 7 alone would repeat every 256 bytes; adding i >> 9 shifts the sequence every 512 bytes
    // so the content does not repeat with that short period.
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i * 7 + (i >> 9));
    return s;
}

TEST_F(Sha1File, EmptyFileHasNoProgressCall) {
    qk::Sha1 s;
    // An empty file succeeds without any progress call and gives the digest of the empty message.
    EXPECT_TRUE(s.hash_file(write_file("empty.bin", "").native(), record_progress));
    EXPECT_TRUE(g_progress.empty());
    EXPECT_EQ(s.hex_digest(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST_F(Sha1File, ProgressAfterEveryPiece) {
    using Calls = std::vector<std::pair<std::int64_t, std::int64_t>>;
    // Each pair is (bytes hashed so far, file size). For example, 65537 bytes give calls at 65536
    // and 65537, and 3 * 65536 + 5 = 196613 bytes give four calls, the last for the 5-byte tail.
    const std::pair<std::size_t, Calls> cases[] = {
        {65536, {{65536, 65536}}},
        {65537, {{65536, 65537}, {65537, 65537}}},
        {3 * 65536 + 5, {{65536, 196613}, {131072, 196613}, {196608, 196613}, {196613, 196613}}},
    };
    for (const auto& [size, calls] : cases) {
        g_progress.clear();
        const std::string content = pattern(size);
        qk::Sha1 s;
        EXPECT_TRUE(s.hash_file(write_file("data.bin", content).native(), record_progress));
        EXPECT_EQ(g_progress, calls) << size << " bytes";
        EXPECT_EQ(s.hex_digest(), digest_of(content)) << size << " bytes";
    }
}

TEST_F(Sha1File, NullProgressIsAllowed) {
    const std::string content = pattern(70000);
    qk::Sha1 s;
    // A null callback is accepted, and the file is still hashed completely.
    EXPECT_TRUE(s.hash_file(write_file("data.bin", content).native(), nullptr));
    EXPECT_EQ(s.hex_digest(), digest_of(content));
}

// On Windows this goes through the UTF-16 path; the name is not representable in the ANSI code page.
TEST_F(Sha1File, NonAsciiFileName) {
    qk::Sha1 s;
    EXPECT_TRUE(s.hash_file(write_file(fs::path(u8"r\u00f6m \u6f22\u5b57.nds"), "abc").native(), record_progress));
    EXPECT_EQ(s.hex_digest(), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST_F(Sha1File, MissingFileOrFolderFails) {
    // Both a missing file and the directory itself must fail before any progress call, with length
    // still 0, so no bytes reached the context.
    for (const fs::path& path : {dir_ / "missing.bin", dir_}) {
        qk::Sha1 s;
        EXPECT_FALSE(s.hash_file(path.native(), record_progress)) << path;
        EXPECT_TRUE(g_progress.empty()) << path;
        EXPECT_EQ(s.length, 0u) << path;
    }
}

}  // namespace
