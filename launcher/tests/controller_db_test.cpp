/*
 * Tests for the merged controller database. write_merged_controller_db joins the installed
 * data/gamecontrollerdb.txt with the player's lines from g_settings, writes the result to
 * gamecontrollerdb.txt in the user folder, and logs one line. merge_controller_db is also checked
 * against merge_by_search on random text. The table shows the rule: an entry is appended with a
 * "\n" only when it is non-empty and not already a substring of the text built so far. A text that
 * lacks a final line break gets one first.
 */
#include "controller_db.h"
#include "settings.h"
#include "support/merge_by_search.h"
#include "support/temp_install.h"

#include <windows.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

class ControllerDb : public TempInstall {};

// kPadAOwn shares Pad A's GUID and name but assigns other buttons, so it is not a substring of
// kPadA and is still appended.
const char kPadA[] = "03000000aaaa0000,Pad A,a:b0,b:b1,platform:Windows,";
const char kPadB[] = "03000000bbbb0000,Pad B,a:b1,b:b0,platform:Windows,";
const char kPadAOwn[] = "03000000aaaa0000,Pad A,a:b3,b:b2,platform:Windows,";

// The substring search also covers entries appended earlier: "Pad A,a:b3" is dropped once own is
// in the text.
TEST_F(ControllerDb, MergesTheInstalledDatabaseWithThePlayersLines) {
    const std::string a = kPadA, b = kPadB, own = kPadAOwn;
    const struct {
        const char* what;
        std::optional<std::string> installed;  // nullopt: no installed file
        Lines mappings;
        std::string expected;
    } cases[] = {
        {"no final line break", a + "\n" + b, {own}, a + "\n" + b + "\n" + own + "\n"},
        {"line already installed", a + "\n" + b + "\n", {b}, a + "\n" + b + "\n"},
        {"substring of a present line", a + "\n", {"Pad A,a:b0"}, a + "\n"},
        {"substring across a line break", a + "\n" + b, {"Windows,\n03000000bbbb"}, a + "\n" + b + "\n"},
        {"substring of a line added before", std::nullopt, {own, "Pad A,a:b3"}, own + "\n"},
        {"two identical lines", std::nullopt, {own, own}, own + "\n"},
        {"same device, other assignments", a + "\n", {own}, a + "\n" + own + "\n"},
        {"empty entry", a + "\n", {"", own}, a + "\n" + own + "\n"},
        {"empty entry alone", std::nullopt, {""}, ""},
        {"CR LF kept", a + "\r\n" + b + "\r\n", {own}, a + "\r\n" + b + "\r\n" + own + "\n"},
        {"entry with its own line break", std::nullopt, {own + "\n", b}, own + "\n" + b + "\n"},
        {"only the installed file", a, {}, a + "\n"},
        {"nothing at all", std::nullopt, {}, ""},
        {"empty installed file", "", {own}, own + "\n"},
    };
    // All cases run in one test, so each case first clears the installed data folder and the log.
    // The user's gamecontrollerdb.txt is simply overwritten.
    for (const auto& c : cases) {
        remove_path(install_path("data"));
        remove_path(user_path("launcher.log"));
        if (c.installed) write_install_file("data/gamecontrollerdb.txt", *c.installed);
        g_settings.controller_mappings = c.mappings;
        write_merged_controller_db();
        EXPECT_EQ(read_user_file("gamecontrollerdb.txt"), c.expected) << c.what;
        // The count is of entries handed in, not lines written: "two identical lines" logs 2 user
        // mappings.
        EXPECT_EQ(log_lines(), Lines{"wrote merged gamecontrollerdb (" + std::to_string(c.mappings.size()) +
                                     " user mappings)"})
            << c.what;
    }
}

// The second call has no installed file and no mappings, so the earlier content is replaced by an
// empty file.
TEST_F(ControllerDb, ReplacesTheOldFileAndCreatesTheUserFolder) {
    remove_user_folder();
    write_install_file("data/gamecontrollerdb.txt", std::string(kPadA) + "\n");
    write_merged_controller_db();
    EXPECT_EQ(read_user_file("gamecontrollerdb.txt"), std::string(kPadA) + "\n");
    remove_path(install_path("data"));
    write_merged_controller_db();
    EXPECT_EQ(read_user_file("gamecontrollerdb.txt"), "");
}

// gamecontrollerdb.txt is a folder here, so no file can be written. The call returns normally and
// logs the same line as when it succeeds.
TEST_F(ControllerDb, AnOutputThatCannotBeWrittenIsSilentButLogged) {
    ASSERT_TRUE(CreateDirectoryW(user_path("gamecontrollerdb.txt").c_str(), nullptr));
    g_settings.controller_mappings = {kPadA};
    write_merged_controller_db();
    EXPECT_EQ(log_lines(), Lines{"wrote merged gamecontrollerdb (1 user mappings)"});
}

// Seeded random cases over a tiny alphabet, so that entries often occur in the text: inside a line,
// across line breaks, across the installed part and the appended part, as earlier entries, empty.
TEST(ControllerDbMerge, AgreesWithASearchOfTheWholeTextBuiltSoFar) {
    // A fixed seed makes any failing case come back on the next run. The assertion message prints
    // its base and mappings.
    std::mt19937 rng(20261218);
    const auto below = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    // 'a' appears twice, so it is drawn twice as often as each other byte.
    const std::string alphabet = "aab\n\xff";  // \xff: bytes above 127 count as bytes too
    const auto random_text = [&](std::size_t max_len) {
        std::string t(below(max_len + 1), ' ');
        for (char& c : t) c = alphabet[below(alphabet.size())];
        return t;
    };
    const struct {
        std::size_t rounds, base_len, entries, entry_len;
    } sizes[] = {{4000, 12, 8, 5}, {200, 60, 200, 30}};
    for (const auto& size : sizes) {
        for (std::size_t round = 0; round < size.rounds; ++round) {
            const std::string base = random_text(size.base_len);
            Lines mappings;
            // Entries are cut from this text: the base and earlier entries joined by line breaks.
            std::string seen = base;
            // n is drawn once. Case 1 with no earlier entries leaves the entry empty, and that
            // still counts toward n.
            for (std::size_t n = below(size.entries + 1); mappings.size() < n;) {
                std::string entry;
                switch (below(4)) {
                    case 0:
                        entry = random_text(size.entry_len);
                        break;
                    case 1:
                        if (!mappings.empty()) entry = mappings[below(mappings.size())];
                        break;
                    default:
                        // The start may equal seen.size(), giving an empty cut. A length running
                        // past the end is clipped by substr.
                        entry = seen.substr(below(seen.size() + 1), below(size.entry_len + 1));
                }
                seen += "\n" + entry;
                mappings.push_back(entry);
            }
            ASSERT_EQ(merge_controller_db(base, mappings), merge_by_search(base, mappings))
                << "base " << testing::PrintToString(base) << ", mappings "
                << testing::PrintToString(mappings);
        }
    }
}

}  // namespace
