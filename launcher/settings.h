// The player's settings: one record, its defaults, settings.json and the engine's in-game overrides.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LauncherSettings {
    std::int32_t version = 1;
    std::string rom_path;
    std::vector<std::string> mods_enabled;
    std::string display_layout = "stacked";
    std::string save_path;
    std::string player_name;
    bool online_mode = true;
    std::vector<std::string> controller_mappings;
    std::vector<std::string> keyboard_mappings;
    std::int32_t window_scale = 2;
    bool fullscreen = false;
    bool borderless = false;
    bool overlay_enabled = false;
    std::int32_t game_speed = 100;
    bool screenshots_enabled = false;
    std::string screenshot_dir;
    std::int32_t backup_count = 10;
    std::int32_t internal_resolution = 1;
    std::int32_t texture_upscale = 1;
    std::int32_t antialiasing = 0;
    std::int32_t supersampling = 1;
};

// Holds the defaults of a first start until load_settings runs.
extern LauncherSettings g_settings;

// Fills g_settings from settings.json, then applies ingame-settings.txt. Expects the defaults.
void load_settings();
// The file that holds the settings: the per-user folder + "\settings.json".
std::wstring settings_path();
// Writes g_settings to settings.json through a temporary file and logs the outcome. True when
// the new file is in place; otherwise the log line names what failed, with the system's error
// code, settings.json is as it was and no temporary file is left.
bool save_settings();
