#include "settings.h"

#include "paths.h"

#include <qk/json.hpp>

#include <windows.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <initializer_list>

LauncherSettings g_settings;

namespace {

// Set when load_settings found a settings.json it could not read: the first save keeps a copy.
bool g_keep_unreadable = false;

// get_int answers in 64 bits; the fields keep the low 32 bits (two's complement) before their
// range checks, so 2^32 + 3 reads as 3.
std::int32_t read_int(const qk::Value& doc, const char* key, std::int32_t def) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(doc.get_int(key, def)));
}

std::int32_t read_in_range(const qk::Value& doc, const char* key, std::int32_t def, std::int32_t lo, std::int32_t hi) {
    const std::int32_t v = read_int(doc, key, def);
    return v >= lo && v <= hi ? v : def;
}

std::int32_t one_of(std::int32_t v, std::initializer_list<std::int32_t> allowed, std::int32_t fallback) {
    return std::find(allowed.begin(), allowed.end(), v) != allowed.end() ? v : fallback;
}

// A zero character would cut the text short at the Win32 boundary (the engine's command line
// among others), so a string holding one is no valid value.
bool holds_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

std::string read_string(const qk::Value& doc, const char* key, const std::string& def) {
    std::string v = doc.get_str(key, def);
    return holds_nul(v) ? def : v;
}

// Elements that are not strings, or hold a zero character, are skipped; duplicates stay.
void read_strings(const qk::Value& doc, const char* key, std::vector<std::string>& list) {
    for (const qk::Value& e : doc.get_arr(key))
        if (e.kind == qk::Value::String && !holds_nul(e.str)) list.push_back(e.str);
}

void read_fields(const qk::Value& doc, LauncherSettings& s) {
    const LauncherSettings d;  // the defaults of a first start, one source for every lookup
    s.rom_path = read_string(doc, "rom_path", d.rom_path);
    s.display_layout = read_string(doc, "display_layout", d.display_layout);
    s.save_path = read_string(doc, "save_path", d.save_path);
    s.player_name = read_string(doc, "player_name", d.player_name);
    s.online_mode = doc.get_bool("online_mode", d.online_mode);
    read_strings(doc, "mods_enabled", s.mods_enabled);
    read_strings(doc, "controller_mappings", s.controller_mappings);
    read_strings(doc, "keyboard_mappings", s.keyboard_mappings);
    s.window_scale = read_in_range(doc, "window_scale", d.window_scale, 1, 4);
    s.fullscreen = doc.get_bool("fullscreen", d.fullscreen);
    s.borderless = doc.get_bool("borderless", d.borderless);
    s.overlay_enabled = doc.get_bool("overlay_enabled", d.overlay_enabled);
    s.game_speed = read_in_range(doc, "game_speed", d.game_speed, 25, 800);
    s.screenshots_enabled = doc.get_bool("screenshots_enabled", d.screenshots_enabled);
    s.screenshot_dir = read_string(doc, "screenshot_dir", d.screenshot_dir);
    s.backup_count = read_in_range(doc, "backup_count", d.backup_count, 0, 100);
    s.internal_resolution = read_in_range(doc, "internal_resolution", d.internal_resolution, 1, 4);
    s.texture_upscale = one_of(read_int(doc, "texture_upscale", d.texture_upscale), {1, 2, 4}, d.texture_upscale);
    s.antialiasing = one_of(read_int(doc, "antialiasing", d.antialiasing), {0, 2, 4, 8}, d.antialiasing);
    s.supersampling = read_in_range(doc, "supersampling", d.supersampling, 1, 4);
}

// atoi without its undefined overflow: blanks, optional sign, digits up to the first other byte,
// saturating at the 32-bit limits.
std::int32_t parse_override_value(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        v = std::min<std::int64_t>(v * 10 + (text[i] - '0'), 1LL << 32);  // past every 32-bit value
    if (negative) v = -v;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

struct Override {
    const char* key;
    void (*apply)(LauncherSettings& s, std::int32_t v);
};

// The engine's in-game changes clamp where settings.json would reset.
const Override kOverrides[] = {
    {"fullscreen", [](LauncherSettings& s, std::int32_t v) { s.fullscreen = v != 0; }},
    {"borderless", [](LauncherSettings& s, std::int32_t v) { s.borderless = v != 0; }},
    {"overlay", [](LauncherSettings& s, std::int32_t v) { s.overlay_enabled = v != 0; }},
    {"screenshots", [](LauncherSettings& s, std::int32_t v) { s.screenshots_enabled = v != 0; }},
    {"window_scale", [](LauncherSettings& s, std::int32_t v) { s.window_scale = std::clamp(v, 1, 4); }},
    {"game_speed", [](LauncherSettings& s, std::int32_t v) { s.game_speed = std::clamp(v, 25, 800); }},
    {"internal_resolution", [](LauncherSettings& s, std::int32_t v) { s.internal_resolution = std::clamp(v, 1, 4); }},
    {"supersampling", [](LauncherSettings& s, std::int32_t v) { s.supersampling = std::clamp(v, 1, 4); }},
    {"texture_upscale", [](LauncherSettings& s, std::int32_t v) { s.texture_upscale = one_of(v, {2, 4}, 1); }},
    {"antialiasing", [](LauncherSettings& s, std::int32_t v) { s.antialiasing = one_of(v, {2, 4, 8}, 0); }},
};

void apply_override_line(std::string line, LauncherSettings& s) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) return;
    const std::string key = line.substr(0, eq);
    for (const Override& o : kOverrides)
        if (key == o.key) o.apply(s, parse_override_value(line.substr(eq + 1)));
}

void apply_in_game_overrides(LauncherSettings& s) {
    const std::string text = read_text_file(g_in_game_settings_path());
    if (text.empty()) return;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        apply_override_line(text.substr(start, end - start), s);
        start = end + 1;
    }
    log_line("applied in-game settings overrides");
}

qk::Value make_value(qk::Value::Kind kind) {
    qk::Value v;
    v.kind = kind;
    return v;
}

qk::Value string_value(const std::string& text) {
    qk::Value v = make_value(qk::Value::String);
    v.str = text;
    return v;
}

qk::Value bool_value(bool b) {
    qk::Value v = make_value(qk::Value::Bool);
    v.bool_val = b;
    return v;
}

qk::Value int_value(std::int32_t i) {
    qk::Value v = make_value(qk::Value::Integer);
    v.int_val = i;
    return v;
}

qk::Value strings_value(const std::vector<std::string>& list) {
    qk::Value v = make_value(qk::Value::Array);
    for (const std::string& s : list) v.arr.push_back(string_value(s));
    return v;
}

qk::Value settings_document(const LauncherSettings& s) {
    qk::Value doc = make_value(qk::Value::Object);
    doc.obj["version"] = int_value(1);
    doc.obj["rom_path"] = string_value(s.rom_path);
    doc.obj["display_layout"] = string_value(s.display_layout);
    doc.obj["save_path"] = string_value(s.save_path);
    doc.obj["player_name"] = string_value(s.player_name);
    doc.obj["screenshot_dir"] = string_value(s.screenshot_dir);
    doc.obj["online_mode"] = bool_value(s.online_mode);
    doc.obj["fullscreen"] = bool_value(s.fullscreen);
    doc.obj["borderless"] = bool_value(s.borderless);
    doc.obj["overlay_enabled"] = bool_value(s.overlay_enabled);
    doc.obj["screenshots_enabled"] = bool_value(s.screenshots_enabled);
    doc.obj["mods_enabled"] = strings_value(s.mods_enabled);
    doc.obj["controller_mappings"] = strings_value(s.controller_mappings);
    doc.obj["keyboard_mappings"] = strings_value(s.keyboard_mappings);
    doc.obj["window_scale"] = int_value(s.window_scale);
    doc.obj["game_speed"] = int_value(s.game_speed);
    doc.obj["backup_count"] = int_value(s.backup_count);
    doc.obj["internal_resolution"] = int_value(s.internal_resolution);
    doc.obj["texture_upscale"] = int_value(s.texture_upscale);
    doc.obj["antialiasing"] = int_value(s.antialiasing);
    doc.obj["supersampling"] = int_value(s.supersampling);
    return doc;
}

// The one log line of a save that did not put the new file in place.
bool save_failed(const char* what, DWORD error) {
    log_line("settings not saved: cannot %s (error %lu)", what, static_cast<unsigned long>(error));
    return false;
}

}  // namespace

std::wstring settings_path() { return user_dir() + L"\\settings.json"; }

void load_settings() {
    g_keep_unreadable = false;
    const std::string text = read_text_file(settings_path());
    if (text.empty()) return;
    try {
        read_fields(qk::parse(text), g_settings);
    } catch (const std::exception& e) {
        log_line("settings.json unreadable (%s) — starting with defaults", e.what());
        g_keep_unreadable = true;
    }
    apply_in_game_overrides(g_settings);
}

bool save_settings() {
    create_user_dir();
    std::string text;
    settings_document(g_settings).write(text, 2, false);
    // The old file is replaced only by a complete new one, so a crash or a full disk in the
    // middle of the write leaves the previous settings intact.
    const std::wstring path = settings_path();
    const std::wstring temp = path + L".tmp";
    // The player's unreadable file is copied aside before anything overwrites it; while the
    // copy fails, the file is not replaced.
    if (g_keep_unreadable) {
        if (CopyFileW(path.c_str(), (path + L".bad").c_str(), FALSE)) {
            g_keep_unreadable = false;
            log_line("settings.json kept as settings.json.bad");
        } else {
            const DWORD error = GetLastError();
            if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
                return save_failed("copy settings.json to settings.json.bad", error);
            g_keep_unreadable = false;  // gone meanwhile: nothing left to keep
        }
    }
    // Flushed before the rename, and the rename written through, so a power cut cannot put the
    // new name on disk ahead of its data.
    if (!write_text_file(temp, text, true)) {
        const DWORD error = GetLastError();
        DeleteFileW(temp.c_str());  // what was written of it
        return save_failed("write settings.json.tmp", error);
    }
    if (!MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        DeleteFileW(temp.c_str());
        return save_failed("replace settings.json", error);
    }
    log_line("settings saved");
    return true;
}
