/*
 * Tests load_modindex, which reads mods/modindex.json from the install folder into g_mods,
 * replacing any earlier list. When g_settings.mods_enabled is empty it fills it with every loaded
 * id. The fixture gives each test a temporary install; describe flattens a ModInfo into one string
 * so whole lists compare in a single expectation, and log_lines shows what the loader logged.
 */
#include "mods.h"
#include "settings.h"
#include "support/temp_install.h"

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

class Mods : public TempInstall {};

// Compact expectation of one mod: id|name|version|author|description and "offset>file" overlays.
std::string describe(const ModInfo& m) {
    std::string d = m.id + "|" + m.name + "|" + m.version + "|" + m.author + "|" + m.description;
    for (const ModOverlay& o : m.overlays) d += " " + o.offset + ">" + o.file;
    return d;
}

Lines described_mods() {
    Lines out;
    for (const ModInfo& m : g_mods) out.push_back(describe(m));
    return out;
}

// A missing file and an empty one are handled the same: one log line, an empty list, and the
// chosen mods left as they were.
TEST_F(Mods, NoIndexOrAnEmptyOneLeavesTheListEmptyAndTheChoiceAlone) {
    for (const bool empty_file : {false, true}) {
        // The log is removed on each pass so each pass checks exactly one line.
        remove_path(user_path("launcher.log"));
        if (empty_file) write_install_file("mods/modindex.json", "");
        g_settings.mods_enabled = {"gone"};
        g_mods = {ModInfo{"stale", "stale", "", "", "", {}}};  // a second call starts from nothing
        load_modindex();
        EXPECT_TRUE(g_mods.empty());
        EXPECT_EQ(g_settings.mods_enabled, Lines{"gone"});
        EXPECT_EQ(log_lines(), Lines{"no modindex.json \xE2\x80\x94 mod list empty"});
    }
}

// An entry counts only as an object with a non-empty string id. A name that is not a string
// becomes the id, and other non-string fields become empty. Overlays must be an array, and an
// overlay is kept only with non-empty string offset and file; extra keys are ignored.
TEST_F(Mods, EveryFieldFollowsTheFormatRules) {
    write_install_file("mods/modindex.json", R"({"mods": [
        {"id": "hud", "name": "Clear HUD", "version": "1.2", "author": "kai", "description": "d",
         "overlays": [{"offset": "0x100", "file": "hud.bin"}, {"offset": 16, "file": "n.bin"},
                      {"offset": "", "file": "e.bin"}, {"offset": "5"}, {"file": "f.bin"}, "x",
                      {"offset": "7", "file": "seven.bin", "extra": 1}]},
        {"id": "noname"},
        {"id": "numname", "name": 5, "version": 2, "author": null, "overlays": {"offset": "1", "file": "o"}},
        "a string", 42, null, [],
        {"name": "no id"}, {"id": "", "name": "empty id"}, {"id": 7},
        {"id": "hud", "name": "Second HUD", "overlays": []}
    ], "other": true})");
    load_modindex();
    EXPECT_EQ(described_mods(), (Lines{
                                    "hud|Clear HUD|1.2|kai|d 0x100>hud.bin 7>seven.bin",
                                    "noname|noname|||",
                                    "numname|numname|||",
                                    "hud|Second HUD|||",
                                }));
    // A first start enables every mod, in index order, duplicates included.
    EXPECT_EQ(g_settings.mods_enabled, (Lines{"hud", "noname", "numname", "hud"}));
    // Skipped entries and overlays are dropped silently.
    EXPECT_EQ(log_lines(), Lines{});
}

// A non-empty chosen list is never changed, even when it names ids the index lacks.
TEST_F(Mods, AChosenListIsLeftAloneEvenWithUnknownIds) {
    write_install_file("mods/modindex.json", R"({"mods": [{"id": "a"}, {"id": "b"}]})");
    g_settings.mods_enabled = {"b", "gone"};
    load_modindex();
    EXPECT_EQ(g_mods.size(), 2u);
    EXPECT_EQ(g_settings.mods_enabled, (Lines{"b", "gone"}));
}

// Only an object root with a "mods" array yields mods; other roots give an empty list without a
// log line.
TEST_F(Mods, RootsWithoutAModsArrayGiveNoMods) {
    for (const char* index : {R"([{"id": "a"}])", R"({"mods": {"id": "a"}})", R"({"other": []})", "17"}) {
        write_install_file("mods/modindex.json", index);
        load_modindex();
        EXPECT_TRUE(g_mods.empty()) << index;
    }
    EXPECT_EQ(log_lines(), Lines{});
}

// Any non-whitespace after the JSON value rejects the whole index, so not even the valid entry
// loads, and the chosen list stays empty.
TEST_F(Mods, ATrailingLetterMakesTheIndexUnreadableButWhitespaceIsFine) {
    const std::string index = R"({"mods": [{"id": "a"}]})";
    write_install_file("mods/modindex.json", index + "x");
    load_modindex();
    EXPECT_TRUE(g_mods.empty());
    EXPECT_EQ(log_lines(), Lines{"modindex.json unreadable: trailing content after JSON value"});
    EXPECT_TRUE(g_settings.mods_enabled.empty());

    write_install_file("mods/modindex.json", index + " \t\r\n\n");
    load_modindex();
    EXPECT_EQ(described_mods(), Lines{"a|a|||"});
    EXPECT_EQ(g_settings.mods_enabled, Lines{"a"});
}

// 1e999 cannot be held in a double; the whole index is dropped and the parser's exception text is
// logged as it is.
TEST_F(Mods, AMalformedIndexIsLoggedWithTheParserMessage) {
    write_install_file("mods/modindex.json", R"({"mods": [{"id": "a"}, {"id": 1e999}]})");
    load_modindex();
    EXPECT_TRUE(g_mods.empty());
    EXPECT_EQ(log_lines(), Lines{"modindex.json unreadable: stod"});
}

}  // namespace
