// A whole module: the three sources, named, with hash and generation id derived
// from their content, so equal input gives the same module and other content
// another hash.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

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

// Creates `path` as a new file holding `text`. The create is exclusive and follows no
// link, so whatever already sits at the name, a link planted there included, is never
// written through: the create fails instead. `created` tells whether the name now holds
// a file of ours, to be removed when filling it failed.
bool create_new_file(const std::filesystem::path& path, const std::string& text, bool& created) {
#ifdef _WIN32
    const int fd = ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
#endif
    created = fd >= 0;
    if (!created) return false;
    bool ok = true;
    for (std::size_t done = 0; ok && done < text.size();) {
        const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(text.size() - done, 1u << 30));
#ifdef _WIN32
        const int n = ::_write(fd, text.data() + done, chunk);
#else
        const ssize_t n = ::write(fd, text.data() + done, chunk);
        if (n < 0 && errno == EINTR) continue;
#endif
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
#ifdef _WIN32
    return ::_close(fd) == 0 && ok;
#else
    return ::close(fd) == 0 && ok;
#endif
}

// Frees a scratch or set-aside name, whether an earlier run left it taken or this run
// set an old source (a link to a file elsewhere, maybe) aside there, without touching
// what a link there points at. On POSIX the name is unlinked. Under Wine a Unix symbolic
// link looks like the file it names, and deleting it deletes that file, while a rename
// onto it replaces the name alone: so on Windows an empty file of our own (created new
// under a unique name) is moved onto the name first and then deleted. Whatever cannot be
// removed stays, and the exclusive create that follows fails on it.
void free_name(const std::filesystem::path& path) {
#ifdef _WIN32
    wchar_t placeholder[MAX_PATH];
    if (GetTempFileNameW(path.parent_path().c_str(), L"stg", 0, placeholder) == 0) return;
    if (!MoveFileExW(placeholder, path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(placeholder);
        return;
    }
    DeleteFileW(path.c_str());
#else
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
#endif
}

// Whether set_aside leaves `target` free (natively) or still holding the old source.
#ifdef _WIN32
constexpr bool kSetAsideFreesTarget = false;
#else
constexpr bool kSetAsideFreesTarget = true;
#endif

// Sets the old source at `target` aside at `old`, a name freed before, until the new one
// is in place. Natively the old file, or a link as such, moves there and leaves `target`
// free. Under Wine moving a Unix symbolic link moves the file it names, out of its own
// folder, instead: so on Windows the old content is copied there (read through a link,
// into a file created new) and `target` keeps the old source until the new one replaces
// the name.
void set_aside(const std::filesystem::path& target, const std::filesystem::path& old, std::error_code& ec) {
#ifdef _WIN32
    ec.clear();
    if (!CopyFileW(target.c_str(), old.c_str(), TRUE))
        ec.assign(static_cast<int>(GetLastError()), std::system_category());
#else
    std::filesystem::rename(target, old, ec);
#endif
}

// Holds the output folder for one run while it swaps the sources, so that two runs into
// one folder never take each other's scratch or set-aside names and the three sources
// always come from one run. It leaves no file behind, and a process that dies lets go of
// it: natively a lock on the folder itself, on Windows a mutex named after the folder.
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& dir) {
#ifdef _WIN32
        // One folder, one name, however it is spelt: absolute, normalised, without a
        // trailing separator and in one case.
        std::wstring path = std::filesystem::absolute(dir).lexically_normal().wstring();
        while (path.size() > 3 && path.back() == L'\\') path.pop_back();
        CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
        qk::Sha1 sha;
        sha.update(path.data(), path.size() * sizeof(wchar_t));
        const std::string digest = sha.hex_digest();
        const std::wstring name = L"Local\\tidewell-stagegen-" + std::wstring(digest.begin(), digest.end());
        mutex_ = CreateMutexW(nullptr, FALSE, name.c_str());
        if (mutex_ == nullptr) fail(dir, strf("error %lu", GetLastError()));
        // An abandoned mutex was held by a run that died: its names are freed anew.
        const DWORD waited = WaitForSingleObject(mutex_, INFINITE);
        if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
            const DWORD error = GetLastError();
            CloseHandle(mutex_);
            fail(dir, strf("error %lu", error));
        }
#else
        fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) fail(dir, std::strerror(errno));
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd_);
            fail(dir, std::strerror(error));
        }
#endif
    }
    ~FolderLock() {
#ifdef _WIN32
        ReleaseMutex(mutex_);
        CloseHandle(mutex_);
#else
        ::close(fd_);
#endif
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    [[noreturn]] static void fail(const std::filesystem::path& dir, const std::string& reason) {
        throw std::runtime_error(strf("cannot write %s: cannot lock it: %s", dir.string().c_str(), reason.c_str()));
    }

#ifdef _WIN32
    HANDLE mutex_ = nullptr;
#else
    int fd_ = -1;
#endif
};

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
// complete do they replace the old ones, each old file set aside until the last is in
// place, so a failure anywhere puts every old source back. Whatever an earlier run left
// at a scratch or set-aside name is removed first, and an old source set aside is
// removed last, in the same way: the name goes, never what a link there points at. Runs
// into one folder take their turns, each holding the folder from its first look at the
// old sources to its last removal.
void write_sources(const ModuleSources& m, const std::string& dir) {
    namespace fs = std::filesystem;
    struct Output {
        fs::path target, fresh, old;
        const std::string* text;
        bool had_old = false, fresh_written = false, aside = false, placed = false;
    };
    std::error_code ec;
    fs::create_directories(dir, ec);
    const FolderLock lock(dir);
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
            if (o->aside) {
                if (o->placed || kSetAsideFreesTarget)
                    fs::rename(o->old, o->target, ec);
                else
                    free_name(o->old);  // the old source still holds its name
            }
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
        free_name(o.fresh);
        free_name(o.old);
    }
    for (Output& o : outputs)
        if (!create_new_file(o.fresh, *o.text, o.fresh_written)) fail(o.fresh, "cannot create or fill it");
    for (Output& o : outputs) {
        if (o.had_old) {
            set_aside(o.target, o.old, ec);
            if (ec) fail(o.target, ec.message());
            o.aside = true;
        }
        fs::rename(o.fresh, o.target, ec);
        if (ec) fail(o.target, ec.message());
        o.fresh_written = false;
        o.placed = true;
    }
    for (Output& o : outputs)
        if (o.had_old) free_name(o.old);
}

} // namespace stage
