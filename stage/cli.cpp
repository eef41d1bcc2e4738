/*
 * Turns stagegen's argument list into a module. parse checks and collects the options, and
 * read_bank loads one bank from the file. Then either the given ranges are checked or ranges are
 * chosen from entry points, and generate_module and write_sources produce the output. Exceptions
 * thrown along that path are caught in run_stagegen, which prints the message as one escaped line
 * on err and returns 1. A successful run prints, on out, any left-out code, then each function,
 * then the module name.
 */
#include "cli.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "emit.hpp"
#include "ranges.hpp"
#include "text.hpp"

namespace stage {
namespace {

const char kUsage[] =
    "usage: stagegen --base ADDR --bank FILE --digest SHA1 --out DIR\n"
    "                (--range ISET:START:LENGTH ... | --entry ISET:ADDR ...)\n"
    "  ISET is arm or thumb; numbers are decimal or 0x-prefixed hexadecimal.\n";

// has_base tells an explicit base of 0 apart from no --base at all.
struct Options {
    std::uint32_t base = 0;
    bool has_base = false;
    std::string bank_file, digest, out_dir;
    std::vector<FunctionRange> ranges;
    std::vector<EntryPoint> entries;
};

// Decimal, or hexadecimal after "0x"; a leading zero does not make a number octal, and
// nothing but digits may follow (no sign, no blanks).
std::uint32_t parse_number(const std::string& text, const char* what) {
    // A bare "0x" is not taken as hexadecimal: it is read in decimal and fails on the x.
    const bool hex = text.size() > 2 && text[0] == '0' && text[1] == 'x';
    const unsigned radix = hex ? 16 : 10;
    std::uint64_t v = 0;
    bool ok = !text.empty();
    for (std::size_t i = hex ? 2 : 0; ok && i < text.size(); ++i) {
        const char c = text[i];
        // 16 marks a character that is no digit at all, so it fails in either radix.
        unsigned digit = 16;
        if (c >= '0' && c <= '9') digit = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f') digit = unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = unsigned(c - 'A' + 10);
        ok = digit < radix;
        v = v * radix + digit;
        // The bound is checked after every digit, so the 64-bit value can never overflow:
        // "0x100000000" fails at its ninth hexadecimal digit, while "4294967295" passes.
        ok = ok && v <= 0xFFFFFFFFull;
    }
    if (!ok) throw std::runtime_error(strf("%s \"%s\" is not a 32-bit number", what, text.c_str()));
    return static_cast<std::uint32_t>(v);
}

Iset parse_iset(const std::string& text) {
    if (text == "arm") return Iset::arm;
    if (text == "thumb") return Iset::thumb;
    throw std::runtime_error(strf("instruction set \"%s\" is neither arm nor thumb", text.c_str()));
}

// Splits at every colon and keeps empty parts. "arm:0x10" gives two parts and "" gives one empty
// part. "arm::4" gives three, and parse_number later rejects the empty middle one.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == ':')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

Options parse(const std::vector<std::string>& args) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Every option takes a value, so this is checked before the name is known: a lone trailing
        // "--foo" reports that it needs a value, not that it is unknown.
        if (i + 1 >= args.size()) throw std::runtime_error(strf("%s needs a value", a.c_str()));
        const std::string& v = args[++i];
        // A repeated scalar option keeps its last value, while --range and --entry accumulate.
        if (a == "--base") {
            o.base = parse_number(v, "bank base");
            o.has_base = true;
        } else if (a == "--bank") {
            o.bank_file = v;
        } else if (a == "--digest") {
            o.digest = v;
        } else if (a == "--out") {
            o.out_dir = v;
        } else if (a == "--range") {
            const auto p = split(v);
            if (p.size() != 3) throw std::runtime_error(strf("range \"%s\" is not ISET:START:LENGTH", v.c_str()));
            o.ranges.push_back({parse_iset(p[0]), parse_number(p[1], "range start"), parse_number(p[2], "range length")});
        } else if (a == "--entry") {
            const auto p = split(v);
            if (p.size() != 2) throw std::runtime_error(strf("entry point \"%s\" is not ISET:ADDR", v.c_str()));
            o.entries.push_back({parse_iset(p[0]), parse_number(p[1], "entry point")});
        } else {
            throw std::runtime_error(strf("unknown option %s", a.c_str()));
        }
    }
    if (!o.has_base || o.bank_file.empty() || o.digest.empty() || o.out_dir.empty())
        throw std::runtime_error("--base, --bank, --digest and --out are required");
    // The base must be bank-aligned: 0x02200000 passes and 0x02200800 fails.
    if (o.base % kBankSize) throw RangeError(o.base, "the bank base is not a multiple of 0x1000");
    // Equal emptiness means both kinds were given or neither was.
    if (o.ranges.empty() == o.entries.empty()) throw std::runtime_error("give either --range or --entry, not both or neither");
    // Uppercase digits are rejected, not folded to lowercase.
    bool digest_ok = o.digest.size() == 40;
    for (char c : o.digest) digest_ok = digest_ok && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    if (!digest_ok)
        throw std::runtime_error(strf("cartridge digest \"%s\" is not 40 lowercase hexadecimal digits", o.digest.c_str()));
    return o;
}

// The size is known before the first byte is read, so a device or a pipe named as the
// bank can neither block nor make the read grow without end.
Bank read_bank(const Options& o) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path path(o.bank_file);
    if (!fs::is_regular_file(path, ec))
        throw RangeError(o.base, strf("the bank file %s is not a regular file", o.bank_file.c_str()));
    const std::uintmax_t size = fs::file_size(path, ec);
    // ec here is the error from file_size.
    if (ec) throw RangeError(o.base, strf("cannot read the bank file %s", o.bank_file.c_str()));
    if (size != kBankSize)
        throw RangeError(o.base, strf("the bank file %s holds %ju bytes, not 4096", o.bank_file.c_str(), size));
    Bank bank;
    bank.base = o.base;
    // One byte more than a bank is asked for. If the file grew after its size was checked, gcount
    // reaches kBankSize + 1 and the read is rejected. The extra byte is dropped below.
    bank.bytes.resize(kBankSize + 1);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bank.bytes.data()), static_cast<std::streamsize>(bank.bytes.size()));
    if (in.bad() || in.gcount() != static_cast<std::streamsize>(kBankSize))
        throw RangeError(o.base, strf("cannot read 4096 bytes from the bank file %s", o.bank_file.c_str()));
    bank.bytes.resize(kBankSize);
    return bank;
}

// The error line stays one line whatever the input held: control characters are
// written as \xNN.
std::string one_line(const std::string& text) {
    std::string line;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass through unchanged, so UTF-8 text stays readable, while a newline
        // becomes \x0A.
        if (u < 0x20 || u == 0x7F)
            line += strf("\\x%02X", u);
        else
            line += c;
    }
    return line;
}

} // namespace

int run_stagegen(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // Only an empty argument list prints the usage. Any other bad command line goes through parse
    // and gets its own message.
    if (args.empty()) {
        err << kUsage;
        return 1;
    }
    try {
        const Options o = parse(args);
        const Bank bank = read_bank(o);
        std::vector<Function> functions;
        if (!o.ranges.empty()) {
            functions = check_ranges(bank, o.ranges);
        } else {
            RangeChoice choice = choose_ranges(bank, o.entries);
            // Code that choose_ranges skipped is reported on out as information, not as an error,
            // and does not change the exit code.
            for (const LeftOut& l : choice.left_out)
                out << strf("left out: %s code at %08X: %s\n", iset_name(l.iset), l.start, l.reason.c_str());
            functions = std::move(choice.functions);
        }
        const ModuleSources m = generate_module(bank, functions, o.digest);
        // The sources are written before the function list is printed, so an exception from
        // write_sources leaves no function lines on out.
        write_sources(m, o.out_dir);
        for (const Function& f : functions)
            out << strf("function %s %08X %u\n", f.iset == Iset::arm ? "arm" : "thumb", f.start, f.length);
        out << "module " << m.file_stem() << ".stage.dll\n";
        return 0;
    } catch (const std::exception& e) {
        // Whatever was already printed on out stays there; err gets exactly one line.
        err << "stagegen: " << one_line(e.what()) << "\n";
        return 1;
    }
}

} // namespace stage
