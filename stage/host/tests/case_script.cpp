/*
 * Interprets a line-based script against the engine. The first word of each line chooses an action
 * on the host or on g_cpu, and the rest of the line holds its hexadecimal operands. Only run and
 * dump lines add text to the output, which is returned once every line has been read. Blank lines
 * are skipped, and a line with an unknown first word throws runtime_error naming that line.
 */
#include "case_script.h"

#include "engine.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace {

// Reads the next word as hex, so "1f" gives 31. A missing or non-hex word makes std::stoul throw.
uint32_t number(std::istream &in) {
    std::string text;
    in >> text;
    return uint32_t(std::stoul(text, nullptr, 16));
}

// Always eight zero-padded digits, so output columns line up.
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

}  // namespace

std::string run_case_script(const std::string &script) {
    std::istringstream lines(script);
    std::ostringstream out;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string op;
        in >> op;
        if (op == "module") {
            std::string path;
            // Takes the rest of the line after leading spaces, so a path may contain spaces.
            std::getline(in >> std::ws, path);
            host::load_module(path);
        } else if (op == "reset") {
            host::reset();
        } else if (op == "write") {
            const uint32_t address = number(in);
            std::string text;
            in >> text;
            std::vector<uint8_t> bytes;
            // Takes two digits per byte. An odd trailing digit is ignored, so "a1b" writes only
            // 0xa1.
            for (size_t i = 0; i + 1 < text.size(); i += 2)
                bytes.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
            host::write_bytes(address, bytes);
        } else if (op == "reg") {
            const uint32_t n = number(in);
            // The mask keeps the index within r0 to r15, so register 17 writes r1.
            g_cpu.r[n & 15] = number(in);
        } else if (op == "cpsr") {
            g_cpu.cpsr = number(in);
        } else if (op == "run") {
            const uint32_t entry = number(in);
            const host::RunResult result = host::run(entry, number(in) != 0);
            out << "stop " << host::stop_name(result.stop) << " " << hex(result.address) << " insns "
                << result.instructions;
            for (uint32_t r : g_cpu.r)
                out << " " << hex(r);
            out << " " << hex(g_cpu.cpsr) << "\n";
        } else if (op == "dump") {
            const uint32_t address = number(in);
            out << "dump " << hex(address) << " ";
            for (uint8_t byte : host::read_bytes(address, number(in)))
                out << hex(byte).substr(6);
            out << "\n";
        } else if (!op.empty()) {
            throw std::runtime_error("unknown script line: " + line);
        }
    }
    return out.str();
}
