// What the launcher hands over before a start, read and checked: the engine
// configuration, the controller database named in the environment, the firmware folder
// and the ARM9 program of the cartridge image.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace corehost {

struct HandoverError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Paths arrive as UTF-8; Windows needs them wide.
std::filesystem::path to_path(const std::string &utf8);
std::string to_utf8(const std::filesystem::path &path);
// "0x" and 8 uppercase hexadecimal digits, as the report writes addresses and values.
std::string hex32(uint32_t value);

// The cartridge digest of run.toml's [game] table (40 lowercase hex digits).
std::string read_cartridge_digest(const std::string &config_path);

// The controller database that NDS_GAMECONTROLLERDB names; returns its path.
std::string check_controller_db();

void check_firmware_dir(const std::string &path);

// The main RAM that an ARM9 program may occupy.
constexpr uint32_t kMainRamBase = 0x02000000;
constexpr uint32_t kMainRamSize = 0x00400000;

struct Arm9Program {
    uint32_t rom_offset = 0;
    uint32_t entry = 0;
    uint32_t load_address = 0;
    std::vector<uint8_t> bytes;
};

// Reads the header's ARM9 fields and the program they describe.
Arm9Program read_arm9_program(const std::string &rom_path);

}  // namespace corehost
