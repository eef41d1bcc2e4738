/*
 * Tests composing run.toml from g_settings and the loaded mod index with compose_run_config, plus
 * the string and path escapers it uses. The fixture writes a two-mod index, loads it as a first
 * start and deletes the log, then each test edits the globals, composes and inspects the text.
 * expect_reads_back parses the text with toml++ and rebuilds the expected set of tables and keys
 * from the same settings. Any value that broke out of its quotes would therefore add, drop or move
 * a key and fail there. Log lines for refused overlays are checked through log_lines.
 */
#include "mods.h"
#include "paths.h"
#include "run_config.h"
#include "settings.h"
#include "support/temp_install.h"
#include "version.h"

#include <toml++/toml.h>

#include <set>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

class RunConfig : public TempInstall {
protected:
    void SetUp() override {
        TempInstall::SetUp();
        // hud has two overlays, one with a hex offset string and one with a decimal one. tracks
        // has no overlays and an empty version, which gives the bare "v" in its comment header.
        write_install_file("mods/modindex.json", R"({"mods": [
            {"id": "hud", "name": "Clear HUD", "version": "1.2",
             "overlays": [{"offset": "0x2000", "file": "mods/hud/arm9.bin"}, {"offset": "4096", "file": "mods/hud/ov.bin"}]},
            {"id": "tracks", "name": "Extra Tracks", "version": ""}
        ]})");
        load_modindex();  // a first start: both mods enabled
        // Removing the log means each test sees only lines written by its own compose calls.
        remove_path(user_path("launcher.log"));
    }
};

// The per-user folder as it stands between quotes in run.toml: every backslash doubled.
std::string quoted_user_folder() {
    // Example: a folder C:\a comes out as C:\\a, matching the escaped paths in the composed text.
    std::string out;
    for (char c : w2u(TempInstall::user_folder())) {
        out += c;
        if (c == '\\') out += '\\';
    }
    return out;
}

toml::table parse_toml(const std::string& text) {
    try {
        return toml::parse(text);
    } catch (const toml::parse_error& e) {
        // Records the failure with the parse position and the whole text, then returns an empty
        // table so later checks still run and report what is missing.
        ADD_FAILURE() << "run.toml does not parse: " << e.description() << " at line " << e.source().begin.line
                      << "\n" << text;
        return {};
    }
}

// A null table pointer, meaning the key is absent or not a table, yields an empty set, so it
// compares as "no keys".
std::set<std::string> keys_of(const toml::table* t) {
    std::set<std::string> keys;
    if (t)
        for (const auto& [key, node] : *t) keys.insert(std::string(key.str()));
    return keys;
}

// "<missing>" stands in when the node is absent or not a string, so such a value fails the string
// comparison.
std::string str_at(const toml::node_view<const toml::node>& node) { return node.value_or(std::string("<missing>")); }

// Parses the composed text with a real TOML reader and checks that it holds exactly the settings:
// nothing a value holds may add, end or move a key.
toml::table expect_reads_back(const std::string& text) {
    const toml::table doc = parse_toml(text);
    const LauncherSettings& s = g_settings;
    std::set<std::string> tables = {"cartridge", "display", "game", "system"};
    std::size_t overlays = 0;
    // A [mods] table is expected only when some enabled mod has at least one overlay. tracks
    // alone, with none, produces no [mods].
    for (const ModInfo& mod : g_mods)
        if (std::find(s.mods_enabled.begin(), s.mods_enabled.end(), mod.id) != s.mods_enabled.end())
            overlays += mod.overlays.size();
    if (overlays) tables.insert("mods");
    Lines keyboard;
    for (const std::string& e : s.keyboard_mappings) {
        const std::size_t colon = e.find(':');
        // The keyboard rule: the first colon must be neither the first nor the last character. So
        // ":Z", "b:" and entries with no colon are left out.
        if (colon != std::string::npos && colon != 0 && colon + 1 != e.size()) keyboard.push_back(e);
    }
    if (!keyboard.empty()) tables.insert("input");
    EXPECT_EQ(keys_of(&doc), tables);

    EXPECT_EQ(keys_of(doc["game"].as_table()), std::set<std::string>{"sha1"});
    EXPECT_EQ(str_at(doc["game"]["sha1"]), kCartridgeSha1);

    std::set<std::string> display = {"screen_layout", "adaptive_widescreen", "window_scale", "fullscreen",
                                     "borderless", "overlay", "game_speed", "window_state_file",
                                     "in_game_settings_file", "supersampling", "antialiasing", "texture_upscale",
                                     "internal_resolution"};
    // screenshot_dir is present only with screenshots on. An empty setting falls back to the
    // screenshots folder under the user folder.
    if (s.screenshots_enabled) display.insert("screenshot_dir");
    const auto d = doc["display"];
    EXPECT_EQ(keys_of(d.as_table()), display);
    EXPECT_EQ(str_at(d["screen_layout"]), s.display_layout);
    // These values are fixed and do not follow any setting in this test.
    EXPECT_EQ(str_at(d["adaptive_widescreen"]), "none");
    EXPECT_EQ(d["window_scale"].value_or(-1), s.window_scale);
    // The negated setting serves as the fallback, so an absent or non-boolean key can never match.
    EXPECT_EQ(d["fullscreen"].value_or(!s.fullscreen), s.fullscreen);
    EXPECT_EQ(d["borderless"].value_or(!s.borderless), s.borderless);
    EXPECT_EQ(d["overlay"].value_or(!s.overlay_enabled), s.overlay_enabled);
    EXPECT_EQ(d["game_speed"].value_or(-1), s.game_speed);
    if (s.screenshots_enabled) {
        EXPECT_EQ(str_at(d["screenshot_dir"]),
                  s.screenshot_dir.empty() ? w2u(TempInstall::user_folder() + L"\\screenshots") : s.screenshot_dir);
    }
    EXPECT_EQ(str_at(d["window_state_file"]), w2u(TempInstall::user_folder() + L"\\window-state.txt"));
    EXPECT_EQ(str_at(d["in_game_settings_file"]), w2u(TempInstall::user_folder() + L"\\ingame-settings.txt"));
    EXPECT_EQ(d["supersampling"].value_or(-1), s.supersampling);
    EXPECT_EQ(d["antialiasing"].value_or(-1), s.antialiasing);
    EXPECT_EQ(d["texture_upscale"].value_or(-1), s.texture_upscale);
    EXPECT_EQ(d["internal_resolution"].value_or(-1), s.internal_resolution);

    EXPECT_EQ(str_at(doc["system"]["startup_mode"]), "automatic");
    EXPECT_EQ(str_at(doc["cartridge"]["save_type"]), "eeprom");
    EXPECT_EQ(doc["cartridge"]["save_size"].value_or(-1), 65536);

    const toml::array* kb = doc["input"]["keyboard"].as_array();
    EXPECT_EQ(kb ? kb->size() : 0u, keyboard.size());
    // The loop stops at the shorter of the two lists, so a count mismatch is reported once by the
    // size check above without indexing out of range.
    for (std::size_t i = 0; kb && i < std::min(kb->size(), keyboard.size()); ++i) {
        const auto entry = toml::node_view<const toml::node>(kb->get(i));
        const std::size_t colon = keyboard[i].find(':');
        EXPECT_EQ(keys_of(entry.as_table()), (std::set<std::string>{"button", "key"}));
        EXPECT_EQ(str_at(entry["button"]), keyboard[i].substr(0, colon));
        EXPECT_EQ(str_at(entry["key"]), keyboard[i].substr(colon + 1));
    }
    return doc;
}

TEST_F(RunConfig, FirstStartWithTwoModsGivesTheExactText) {
    const std::string u = quoted_user_folder();
    // Defaults on a first start. A mod without overlays still gets its comment header, and offsets
    // are written bare, so 0x2000 stays hex in the text.
    const std::string expected = std::string() +
                                 "# Generated by Tidewell launcher. Do not hand-edit.\n"
                                 "[game]\n"
                                 "sha1 = \"" + kCartridgeSha1 + "\"\n"
                                 "\n"
                                 "[display]\n"
                                 "screen_layout = \"stacked\"\n"
                                 "adaptive_widescreen = \"none\"\n"
                                 "window_scale = 2\n"
                                 "fullscreen = false\n"
                                 "borderless = false\n"
                                 "overlay = false\n"
                                 "game_speed = 100\n"
                                 "window_state_file = \"" + u + "\\\\window-state.txt\"\n"
                                 "in_game_settings_file = \"" + u + "\\\\ingame-settings.txt\"\n"
                                 "supersampling = 1\n"
                                 "antialiasing = 0\n"
                                 "texture_upscale = 1\n"
                                 "internal_resolution = 1\n"
                                 "\n"
                                 "[system]\n"
                                 "startup_mode = \"automatic\"\n"
                                 "\n"
                                 "[cartridge]\n"
                                 "save_type = \"eeprom\"\n"
                                 "save_size = 65536\n"
                                 "\n"
                                 "# ---- mod: Clear HUD (hud) v1.2 ----\n"
                                 "[[mods.overlays]]\n"
                                 "offset = 0x2000\n"
                                 "file = \"mods/hud/arm9.bin\"\n"
                                 "[[mods.overlays]]\n"
                                 "offset = 4096\n"
                                 "file = \"mods/hud/ov.bin\"\n"
                                 "\n"
                                 "# ---- mod: Extra Tracks (tracks) v ----\n";
    const std::string text = compose_run_config();
    EXPECT_EQ(text, expected);
    const toml::table doc = expect_reads_back(text);
    const toml::array* overlays = doc["mods"]["overlays"].as_array();
    ASSERT_NE(overlays, nullptr);
    ASSERT_EQ(overlays->size(), 2u);
    // The bare hex offset reads back as the integer 0x2000.
    EXPECT_EQ((*overlays)[0].as_table()->get("offset")->value_or(0), 0x2000);
    EXPECT_EQ((*overlays)[1].as_table()->get("file")->value_or(std::string()), "mods/hud/ov.bin");
    // A clean compose logs nothing.
    EXPECT_EQ(log_lines(), Lines{});
}

TEST_F(RunConfig, ChangedSettingsAreWrittenAsTheyStand) {
    LauncherSettings& s = g_settings;
    s.display_layout = "separate";
    s.window_scale = 4;
    s.fullscreen = s.borderless = s.overlay_enabled = true;
    s.game_speed = 800;
    s.supersampling = 3;
    s.antialiasing = 8;
    s.texture_upscale = 4;
    s.internal_resolution = 2;
    const std::string text = compose_run_config();
    // These keys must appear consecutively in this order with the changed values.
    EXPECT_NE(text.find("window_scale = 4\nfullscreen = true\nborderless = true\noverlay = true\ngame_speed = 800\n"),
              std::string::npos);
    EXPECT_NE(text.find("supersampling = 3\nantialiasing = 8\ntexture_upscale = 4\ninternal_resolution = 2\n"),
              std::string::npos);
    expect_reads_back(text);
}

TEST_F(RunConfig, ScreenshotLineOnlyWhenScreenshotsAreOn) {
    const std::string u = quoted_user_folder();
    // An empty dir gives the default under the user folder. A non-ASCII dir passes through with
    // only its backslashes doubled. With screenshots off there is no line, even with a dir set.
    const struct {
        bool enabled;
        std::string dir;
        std::string line;  // empty: no screenshot line at all
    } cases[] = {
        {true, "", "screenshot_dir = \"" + u + "\\\\screenshots\"\n"},
        {true, "D:\\Shots\\\xE6\x97\xA5\xE6\x9C\xAC caf\xC3\xA9", "screenshot_dir = \"D:\\\\Shots\\\\\xE6\x97\xA5\xE6\x9C\xAC caf\xC3\xA9\"\n"},
        {false, "D:\\Shots", ""},
    };
    for (const auto& c : cases) {
        g_settings.screenshots_enabled = c.enabled;
        g_settings.screenshot_dir = c.dir;
        const std::string text = compose_run_config();
        if (c.line.empty()) {
            EXPECT_EQ(text.find("screenshot_dir"), std::string::npos);
        } else {
            // The screenshot line sits between game_speed and window_state_file.
            EXPECT_NE(text.find("game_speed = 100\n" + c.line + "window_state_file = "), std::string::npos) << text;
        }
        expect_reads_back(text);
    }
}

TEST_F(RunConfig, PathsComeOutWithTheirBackslashesDoubled) {
    const struct {
        std::wstring path;
        std::string body;
    } cases[] = {
        {L"", ""},
        {L"C:\\Games\\Tidewell", "C:\\\\Games\\\\Tidewell"},
        {L"\\\\server\\share\\", "\\\\\\\\server\\\\share\\\\"},
        {L"C:\\Users\\Zo\u00EB\\\u65E5\u672C", "C:\\\\Users\\\\Zo\xC3\xAB\\\\\xE6\x97\xA5\xE6\x9C\xAC"},
        {L"C:/mixed/slashes", "C:/mixed/slashes"},
    };
    // The path is converted to UTF-8 and only backslashes are doubled. Forward slashes pass
    // unchanged, an empty path stays empty, and the leading pair of a share path becomes four.
    for (const auto& c : cases) EXPECT_EQ(toml_escape_path(c.path), c.body);
}

TEST_F(RunConfig, KeyboardEntriesNeedAColonInside) {
    // With no mods, nothing follows the cartridge table except keyboard blocks, so the tail holds
    // only those.
    g_mods.clear();
    const struct {
        std::string entry;
        std::string block;  // empty: the entry yields nothing
    } cases[] = {
        {"select:Backspace", "button = \"select\"\nkey = \"Backspace\"\n"},
        {"start:Num:Enter", "button = \"start\"\nkey = \"Num:Enter\"\n"},
        {"a::", "button = \"a\"\nkey = \":\"\n"},
        {"l:\\", "button = \"l\"\nkey = \"\\\\\"\n"},  // the backslash key
        {"r:\"", "button = \"r\"\nkey = \"\\\"\"\n"},
        {":", ""},
        {":Z", ""},
        {"b:", ""},
        {"nocolon", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        g_settings.keyboard_mappings = {c.entry};
        const std::string text = compose_run_config();
        // 18 is the length of "save_size = 65536\n", so the tail starts right after it.
        const std::string tail = text.substr(text.find("save_size = 65536\n") + 18);
        // The entry splits at its first colon, so the key may itself hold colons ("a::" gives key
        // ":"). Backslash and quote keys come out escaped.
        EXPECT_EQ(tail, c.block.empty() ? "" : "\n[[input.keyboard]]\n" + c.block) << c.entry;
        expect_reads_back(text);
    }
    // Invalid entries between valid ones are skipped. The valid ones keep their order, each in its
    // own block after a blank line.
    g_settings.keyboard_mappings = {"b:X", "nocolon", "a:Z"};
    const std::string text = compose_run_config();
    EXPECT_EQ(text.substr(text.find("save_size = 65536\n") + 18),
              "\n[[input.keyboard]]\nbutton = \"b\"\nkey = \"X\"\n\n[[input.keyboard]]\nbutton = \"a\"\nkey = \"Z\"\n");
    expect_reads_back(text);
}

// Mods are written in index order, not enabled-list order. A repeated id is written once, and an
// id not in the index yields nothing.
TEST_F(RunConfig, ModsFollowTheIndexOrderOnceEach) {
    const struct {
        Lines enabled;
        Lines comments;
    } cases[] = {
        {{"tracks", "hud", "tracks"}, {"# ---- mod: Clear HUD (hud) v1.2 ----", "# ---- mod: Extra Tracks (tracks) v ----"}},
        {{"tracks", "ghost"}, {"# ---- mod: Extra Tracks (tracks) v ----"}},
        {{"HUD", "hud "}, {}},  // ids compare byte for byte
        {{}, {}},
    };
    for (const auto& c : cases) {
        g_settings.mods_enabled = c.enabled;
        const std::string text = compose_run_config();
        Lines comments;
        // Collects each "# ----" line up to its newline.
        for (std::size_t at = text.find("# ----"); at != std::string::npos; at = text.find("# ----", at + 1))
            comments.push_back(text.substr(at, text.find('\n', at) - at));
        EXPECT_EQ(comments, c.comments);
        expect_reads_back(text);
    }
}

// Values holding TOML syntax must stay values.
TEST_F(RunConfig, EveryQuotedValueIsEscaped) {
    // Each value carries TOML syntax: quotes, backslashes, control characters including a zero
    // byte and DEL, a fake table header, a trailing backslash and multi-byte UTF-8.
    const std::string hostile[] = {
        "quote\"inside",
        "back\\slash",
        "line\nbreak",
        "carriage\rreturn",
        "tab\tand\bbell\f",
        std::string("nul\0byte", 8),
        "ctrl\x01\x1F and del\x7F",
        "\"\n[game]\nsha1 = \"0000\"\n",
        "trailing backslash\\",
        "caf\xC3\xA9 \xF0\x9F\x8E\xAE",
    };
    for (const std::string& v : hostile) {
        // The settings are reset each round so one case's values cannot carry into the next.
        g_settings = LauncherSettings{};
        g_settings.mods_enabled = {"hud"};
        g_settings.display_layout = v;
        g_settings.screenshots_enabled = true;
        g_settings.screenshot_dir = "D:\\" + v;
        // The value is used both as the key and as the button of a mapping, and also as the first
        // overlay's file.
        g_settings.keyboard_mappings = {"a:" + v, v + ":x"};
        g_mods[0].overlays[0].file = v;
        const std::string text = compose_run_config();
        const toml::table doc = expect_reads_back(text);
        // The file must read back byte for byte, and the overlay count must stay 2, so no overlay
        // was added or dropped.
        EXPECT_EQ(str_at(doc["mods"]["overlays"][0]["file"]), v);
        EXPECT_EQ(doc["mods"]["overlays"].as_array()->size(), 2u);
    }
    // Ordinary values are untouched, and the escapes are the usual TOML ones.
    EXPECT_EQ(toml_escape("stacked"), "stacked");
    EXPECT_EQ(toml_escape("a\"b\\c\nd\te\x01\x7F"), "a\\\"b\\\\c\\nd\\te\\u0001\\u007F");
}

TEST_F(RunConfig, MalformedUtf8BecomesReplacementCharacters) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"cut\xE6\x97", "cut\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},   // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a UTF-16 surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // U+10FFFF itself
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toml_escape(c.in), c.out);
        g_settings.display_layout = c.in;
        // The mod name also goes into a comment header, so the whole text must still parse with
        // the bad bytes there too.
        g_mods[0].name = c.in;
        const toml::table doc = parse_toml(compose_run_config());
        EXPECT_EQ(str_at(doc["display"]["screen_layout"]), c.out);
    }
}

TEST_F(RunConfig, TheModCommentStaysOneLine) {
    g_mods[0].name = "Evil\n[game]\nsha1 = \"x\"";
    g_mods[0].id = "hud\r\n[[mods.overlays]]";
    g_mods[0].version = "1\x7F\t\"q\" \\";
    g_settings.mods_enabled = {g_mods[0].id};
    const std::string text = compose_run_config();
    // In the comment, line breaks, tab and DEL are escaped so the header stays on one line. Quote
    // and backslash stay as they are, and the overlay block still starts on the next line.
    EXPECT_NE(text.find("\n# ---- mod: Evil\\n[game]\\nsha1 = \"x\" (hud\\r\\n[[mods.overlays]]) v1\\u007F\\t\"q\" \\ ----\n"
                        "[[mods.overlays]]\noffset = 0x2000\n"),
              std::string::npos)
        << text;
    expect_reads_back(text);
}

// An offset is written bare only as a TOML integer in 64-bit range. That means decimal with an
// optional sign and no leading zero, or lowercase 0x, 0o or 0b without a sign, with underscores
// only between digits. Anything else drops that overlay with one log line and keeps the others.
TEST_F(RunConfig, OnlyIntegerLiteralOffsetsAreWrittenBare) {
    const struct {
        const char* offset;
        bool kept;
        std::int64_t value;
    } cases[] = {
        {"0", true, 0},
        {"-0", true, 0},
        {"+7", true, 7},
        {"-42", true, -42},
        {"1_000_000", true, 1000000},
        {"0x1F", true, 0x1F},
        {"0xdead_BEEF", true, 0xdeadbeef},
        {"0o17", true, 15},
        {"0b101", true, 5},
        {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN},
        {"0x7FFFFFFFFFFFFFFF", true, INT64_MAX},
        {"9223372036854775808", false, 0},
        {"0x8000000000000000", false, 0},
        {"012", false, 0},
        {"1__0", false, 0},
        {"_1", false, 0},
        {"1_", false, 0},
        {"0x", false, 0},
        {"0X10", false, 0},
        {"-0x10", false, 0},
        {"0o8", false, 0},
        {"0b2", false, 0},
        {"1.5", false, 0},
        {"1e3", false, 0},
        {"inf", false, 0},
        {"\"text\"", false, 0},
        {"12abc", false, 0},
        {"1\n[game]", false, 0},
        {"1 # comment", false, 0},
        {" 1", false, 0},
        {"+", false, 0},
    };
    for (const auto& c : cases) {
        // The log is cleared per case so each case checks only its own line.
        remove_path(user_path("launcher.log"));
        g_mods[0].overlays = {{c.offset, "first.bin"}, {"16", "second.bin"}};
        const std::string text = compose_run_config();
        const toml::table doc = expect_reads_back(text);
        const toml::array* overlays = doc["mods"]["overlays"].as_array();
        ASSERT_NE(overlays, nullptr) << c.offset;
        if (c.kept) {
            ASSERT_EQ(overlays->size(), 2u) << c.offset;
            EXPECT_NE(text.find(std::string("offset = ") + c.offset + "\nfile = \"first.bin\"\n"), std::string::npos);
            // The fallback of 1 is not among the expected values, so an offset that is missing or
            // not an integer cannot pass.
            EXPECT_EQ((*overlays)[0].as_table()->get("offset")->value_or(std::int64_t{1}), c.value) << c.offset;
            EXPECT_EQ(log_lines(), Lines{}) << c.offset;
        } else {
            ASSERT_EQ(overlays->size(), 1u) << c.offset;
            EXPECT_EQ(str_at(doc["mods"]["overlays"][0]["file"]), "second.bin");
            EXPECT_EQ(log_lines(), Lines{"mod hud: overlay offset is not a TOML integer, overlay left out of run.toml"})
                << c.offset;
        }
    }
}

// A mod id is the mod author's text: line breaks and tabs in it cannot split a line of the log
// or add one that looks like the launcher's own.
TEST_F(RunConfig, AModIdWithLineBreaksStaysOnOneLogLine) {
    // The id carries CR, LF and a tab. The offset is not an integer, so composing must log a line
    // that names the id.
    write_install_file("mods/modindex.json", R"({"mods": [{"id": "evil\r\n===== Tidewell exiting =====\tx",
        "overlays": [{"offset": "1 # not an integer", "file": "a.bin"}]}]})");
    g_settings.mods_enabled.clear();
    load_modindex();
    ASSERT_EQ(g_mods.size(), 1u);
    compose_run_config();
    // In the log line, CR and LF appear as backslash letters and the tab as \x09, so the whole
    // message stays on one line.
    EXPECT_EQ(log_lines(), Lines{"mod evil\\r\\n===== Tidewell exiting =====\\x09x: overlay offset is not a TOML "
                                 "integer, overlay left out of run.toml"});
}

// A mod id may hold a zero byte (\u0000 in the index): logged whole, the zero escaped, not cut
// short at it into the id of another mod.
TEST_F(RunConfig, AModIdWithAZeroByteIsLoggedWhole) {
    // The first mod has a valid offset and logs nothing. Only the second, whose id holds a zero
    // byte, produces a line.
    write_install_file("mods/modindex.json", R"({"mods": [
        {"id": "nul", "overlays": [{"offset": "1", "file": "a.bin"}]},
        {"id": "nul\u0000evil", "overlays": [{"offset": "x", "file": "b.bin"}]}]})");
    g_settings.mods_enabled.clear();
    load_modindex();
    ASSERT_EQ(g_mods.size(), 2u);
    // The loader keeps the zero byte, giving an 8-byte id rather than one cut at "nul".
    ASSERT_EQ(g_mods[1].id, std::string("nul\0evil", 8));
    compose_run_config();
    // The zero byte is logged as \x00 with the rest of the id after it.
    EXPECT_EQ(log_lines(),
              Lines{"mod nul\\x00evil: overlay offset is not a TOML integer, overlay left out of run.toml"});
}

}  // namespace
