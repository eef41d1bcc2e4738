/*
 * Finds the demo cartridge and its stage-module caches in the build tree, and makes tampered
 * copies of a module cache for tests. module_files lists the files of a folder whose names contain
 * ".stage.", and copy_with_changed_code_byte copies each of them but alters only the ones whose
 * names start with the bank's prefix. The bytes to alter are located by searching for the bank's
 * first eight code bytes, read from the cartridge image, so the cartridge must be readable before
 * any copy is made.
 */
#include "demo_cartridge.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

extern "C" {
#include "demo.h"
}

namespace e2e {

fs::path demo_cartridge() { return build_path(TIDEWELL_DEMO_CARTRIDGE); }
fs::path demo_live_cache() { return build_path(TIDEWELL_DEMO_LIVE_CACHE); }
fs::path other_digest_cache() { return build_path(TIDEWELL_DEMO_OTHER_DIGEST_CACHE); }

std::vector<fs::path> module_files(const fs::path &folder) {
    std::vector<fs::path> files;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".stage.") != std::string::npos)
            files.push_back(entry.path());
    // directory_iterator gives no fixed order, so sorting makes the list the same on every run and
    // platform.
    std::sort(files.begin(), files.end());
    return files;
}

uint32_t expected_demo_result() { return demo_main(); }

std::string hex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

std::string copy_with_changed_code_byte(const fs::path &from, const fs::path &to, uint32_t bank) {
    fs::create_directories(to);
    char prefix[40];
    // The bank is printed as eight lowercase hex digits, so bank 0x02000000 gives the prefix
    // "nds_live_arm9_02000000_".
    std::snprintf(prefix, sizeof prefix, "nds_live_arm9_%08x_", static_cast<unsigned>(bank));
    // The bank's first 8 code bytes as the image holds them (the program starts at image
    // offset 0x4000 and is loaded at 0x02000000): the start of the first function, in its
    // record and in the closure.
    const std::string image_head = read_file(demo_cartridge()).substr(0x4000 + (bank - 0x02000000), 8);
    // Holds the name of the last module that matched the prefix; if it is still empty after the
    // loop, no module belongs to the bank.
    std::string changed;
    for (const fs::path &file : module_files(from)) {
        std::string bytes = read_file(file);
        const std::string name = file.filename().string();
        if (name.rfind(prefix, 0) == 0) {
            size_t at = bytes.find(image_head);
            if (at == std::string::npos)
                throw std::runtime_error(name + " does not carry the bank's code bytes");
            // Each search starts one byte past the previous match, so overlapping copies are found
            // as well; in each copy, bit 0x40 of the sixth byte is flipped.
            for (; at != std::string::npos; at = bytes.find(image_head, at + 1))
                bytes[at + 5] = char(bytes[at + 5] ^ 0x40);
            changed = name;
        }
        // Every module is written to the destination, changed or not, so the destination holds a
        // complete set.
        write_file(to / file.filename(), bytes);
    }
    if (changed.empty())
        throw std::runtime_error("no module for the bank");
    return changed;
}

}  // namespace e2e
