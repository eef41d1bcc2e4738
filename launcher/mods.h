// The mod index "mods/modindex.json" of the installation, read once at start-up.
#pragma once

#include <string>
#include <vector>

struct ModOverlay {
    std::string offset;  // as written in the index
    std::string file;
};

struct ModInfo {
    std::string id;  // never empty in g_mods
    std::string name;
    std::string version;
    std::string author;
    std::string description;
    std::vector<ModOverlay> overlays;  // only those with a non-empty offset and file
};

// In index order; duplicate ids are kept.
extern std::vector<ModInfo> g_mods;

// Fills g_mods from the index; an empty mods_enabled of g_settings then enables every mod.
void load_modindex();
