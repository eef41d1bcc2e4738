/*
 * Reads and checks the inputs the engine receives before a start, and turns every failure into a
 * HandoverError whose message names the input and its path. Paths travel as UTF-8 strings and
 * become filesystem paths only where they are used, through to_path. The configuration is parsed
 * as TOML for its [game] sha1 digest, and the controller database is found through an environment
 * variable and read once. The cartridge header's ARM9 fields are checked against the image size
 * and against main RAM before any program bytes are read.
 */
#include "handover.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <toml++/toml.h>

namespace corehost {
namespace {

bool is_lower_hex(const std::string &text, size_t digits) {
    // Only the exact length and the digits 0-9 and a-f count, so capital letters fail.
    if (text.size() != digits)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::string read_file(const std::string &path, const char *what) {
    std::ifstream in(to_path(path), std::ios::binary);
    if (!in)
        throw HandoverError(std::string("cannot read ") + what + " " + path);
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file gives empty text rather than an error; only a failed read (badbit) is refused.
    if (in.bad())
        throw HandoverError(std::string("cannot read ") + what + " " + path);
    return text.str();
}

uint32_t le32(const std::string &bytes, size_t offset) {
    // Assembles a little-endian word byte by byte, widening each byte through uint8_t so that a
    // high bit does not sign-extend from char; offset + 3 must lie inside bytes.
    return uint32_t(uint8_t(bytes[offset])) | uint32_t(uint8_t(bytes[offset + 1])) << 8 |
           uint32_t(uint8_t(bytes[offset + 2])) << 16 | uint32_t(uint8_t(bytes[offset + 3])) << 24;
}

}  // namespace

std::filesystem::path to_path(const std::string &utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string hex32(uint32_t value) {
    char text[16];
    // %08X gives eight digits for a 32-bit value, so the text is ten characters and fits in 16.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

std::string to_utf8(const std::filesystem::path &path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string read_cartridge_digest(const std::string &config_path) {
    const std::string text = read_file(config_path, "the engine configuration");
    toml::table config;
    try {
        config = toml::parse(text, config_path);
    } catch (const toml::parse_error &e) {
        std::ostringstream message;
        message << "the engine configuration " << config_path << " is not valid TOML: " << e.description()
                << " (line " << e.source().begin.line << ", column " << e.source().begin.column << ")";
        throw HandoverError(message.str());
    }
    // value<std::string>() is empty both when the key is absent and when it is not a string, so
    // sha1 = 12 gets the same message.
    const std::optional<std::string> sha1 = config["game"]["sha1"].value<std::string>();
    if (!sha1)
        throw HandoverError("the engine configuration " + config_path + " has no [game] sha1 string");
    if (!is_lower_hex(*sha1, 40))
        throw HandoverError("the cartridge digest \"" + *sha1 + "\" is not 40 lowercase hexadecimal digits");
    return *sha1;
}

std::string check_controller_db() {
#ifdef _WIN32
    const wchar_t *wide = _wgetenv(L"NDS_GAMECONTROLLERDB");
    const std::string path = wide != nullptr ? to_utf8(std::filesystem::path(wide)) : std::string();
#else
    const char *value = std::getenv("NDS_GAMECONTROLLERDB");
    const std::string path = value != nullptr ? value : "";
#endif
    if (path.empty())
        throw HandoverError("NDS_GAMECONTROLLERDB is not set");
    std::error_code error;
    // A folder is refused here; anything else, including a missing file, is left to read_file to
    // report.
    if (std::filesystem::is_directory(to_path(path), error))
        throw HandoverError("NDS_GAMECONTROLLERDB names a folder, not the controller database: " + path);
    // The file is read only to prove that it can be read; its contents are discarded.
    read_file(path, "the controller database");
    return path;
}

void check_firmware_dir(const std::string &path) {
    std::error_code error;
    if (!std::filesystem::is_directory(to_path(path), error))
        throw HandoverError("the firmware folder " + path + " does not exist");
}

Arm9Program read_arm9_program(const std::string &rom_path) {
    // Only the header and the program are read: the image is 64 MiB.
    std::ifstream in(to_path(rom_path), std::ios::binary | std::ios::ate);
    if (!in)
        throw HandoverError("cannot read the cartridge image " + rom_path);
    const uint64_t image_size = uint64_t(in.tellg());
    std::string header(0x200, '\0');
    in.seekg(0);
    // The header fields end at 0x30, so the 0x200-byte header bounds every le32 read below.
    if (image_size < header.size() || !in.read(header.data(), std::streamsize(header.size())))
        throw HandoverError("the cartridge image " + rom_path + " is too small for a header");
    Arm9Program program;
    program.rom_offset = le32(header, 0x20);
    program.entry = le32(header, 0x24);
    program.load_address = le32(header, 0x28);
    const uint32_t size = le32(header, 0x2C);
    // Checked in 64 bits so that no sum can wrap.
    const uint64_t ram_end = uint64_t(kMainRamBase) + kMainRamSize;
    const uint64_t load_end = uint64_t(program.load_address) + size;
    // For example, offset 0xFFFFFF00 with size 0x200 sums to 0x100000100 in 64 bits and is
    // refused, where a 32-bit sum would wrap to 0x100; size 0 is refused here too.
    if (size == 0 || uint64_t(program.rom_offset) + size > image_size)
        throw HandoverError("the ARM9 program (offset " + hex32(program.rom_offset) + ", size " + hex32(size) +
                            ") does not lie inside the cartridge image");
    if (program.load_address < kMainRamBase || load_end > ram_end)
        throw HandoverError("the ARM9 program (load address " + hex32(program.load_address) + ", size " +
                            hex32(size) + ") does not fit into main RAM");
    // The Thumb bit is ignored for the range check, so entry 0x02000011 passes for a 0x100-byte
    // program loaded at 0x02000000.
    const uint32_t entry = program.entry & ~1u;
    if (entry < program.load_address || entry >= load_end)
        throw HandoverError("the ARM9 entry " + hex32(program.entry) + " lies outside the program");
    program.bytes.resize(size);
    in.seekg(std::streamoff(program.rom_offset));
    if (!in.read(reinterpret_cast<char *>(program.bytes.data()), std::streamsize(size)))
        throw HandoverError("cannot read the ARM9 program from " + rom_path);
    return program;
}

}  // namespace corehost
