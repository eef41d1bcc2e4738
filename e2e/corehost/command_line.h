// The engine's command line as the launcher composes it: one firmware folder, then
// options, some with a value.  Anything else is a usage error.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace corehost {

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct CommandLine {
    std::string firmware_dir;
    bool interactive = false;
    std::string port;
    std::string rom;
    std::string config;
    std::string startup_mode;
    bool freebios = false;
    bool generated_firmware = false;
    std::string boot;
    std::string save_path;
    // Online play and the stage modules.
    std::string network;
    std::string wfc;
    std::string wfc_provider;
    std::string player_name;
    std::string firmware_state_path;
    bool live_overlay_enable = false;
    bool live_overlay_auto = false;
    std::string live_overlay_activation_delay_ms;
    std::string live_overlay_auto_delay_ms;
    std::string live_overlay_auto_cooldown_ms;
    std::string live_overlay_cache;

    bool online() const { return live_overlay_enable; }
};

// args excludes the program name.  Throws UsageError naming the offending argument.
CommandLine parse_command_line(const std::vector<std::string> &args);

}  // namespace corehost
