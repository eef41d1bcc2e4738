#include "arm_asm.h"

#include "process.h"

#include <cstdio>

namespace stage_test {

std::vector<uint8_t> assemble(const std::string &source, bool thumb, uint32_t address) {
    TempDir dir;
    write_file(dir.file("code.s"),
               std::string(".arch armv5te\n.global _start\n") + (thumb ? ".thumb\n" : ".arm\n") + "_start:\n" + source +
                   "\n");
    char text_address[16];
    std::snprintf(text_address, sizeof text_address, "0x%08x", address);
    run_checked({"arm-none-eabi-as", "-march=armv5te", "-o", dir.file("code.o"), dir.file("code.s")});
    run_checked({"arm-none-eabi-ld", "--no-warn-rwx-segments", "-Ttext=" + std::string(text_address), "-o",
                 dir.file("code.elf"), dir.file("code.o")});
    run_checked({"arm-none-eabi-objcopy", "-O", "binary", "-j", ".text", dir.file("code.elf"), dir.file("code.bin")});
    const std::string bytes = read_file(dir.file("code.bin"));
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace stage_test
