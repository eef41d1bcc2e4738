#include "run_config.h"

#include "mods.h"
#include "paths.h"
#include "settings.h"
#include "version.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace {

// Length of the well-formed UTF-8 sequence at text[i], or 0 when the bytes there are malformed.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    const unsigned lead = byte(i);
    std::size_t length;
    unsigned lo = 0x80, hi = 0xBF;  // range of the first continuation byte
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;  // no UTF-16 surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return length;
}

// TOML forbids raw control characters (tab aside) in strings and in comments, and wants the whole
// document to be UTF-8. Inside a quoted string the quote and the backslash are escaped too, so no
// value can end its string early or reach past its line.
void append_escaped(std::string& out, std::string_view text, bool quoted) {
    static const char kHex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8_sequence_length(text, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD for each malformed byte
            ++i;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        case '"': out += quoted ? "\\\"" : "\""; break;
        case '\\': out += quoted ? "\\\\" : "\\"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            } else {
                out.append(text, i, length);
            }
        }
        i += length;
    }
}

// Decimal with an optional sign and no leading zero, or unsigned 0x/0o/0b; single underscores only
// between digits; the value must fit a signed 64-bit integer, as TOML requires.
bool is_toml_integer(std::string_view text) {
    std::size_t i = 0;
    unsigned base = 10;
    bool negative = false;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'o' || text[1] == 'b')) {
        base = text[1] == 'x' ? 16 : text[1] == 'o' ? 8 : 2;
        i = 2;
    } else if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        i = 1;
    }
    if (base == 10 && i + 1 < text.size() && text[i] == '0') return false;
    const std::uint64_t limit = negative ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull;
    std::uint64_t value = 0;
    bool digit_before = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            if (!digit_before || i + 1 == text.size()) return false;
            digit_before = false;
            continue;
        }
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else return false;
        if (digit >= base || value > (limit - digit) / base) return false;
        value = value * base + digit;
        digit_before = true;
    }
    return digit_before;
}

// Every setting line is key, " = " and the value as it stands in the file.
struct TomlWriter {
    std::string out;

    void line(std::string_view text) {
        out += text;
        out += '\n';
    }
    void bare(std::string_view key, std::string_view value) {
        out += key;
        out += " = ";
        line(value);
    }
    void string(std::string_view key, const std::string& value) { bare(key, '"' + toml_escape(value) + '"'); }
    void path(std::string_view key, const std::wstring& value) { bare(key, '"' + toml_escape_path(value) + '"'); }
    void integer(std::string_view key, std::int64_t value) { bare(key, std::to_string(value)); }
    void boolean(std::string_view key, bool value) { bare(key, value ? "true" : "false"); }
};

void write_mod(TomlWriter& w, const ModInfo& mod) {
    w.line("");
    w.out += "# ---- mod: ";
    // The comment must stay one line whatever the index holds.
    append_escaped(w.out, mod.name, false);
    w.out += " (";
    append_escaped(w.out, mod.id, false);
    w.out += ") v";
    append_escaped(w.out, mod.version, false);
    w.line(" ----");
    for (const ModOverlay& overlay : mod.overlays) {
        // The offset goes in bare, so only an integer literal may pass: anything else could add
        // keys or tables to the engine's configuration.
        if (!is_toml_integer(overlay.offset)) {
            // The id may hold a zero byte (\u0000 in the index), which %s would stop at.
            log_line("mod %s: overlay offset is not a TOML integer, overlay left out of run.toml",
                     escape_controls(mod.id).c_str());
            continue;
        }
        w.line("[[mods.overlays]]");
        w.bare("offset", overlay.offset);
        w.string("file", overlay.file);
    }
}

void write_keyboard_entry(TomlWriter& w, const std::string& entry) {
    const std::size_t colon = entry.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == entry.size()) return;
    w.line("");
    w.line("[[input.keyboard]]");
    w.string("button", entry.substr(0, colon));
    w.string("key", entry.substr(colon + 1));
}

}  // namespace

std::string toml_escape(const std::string& text) {
    std::string out;
    append_escaped(out, text, true);
    return out;
}

std::string toml_escape_path(const std::wstring& path) { return toml_escape(w2u(path)); }

std::string compose_run_config() {
    const LauncherSettings& s = g_settings;
    const std::wstring user = user_dir();
    TomlWriter w;
    w.line("# Generated by Tidewell launcher. Do not hand-edit.");
    w.line("[game]");
    w.string("sha1", kCartridgeSha1);
    w.line("");
    w.line("[display]");
    w.string("screen_layout", s.display_layout);
    w.string("adaptive_widescreen", "none");
    w.integer("window_scale", s.window_scale);
    w.boolean("fullscreen", s.fullscreen);
    w.boolean("borderless", s.borderless);
    w.boolean("overlay", s.overlay_enabled);
    w.integer("game_speed", s.game_speed);
    if (s.screenshots_enabled)
        w.path("screenshot_dir", s.screenshot_dir.empty() ? user + L"\\screenshots" : u2w(s.screenshot_dir));
    w.path("window_state_file", user + L"\\window-state.txt");
    w.path("in_game_settings_file", g_in_game_settings_path());
    w.integer("supersampling", s.supersampling);
    w.integer("antialiasing", s.antialiasing);
    w.integer("texture_upscale", s.texture_upscale);
    w.integer("internal_resolution", s.internal_resolution);
    w.line("");
    w.line("[system]");
    w.string("startup_mode", "automatic");
    w.line("");
    w.line("[cartridge]");
    w.string("save_type", "eeprom");
    w.integer("save_size", 65536);
    for (const ModInfo& mod : g_mods)
        if (std::find(s.mods_enabled.begin(), s.mods_enabled.end(), mod.id) != s.mods_enabled.end()) write_mod(w, mod);
    for (const std::string& entry : s.keyboard_mappings) write_keyboard_entry(w, entry);
    return w.out;
}
