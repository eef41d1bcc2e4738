#include "mods.h"

#include "paths.h"
#include "settings.h"

#include <qk/json.hpp>

#include <exception>

std::vector<ModInfo> g_mods;

namespace {

// Members of another kind count as missing, like the settings lookups.
ModInfo read_mod(const qk::Value& entry) {
    ModInfo mod;
    mod.id = entry.get_str("id", "");
    mod.name = entry.get_str("name", mod.id);
    mod.version = entry.get_str("version", "");
    mod.author = entry.get_str("author", "");
    mod.description = entry.get_str("description", "");
    for (const qk::Value& o : entry.get_arr("overlays")) {
        ModOverlay overlay{o.get_str("offset", ""), o.get_str("file", "")};
        if (!overlay.offset.empty() && !overlay.file.empty()) mod.overlays.push_back(std::move(overlay));
    }
    return mod;
}

}  // namespace

void load_modindex() {
    g_mods.clear();
    const std::string text = read_text_file(path_of("mods/modindex.json"));
    if (text.empty()) {
        log_line("no modindex.json — mod list empty");
        return;
    }
    try {
        const qk::Value root = qk::parse(text);
        for (const qk::Value& entry : root.get_arr("mods")) {
            ModInfo mod = read_mod(entry);
            if (!mod.id.empty()) g_mods.push_back(std::move(mod));
        }
    } catch (const std::exception& e) {
        log_line("modindex.json unreadable: %s", e.what());
    }
    // A player who unticked every mod gets them all back: an empty list means a first start.
    if (g_settings.mods_enabled.empty())
        for (const ModInfo& mod : g_mods) g_settings.mods_enabled.push_back(mod.id);
}
