#include "cli.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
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

struct Options {
    std::uint32_t base = 0;
    bool has_base = false;
    std::string bank_file, digest, out_dir;
    std::vector<FunctionRange> ranges;
    std::vector<EntryPoint> entries;
};

std::uint32_t parse_number(const std::string& text, const char* what) {
    std::size_t used = 0;
    unsigned long long v = 0;
    try {
        v = std::stoull(text, &used, 0);
    } catch (const std::exception&) {
        used = 0;
    }
    if (text.empty() || used != text.size() || v > 0xFFFFFFFFull || text[0] == '-' || text[0] == '+')
        throw std::runtime_error(strf("%s \"%s\" is not a 32-bit number", what, text.c_str()));
    return static_cast<std::uint32_t>(v);
}

Iset parse_iset(const std::string& text) {
    if (text == "arm") return Iset::arm;
    if (text == "thumb") return Iset::thumb;
    throw std::runtime_error(strf("instruction set \"%s\" is neither arm nor thumb", text.c_str()));
}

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
        if (i + 1 >= args.size()) throw std::runtime_error(strf("%s needs a value", a.c_str()));
        const std::string& v = args[++i];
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
    if (o.base % kBankSize) throw RangeError(o.base, "the bank base is not a multiple of 0x1000");
    if (o.ranges.empty() == o.entries.empty()) throw std::runtime_error("give either --range or --entry, not both or neither");
    bool digest_ok = o.digest.size() == 40;
    for (char c : o.digest) digest_ok = digest_ok && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    if (!digest_ok)
        throw std::runtime_error(strf("cartridge digest \"%s\" is not 40 lowercase hexadecimal digits", o.digest.c_str()));
    return o;
}

Bank read_bank(const Options& o) {
    std::ifstream in(o.bank_file, std::ios::binary);
    if (!in) throw std::runtime_error(strf("cannot read the bank file %s", o.bank_file.c_str()));
    Bank bank;
    bank.base = o.base;
    bank.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (bank.bytes.size() != kBankSize)
        throw RangeError(o.base, strf("the bank file %s holds %zu bytes, not 4096", o.bank_file.c_str(), bank.bytes.size()));
    return bank;
}

} // namespace

int run_stagegen(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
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
            for (const LeftOut& l : choice.left_out)
                out << strf("left out: %s code at %08X: %s\n", iset_name(l.iset), l.start, l.reason.c_str());
            functions = std::move(choice.functions);
        }
        const ModuleSources m = generate_module(bank, functions, o.digest);
        write_sources(m, o.out_dir);
        for (const Function& f : functions)
            out << strf("function %s %08X %u\n", f.iset == Iset::arm ? "arm" : "thumb", f.start, f.length);
        out << "module " << m.file_stem() << ".stage.dll\n";
        return 0;
    } catch (const std::exception& e) {
        err << "stagegen: " << e.what() << "\n";
        return 1;
    }
}

} // namespace stage
