// A whole module: the three sources, named, with hash and generation id derived
// from their content, so equal input gives the same module and other content
// another hash.
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <qk/sha1.hpp>

#include "emit.hpp"
#include "text.hpp"

namespace stage {
namespace {

std::string digest_of(const char* tag, const std::string& bank, const std::string& dispatch, const std::string& cartridge) {
    qk::Sha1 sha;
    for (const std::string* part : {&bank, &dispatch, &cartridge}) {
        const std::string len = strf("%s %zu\n", tag, part->size());
        sha.update(len.data(), len.size());
        sha.update(part->data(), part->size());
    }
    return sha.hex_digest();
}

} // namespace

ModuleSources generate_module(const Bank& bank, const std::vector<Function>& functions, const std::string& cartridge_digest) {
    ModuleSources m;
    m.bank_name = bank_name_of(bank.base);
    m.bank_source = emit_bank_source(bank, functions, m.bank_name);
    m.dispatch_source = emit_dispatch_source(functions, bank, m.bank_name);
    m.bank_hash = digest_of("bank-hash", m.bank_source, m.dispatch_source, cartridge_digest).substr(0, 20);
    m.generation_id = digest_of("generation", m.bank_source, m.dispatch_source, cartridge_digest);
    m.live_source = emit_live_source(m.bank_name, m.bank_hash, cartridge_digest, m.generation_id);
    return m;
}

void write_sources(const ModuleSources& m, const std::string& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(dir, ec);
    const std::pair<std::string, const std::string*> files[] = {{m.bank_name + ".c", &m.bank_source},
                                                                {m.bank_name + "_dispatch.c", &m.dispatch_source},
                                                                {m.bank_name + "_live.c", &m.live_source}};
    std::vector<fs::path> written;
    for (const auto& [name, text] : files) {
        const fs::path path = fs::path(dir) / name;
        std::ofstream f(path, std::ios::binary);
        if (f) {
            written.push_back(path);
            f.write(text->data(), static_cast<std::streamsize>(text->size()));
            f.close();
        }
        if (!f) {
            for (const fs::path& p : written) fs::remove(p, ec);
            throw std::runtime_error(strf("cannot write %s", path.string().c_str()));
        }
    }
}

} // namespace stage
