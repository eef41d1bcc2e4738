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

// Each source is written beside its final name first; only when all three are
// complete do they replace the old ones, each old file moved aside until the last is in
// place, so a failure anywhere puts every old source back.
void write_sources(const ModuleSources& m, const std::string& dir) {
    namespace fs = std::filesystem;
    struct Output {
        fs::path target, fresh, old;
        const std::string* text;
        bool had_old = false, fresh_written = false, moved_aside = false, placed = false;
    };
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::vector<Output> outputs;
    for (const auto& [name, text] : {std::pair{m.bank_name + ".c", &m.bank_source},
                                     std::pair{m.bank_name + "_dispatch.c", &m.dispatch_source},
                                     std::pair{m.bank_name + "_live.c", &m.live_source}}) {
        const fs::path target = fs::path(dir) / name;
        outputs.push_back({target, fs::path(target) += ".new", fs::path(target) += ".old", text});
    }
    auto fail = [&](const fs::path& path, const std::string& reason) {
        for (auto o = outputs.rbegin(); o != outputs.rend(); ++o) {
            if (o->placed && !o->had_old) fs::remove(o->target, ec);
            if (o->moved_aside) fs::rename(o->old, o->target, ec);
            if (o->fresh_written) fs::remove(o->fresh, ec);
        }
        throw std::runtime_error(strf("cannot write %s: %s", path.string().c_str(), reason.c_str()));
    };
    for (Output& o : outputs) {
        const fs::file_status status = fs::status(o.target, ec);
        o.had_old = fs::exists(status);
        if (o.had_old && !fs::is_regular_file(status)) fail(o.target, "it is not a file");
    }
    for (Output& o : outputs) {
        std::ofstream f(o.fresh, std::ios::binary | std::ios::trunc);
        o.fresh_written = bool(f);
        f.write(o.text->data(), static_cast<std::streamsize>(o.text->size()));
        f.close();
        if (!f) fail(o.fresh, "cannot create or fill it");
    }
    for (Output& o : outputs) {
        if (o.had_old) {
            fs::rename(o.target, o.old, ec);
            if (ec) fail(o.target, ec.message());
            o.moved_aside = true;
        }
        fs::rename(o.fresh, o.target, ec);
        if (ec) fail(o.target, ec.message());
        o.fresh_written = false;
        o.placed = true;
    }
    for (Output& o : outputs)
        if (o.had_old) fs::remove(o.old, ec);
}

} // namespace stage
