/*
 * Parses the engine's argument list against one fixed option table. Each argument is either the
 * single firmware folder (anything that is not "--" followed by at least one more character) or an
 * option from the table. Flag options set a bool member, and value options store the next argument
 * in a string member after a check that depends on the value kind. Once every argument is read,
 * the required options and the pairing of --live-overlay-enable with --live-overlay-cache are
 * checked. Every failure throws UsageError with a message that names the argument.
 */
#include "command_line.h"

#include <algorithm>

namespace corehost {
namespace {

enum class Value { none, text, number, on_off };

// Exactly one of text and flag is set, chosen by value: flag for Value::none, text for the other
// kinds.
struct OptionSpec {
    const char *name;
    Value value;
    std::string CommandLine::*text;  // for options with a value
    bool CommandLine::*flag;         // for options without one
};

const OptionSpec kOptions[] = {
    {"--interactive", Value::none, nullptr, &CommandLine::interactive},
    {"--port", Value::number, &CommandLine::port, nullptr},
    {"--rom", Value::text, &CommandLine::rom, nullptr},
    {"--config", Value::text, &CommandLine::config, nullptr},
    {"--startup-mode", Value::text, &CommandLine::startup_mode, nullptr},
    {"--freebios", Value::none, nullptr, &CommandLine::freebios},
    {"--generated-firmware", Value::none, nullptr, &CommandLine::generated_firmware},
    {"--boot", Value::text, &CommandLine::boot, nullptr},
    {"--save-path", Value::text, &CommandLine::save_path, nullptr},
    {"--network", Value::on_off, &CommandLine::network, nullptr},
    {"--wfc", Value::on_off, &CommandLine::wfc, nullptr},
    {"--wfc-provider", Value::text, &CommandLine::wfc_provider, nullptr},
    {"--player-name", Value::text, &CommandLine::player_name, nullptr},
    {"--firmware-state-path", Value::text, &CommandLine::firmware_state_path, nullptr},
    {"--live-overlay-enable", Value::none, nullptr, &CommandLine::live_overlay_enable},
    {"--live-overlay-auto", Value::none, nullptr, &CommandLine::live_overlay_auto},
    {"--live-overlay-activation-delay-ms", Value::number, &CommandLine::live_overlay_activation_delay_ms, nullptr},
    {"--live-overlay-auto-delay-ms", Value::number, &CommandLine::live_overlay_auto_delay_ms, nullptr},
    {"--live-overlay-auto-cooldown-ms", Value::number, &CommandLine::live_overlay_auto_cooldown_ms, nullptr},
    {"--live-overlay-cache", Value::text, &CommandLine::live_overlay_cache, nullptr},
};

// A bare "--" is not an option, so it is taken as the firmware folder.
bool is_option(const std::string &arg) { return arg.size() > 2 && arg.compare(0, 2, "--") == 0; }

const OptionSpec *find_option(const std::string &arg) {
    const OptionSpec *spec = std::find_if(std::begin(kOptions), std::end(kOptions),
                                          [&arg](const OptionSpec &o) { return arg == o.name; });
    // The match is exact and case-sensitive, and there is no --name=value form, so "--port=1" is
    // an unknown option.
    return spec == std::end(kOptions) ? nullptr : spec;
}

bool is_decimal(const std::string &text) {
    // At most nine digits keeps any value below 10^9, inside the signed 32-bit range; signs such
    // as "+5" fail.
    return !text.empty() && text.size() <= 9 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void check_value(const OptionSpec &spec, const std::string &value) {
    // This check applies to every kind, so "--boot" followed by an empty string fails even though
    // its value is free text.
    if (value.empty())
        throw UsageError(std::string(spec.name) + " needs a value that is not empty");
    if (spec.value == Value::number && !is_decimal(value))
        throw UsageError(std::string(spec.name) + " needs a decimal number, not \"" + value + "\"");
    if (spec.value == Value::on_off && value != "on" && value != "off")
        throw UsageError(std::string(spec.name) + " needs on or off, not \"" + value + "\"");
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string> &args) {
    CommandLine line;
    bool have_firmware_dir = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (!is_option(arg)) {
            if (have_firmware_dir)
                throw UsageError("unexpected argument \"" + arg + "\": the firmware folder was already given");
            // An empty argument fails is_option, so it lands in this branch.
            if (arg.empty())
                throw UsageError("the firmware folder is empty");
            line.firmware_dir = arg;
            have_firmware_dir = true;
            continue;
        }
        const OptionSpec *spec = find_option(arg);
        if (spec == nullptr)
            throw UsageError("unknown option " + arg);
        if (spec->value == Value::none) {
            // Flags may repeat, since setting one to true twice changes nothing.
            line.*(spec->flag) = true;
            continue;
        }
        // Values are taken as they stand (a player may be called "--x"), but one of our own
        // options is no value: "--rom --config x" lacks the image.
        if (i + 1 >= args.size() || find_option(args[i + 1]) != nullptr)
            throw UsageError(arg + " needs a value");
        const std::string &value = args[++i];
        check_value(*spec, value);
        // A repeated value option overwrites the earlier value, so the last one wins.
        line.*(spec->text) = value;
    }
    // The final checks run in order (the folder, then --rom, then --config), so the first missing
    // one is reported.
    if (!have_firmware_dir)
        throw UsageError("the firmware folder is missing");
    if (line.rom.empty())
        throw UsageError("--rom is missing");
    if (line.config.empty())
        throw UsageError("--config is missing");
    // online() is just the enable flag, so the cache folder must come with it, and only with it.
    if (line.online() && line.live_overlay_cache.empty())
        throw UsageError("--live-overlay-enable needs --live-overlay-cache");
    if (!line.online() && !line.live_overlay_cache.empty())
        throw UsageError("--live-overlay-cache needs --live-overlay-enable");
    return line;
}

}  // namespace corehost
