/*
 * Assembles source text into raw bytes by running the arm-none-eabi assembler, linker and objcopy
 * in a temporary folder, then reads label addresses back through nm; assemble only prepends the
 * starting state and keeps the bytes.
 */
#include "arm_asm.h"

#include "process.h"

#include <cstdio>
#include <sstream>

namespace stage_test {

Assembled assemble_program(const std::string &source, uint32_t address) {
    TempDir dir;
    write_file(dir.file("code.s"), ".arch armv5te\n.global _start\n_start:\n" + source + "\n");
    char text_address[16];
    std::snprintf(text_address, sizeof text_address, "0x%08x", address);
    run_checked({"arm-none-eabi-as", "-march=armv5te", "-o", dir.file("code.o"), dir.file("code.s")});
    // -Ttext links .text at address, so absolute branch targets and label values match where the
    // code will run.
    run_checked({"arm-none-eabi-ld", "--no-warn-rwx-segments", "-Ttext=" + std::string(text_address), "-o",
                 dir.file("code.elf"), dir.file("code.o")});
    // Only .text is copied out, as a flat image whose first byte sits at address.
    run_checked({"arm-none-eabi-objcopy", "-O", "binary", "-j", ".text", dir.file("code.elf"), dir.file("code.bin")});
    Assembled result;
    const std::string bytes = read_file(dir.file("code.bin"));
    result.bytes.assign(bytes.begin(), bytes.end());
    std::istringstream symbols(run_checked({"arm-none-eabi-nm", dir.file("code.elf")}));
    std::string value, type, name;
    // Each nm line reads as a hexadecimal address, a type letter and a name.
    while (symbols >> value >> type >> name)
        result.symbols[name] = uint32_t(std::stoul(value, nullptr, 16));
    return result;
}

std::vector<uint8_t> assemble(const std::string &source, bool thumb, uint32_t address) {
    return assemble_program(std::string(thumb ? ".thumb\n" : ".arm\n") + source, address).bytes;
}

}  // namespace stage_test
