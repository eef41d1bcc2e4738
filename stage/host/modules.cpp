// Loading stage modules, finding translated code through their dispatch tables, and
// checking a module's description and code bytes.
#include "engine_internal.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <deque>
#include <unordered_map>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace host {
namespace {

// A deque keeps references to its elements valid when more are pushed at the back, so the
// references that add_module returns stay usable as later modules load, until unload_modules
// clears it.
std::deque<Module> g_modules;
// Bank base -> indices into g_modules, in registration order.
std::unordered_map<uint32_t, std::vector<size_t>> g_banks;

using BankInfoFn = const live_bank_info *(*)();
using GenerationIdFn = const char *(*)();

constexpr char kBankPrefix[] = "nds_live_arm9_";

// A 16-character buffer holds the ten characters of the result and its NUL, e.g. 0x2000 becomes
// "0x00002000".
std::string hex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIX32, value);
    return text;
}

// Needs exactly digits characters, all of them 0-9 or a-f: uppercase digits, a null pointer, or a
// longer or shorter string fail.
bool is_lower_hex(const char *text, size_t digits) {
    if (text == nullptr || std::strlen(text) != digits)
        return false;
    return std::all_of(text, text + digits, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The base named by a bank name, or 1 (never a base) when the name is malformed.
uint32_t base_of(const char *bank_name) {
    // sizeof counts the array's NUL, so the subtraction leaves the 14 characters of the prefix.
    const size_t prefix = sizeof kBankPrefix - 1;
    if (bank_name == nullptr || std::strncmp(bank_name, kBankPrefix, prefix) != 0 ||
        !is_lower_hex(bank_name + prefix, 8))
        return 1;
    // Exactly eight hex digits always fit in 32 bits, so the conversion cannot overflow.
    return uint32_t(std::strtoul(bank_name + prefix, nullptr, 16));
}

#ifdef _WIN32
std::wstring to_wide(const std::string &text) {
    // The first call returns the wide length including the terminator, hence n - 1 characters; a
    // failed conversion or an empty text gives an empty string.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1)
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), n);
    return wide;
}

void *open_library(const std::string &path) {
    HMODULE handle = LoadLibraryW(to_wide(path).c_str());
    if (handle == nullptr)
        throw std::runtime_error("cannot load " + path + ": error " + std::to_string(GetLastError()));
    return reinterpret_cast<void *>(handle);
}
void *library_symbol(void *handle, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void close_library(void *handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
#else
void *open_library(const std::string &path) {
    // RTLD_NOW resolves every symbol now, so a missing one fails here rather than on first call;
    // RTLD_LOCAL keeps this module's symbols from resolving other modules' references.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        throw std::runtime_error("cannot load " + path + ": " + dlerror());
    return handle;
}
void *library_symbol(void *handle, const char *name) { return dlsym(handle, name); }
void close_library(void *handle) { dlclose(handle); }
#endif

const Module &add_module(Module module) {
    // The check comes before anything is stored, so a rejected module leaves g_modules and g_banks
    // unchanged.
    if (module.info == nullptr || module.info->dispatch == nullptr || module.info->dispatch_len == 0)
        throw std::runtime_error("module " + module.path + " has no dispatch table");
    // A malformed bank name yields 1 here.
    module.base = base_of(module.info->bank_name);
    // The index that the new module will have once it is pushed.
    const size_t index = g_modules.size();
    g_modules.push_back(std::move(module));
    const live_bank_info &info = *g_modules.back().info;
    // Every bank is a multiple of 0x1000, so the starting value 1 never equals one and the first
    // entry always registers. Each run of consecutive entries in one bank adds the index once:
    // entries 0x02001000, 0x02001004 and 0x02002000 add it under 0x02001000 and under 0x02002000.
    uint32_t last_bank = 1;
    for (uint32_t i = 0; i < info.dispatch_len; ++i) {
        const uint32_t bank = info.dispatch[i].arm_addr & ~0xFFFu;
        if (bank != last_bank)
            g_banks[bank].push_back(index);
        last_bank = bank;
    }
    return g_modules.back();
}

// True when memory holds the length code bytes at address.
bool in_memory(uint32_t address, uint32_t length, const uint8_t *bytes) {
    // Memory is read through read_bytes, so bytes outside every region compare as the outside
    // pages hold them, or as zero.
    return read_bytes(address, length) == std::vector<uint8_t>(bytes, bytes + length);
}

const live_dispatch_entry *search(const live_bank_info &info, uint32_t address, bool thumb) {
    const live_dispatch_entry *end = info.dispatch + info.dispatch_len;
    // lower_bound needs the table sorted by arm_addr, which check_bank_info tests. Only the first
    // entry at the address is looked at, and a match with the other instruction set counts as
    // none.
    const live_dispatch_entry *it = std::lower_bound(
        info.dispatch, end, address, [](const live_dispatch_entry &e, uint32_t a) { return e.arm_addr < a; });
    if (it == end || it->arm_addr != address || (it->thumb != 0) != thumb)
        return nullptr;
    return it;
}

// Reads of a loaded module's tables stay inside its image: a pointer or a length that a
// damaged module holds is caught here instead of faulting when the engine follows it.
class ImageBounds {
public:
    explicit ImageBounds(std::vector<detail::ImageSpan> spans) : spans_(std::move(spans)) {}

    bool holds(const void *data, uint64_t size, bool code = false) const {
        const detail::ImageSpan *span = span_of(data);
        // The size is compared with what remains of the span, so data + size is never formed and
        // cannot wrap. In a span [0x1000, 0x2000), 0x100 bytes at 0x1F00 fit and 0x101 do not.
        // When code is asked for, the span must be executable.
        return span != nullptr && size <= span->end - reinterpret_cast<uintptr_t>(data) && (span->code || !code);
    }
    // A NUL-terminated string that ends inside the span where it starts.
    bool holds_string(const char *text) const {
        const detail::ImageSpan *span = span_of(text);
        // memchr stops at the end of the span where the text starts, so an unterminated string is
        // never followed past it.
        return span != nullptr && std::memchr(text, 0, span->end - reinterpret_cast<uintptr_t>(text)) != nullptr;
    }

private:
    // This is a linear scan that returns the first span containing the address.
    const detail::ImageSpan *span_of(const void *data) const {
        const auto address = reinterpret_cast<uintptr_t>(data);
        for (const detail::ImageSpan &span : spans_)
            if (address >= span.begin && address < span.end)
                return &span;
        return nullptr;
    }

    std::vector<detail::ImageSpan> spans_;
};

template <class T>
bool aligned(const T *pointer) {
    return reinterpret_cast<uintptr_t>(pointer) % alignof(T) == 0;
}

// The first fault of a loaded module's tables that would let the engine read outside the
// module or through a misaligned pointer, or "" when its bank description, dispatch
// table, validation records and closure can be read.
std::string table_problem(const live_bank_info *info, const char *generation_id, const ImageBounds &image) {
    // Alignment first: a misaligned record is not read at all.
    if (!aligned(info))
        return "its bank description is not aligned";
    // The record must be inside the module before any of its fields is read, so this check
    // precedes the string and table checks.
    if (!image.holds(info, sizeof *info))
        return "its bank description lies outside the module";
    // The generation id is checked with the description's strings, so load_module can copy it
    // afterwards.
    for (const char *text : {info->bank_name, info->bank_hash, info->cartridge_digest, generation_id})
        if (!image.holds_string(text))
            return "a name or digest of its bank description lies outside the module";
    if (!aligned(info->dispatch))
        return "its dispatch table is not aligned";
    // The product is formed in 64 bits, so a huge entry count cannot wrap into a small size that
    // would pass.
    if (info->dispatch_len == 0 ||
        !image.holds(info->dispatch, uint64_t(info->dispatch_len) * sizeof(live_dispatch_entry)))
        return "its dispatch table of " + std::to_string(info->dispatch_len) + " entries lies outside the module";
    // Consecutive entries of one function share a record, so each record is checked once per run.
    // A record that reappears after another is checked again.
    const live_validation_record *checked = nullptr;
    for (uint32_t i = 0; i < info->dispatch_len; ++i) {
        const live_dispatch_entry &entry = info->dispatch[i];
        const std::string where = "dispatch entry " + hex32(entry.arm_addr);
        if (entry.fn == nullptr)
            return where + " has no function";
        // Only the first byte of the function is tested, and it must lie in an executable span.
        if (!image.holds(reinterpret_cast<const void *>(entry.fn), 1, true))
            return where + " has a function outside the module's code";
        if (entry.validation == nullptr)
            return where + " has no validation record";
        if (entry.validation == checked)
            continue;
        checked = entry.validation;
        if (!aligned(checked))
            return where + " has a validation record that is not aligned";
        if (!image.holds(checked, sizeof *checked))
            return where + " has a validation record outside the module";
        // The record's bytes are tested only after the record itself is known to be readable.
        if (!image.holds(checked->bytes, checked->length))
            return "the validation record at " + hex32(checked->arm_addr) + " claims " +
                   std::to_string(checked->length) + " code bytes, more than the module holds there";
    }
    return "";
}

// One translated function as its dispatch entries show it: the run of entries that
// share its validation record.
struct FunctionRun {
    const live_validation_record *record = nullptr;
    uint32_t thumb = 0;
    live_translated_fn *fn = nullptr;
    // Sixty-four bits, so the address after the last slot of a bank's final function cannot wrap.
    uint64_t next = 0;  // the address its next entry must have
    // For example, arm_addr 0x02001000 with length 0x20 ends at 0x02001020.
    uint64_t end() const { return uint64_t(record->arm_addr) + record->length; }
    uint32_t step() const { return thumb != 0 ? 2 : 4; }
    const char *set() const { return thumb != 0 ? "Thumb" : "ARM"; }
};

// The first way in which the record of a function breaks the invariants, or "".
// previous is the function before it (record null for the first).
std::string record_problem(const FunctionRun &run, const FunctionRun &previous, uint32_t bank) {
    const live_validation_record &record = *run.record;
    const std::string what = "the validation record at " + hex32(record.arm_addr);
    if (record.length == 0)
        return what + " has length 0";
    // Both the start and the length must be whole steps. A Thumb record of length 6 at 0x02001002
    // passes, but an ARM record of the same length does not.
    if (record.length % run.step() != 0 || record.arm_addr % run.step() != 0)
        return what + " (length " + std::to_string(record.length) + ") is not on the " +
               std::to_string(run.step()) + "-byte step of its " + run.set() + " entries";
    // A record may end exactly at bank + 0x1000, but not past it.
    if (record.arm_addr < bank || run.end() > uint64_t(bank) + 0x1000)
        return what + " (length " + std::to_string(record.length) + ") reaches outside its bank " +
               hex32(bank);
    if (previous.record != nullptr) {
        // Because each record must begin at or after the previous one's end, the records come out
        // ascending and disjoint, which closure_problem relies on.
        if (record.arm_addr < previous.end())
            return what + " overlaps or precedes the one at " + hex32(previous.record->arm_addr);
        // Every record must carry the same closure pointer and length, so the first record's
        // closure speaks for all of them.
        if (record.closure != previous.record->closure || record.closure_len != previous.record->closure_len)
            return what + " has another closure than the one at " + hex32(previous.record->arm_addr);
    }
    return "";
}

// The first fault of the closure against the functions' ranges, touching ones joined,
// or "".  records are the module's, in ascending order without overlap.
std::string closure_problem(const std::vector<const live_validation_record *> &records,
                            const ImageBounds &image) {
    struct MergedRange {
        uint64_t begin, end;
    };
    std::vector<MergedRange> merged;
    for (const live_validation_record *r : records) {
        // Records at [0x1000, 0x1010) and [0x1010, 0x1020) join into [0x1000, 0x1020); a gap
        // between them keeps two ranges.
        if (!merged.empty() && merged.back().end == r->arm_addr)
            merged.back().end += r->length;
        else
            merged.push_back({r->arm_addr, uint64_t(r->arm_addr) + r->length});
    }
    // layout_problem always collects at least one record, because table_problem refuses an empty
    // table or a null record.
    const live_validation_record &record = *records.front();
    // The count is compared before any range is read, so the later reads index at most closure_len
    // entries.
    if (record.closure_len != merged.size())
        return "its closure has " + std::to_string(record.closure_len) + " ranges where its functions make " +
               std::to_string(merged.size());
    if (!aligned(record.closure))
        return "its closure is not aligned";
    if (!image.holds(record.closure, record.closure_len * sizeof(live_code_range)))
        return "its closure of " + std::to_string(record.closure_len) + " ranges lies outside the module";
    for (size_t k = 0; k < merged.size(); ++k) {
        const live_code_range &range = record.closure[k];
        if (range.arm_addr != merged[k].begin || range.length != merged[k].end - merged[k].begin)
            return "the closure range at " + hex32(range.arm_addr) + " (length " +
                   std::to_string(range.length) + ") is not the functions' range at " +
                   hex32(uint32_t(merged[k].begin)) + " (length " +
                   std::to_string(merged[k].end - merged[k].begin) + ")";
        // Each range's bytes must be readable before the byte comparison below reads them.
        if (!image.holds(range.bytes, range.length))
            return "the closure range at " + hex32(range.arm_addr) + " claims " +
                   std::to_string(range.length) + " code bytes, more than the module holds there";
    }
    // The records are ascending and the merged ranges were built from them in order, so k only
    // moves forward. Each record lies inside merged[k], whose bytes the loop above found readable.
    size_t k = 0;
    for (const live_validation_record *r : records) {
        while (r->arm_addr >= merged[k].end)
            ++k;
        const live_code_range &range = record.closure[k];
        if (std::memcmp(range.bytes + (r->arm_addr - range.arm_addr), r->bytes, r->length) != 0)
            return "the closure range at " + hex32(range.arm_addr) +
                   " holds other bytes than the function at " + hex32(r->arm_addr);
    }
    return "";
}

// The first way in which readable tables break what the engine relies on, or "": every
// function's entries, one per slot of its instruction set, run contiguously from its
// start to its end and share its function and record; records lie in one bank in
// ascending order without overlap, and all name one closure, which holds exactly their
// ranges, touching ones joined, with their bytes.
std::string layout_problem(const live_bank_info &info, const ImageBounds &image) {
    // All records are measured against the bank of the first entry.
    const uint32_t bank = info.dispatch[0].arm_addr & ~0xFFFu;
    FunctionRun run;
    std::vector<const live_validation_record *> records;
    auto unfinished = [&run]() -> std::string {
        // A function is finished when its next slot is its end. An ARM record at 0x1000 of length
        // 0x10 with entries only at 0x1000 and 0x1004 stops at 0x1004, before its last slot
        // 0x100C.
        if (run.record == nullptr || run.next == run.end())
            return "";
        return "the dispatch entries of the validation record at " + hex32(run.record->arm_addr) +
               " end at " + hex32(uint32_t(run.next - run.step())) + ", before its last slot " +
               hex32(uint32_t(run.end() - run.step()));
    };
    for (uint32_t i = 0; i < info.dispatch_len; ++i) {
        const live_dispatch_entry &entry = info.dispatch[i];
        const std::string where = "dispatch entry " + hex32(entry.arm_addr);
        // Thumb values above 1 are refused before step() uses the field to choose between 2 and 4.
        if (entry.thumb > 1)
            return where + " has thumb " + std::to_string(entry.thumb) + ", neither ARM (0) nor Thumb (1)";
        if (entry.validation != run.record) {
            // The next slot of an unfinished function names another record.
            if (run.record != nullptr && entry.arm_addr == run.next && run.next < run.end())
                return where + " has another validation record than the entries before it in its function";
            // The new function's first expected entry is its record's first address; table_problem
            // has already refused null records.
            const FunctionRun function{entry.validation, entry.thumb, entry.fn, entry.validation->arm_addr};
            // The new record is compared with the previous function before run is replaced, and
            // only then is the previous function tested for missing slots.
            if (std::string problem = record_problem(function, run, bank); !problem.empty())
                return problem;
            if (std::string problem = unfinished(); !problem.empty())
                return problem;
            run = function;
            if (entry.arm_addr != run.record->arm_addr)
                return "the dispatch entries of the validation record at " + hex32(run.record->arm_addr) +
                       " start at " + hex32(entry.arm_addr) + ", not at its first address";
            records.push_back(run.record);
        } else if (entry.thumb != run.thumb) {
            return where + " is " + (entry.thumb != 0 ? "Thumb" : "ARM") +
                   " unlike the entries before it in its function";
        } else if (entry.fn != run.fn) {
            return where + " has another function than the entries before it in its function";
        }
        // Together with the step check below, this makes entries climb one slot at a time from the
        // record's start and never past its end.
        if (entry.arm_addr >= run.end())
            return where + " lies outside its validation record at " + hex32(run.record->arm_addr) +
                   " (length " + std::to_string(run.record->length) + ")";
        if (entry.arm_addr != run.next)
            return where + " is not one " + run.set() + " step (" + std::to_string(run.step()) +
                   " bytes) after the entry before it";
        run.next += run.step();
    }
    // The last function has no successor to trigger the check, so it is tested here.
    if (std::string problem = unfinished(); !problem.empty())
        return problem;
    return closure_problem(records, image);
}

}  // namespace

const Module &load_module(const std::string &path) {
    // The file is checked before the loader maps it, so a truncated file or a pipe is refused
    // without being mapped or waited on.
    if (const std::string problem = detail::file_problem(path); !problem.empty())
        throw std::runtime_error("cannot load " + path + ": " + problem);
    void *handle = open_library(path);
    auto bank_info = reinterpret_cast<BankInfoFn>(library_symbol(handle, "nds_live_bank_info"));
    auto generation_id = reinterpret_cast<GenerationIdFn>(library_symbol(handle, "nds_live_generation_id"));
    if (bank_info == nullptr || generation_id == nullptr) {
        close_library(handle);
        throw std::runtime_error(path + " does not export nds_live_bank_info and nds_live_generation_id");
    }
    Module module;
    module.path = path;
    module.handle = handle;
    // Calling the export runs code in the module. Its result is not trusted until table_problem
    // has checked it.
    module.info = bank_info();
    const char *id = generation_id();
    // The address of the exported function is what lets the spans of this module be found among
    // all loaded objects.
    const ImageBounds image(detail::image_spans(handle, reinterpret_cast<const void *>(bank_info)));
    std::string problem = table_problem(module.info, id, image);
    // layout_problem follows the pointers that table_problem found readable, so it runs only when
    // that check passed.
    if (problem.empty())
        problem = layout_problem(*module.info, image);
    if (!problem.empty()) {
        close_library(handle);
        throw std::runtime_error("module " + path + " is damaged: " + problem);
    }
    // The id is copied only after its string has been found inside the module.
    module.generation_id = id;
    try {
        return add_module(std::move(module));
    } catch (...) {
        // The handle is closed if registration throws, for example on a table without entries.
        close_library(handle);
        throw;
    }
}

// No file, handle or table checks apply here. An empty path makes check_bank_info skip its
// file-name test, and a null id becomes an empty string.
const Module &register_bank(const live_bank_info *info, const char *generation_id) {
    Module module;
    module.info = info;
    module.generation_id = generation_id != nullptr ? generation_id : "";
    return add_module(std::move(module));
}

const std::deque<Module> &modules() { return g_modules; }

void unload_modules() {
    // The bank map is cleared and every handle closed before the modules are dropped. References
    // returned earlier dangle after this.
    g_banks.clear();
    for (const Module &module : g_modules)
        if (module.handle != nullptr)
            close_library(module.handle);
    g_modules.clear();
}

// A bank with one module runs it as loaded (its code is checked against memory when it is
// loaded).  Among several modules of one bank, each built for another content of the
// bank, only a function whose code memory holds now may run.
const live_dispatch_entry *find_entry(uint32_t address, bool thumb) {
    auto bank = g_banks.find(address & ~0xFFFu);
    if (bank == g_banks.end())
        return nullptr;
    // With one module in the bank, its first matching entry is used without reading memory.
    const bool choose = bank->second.size() > 1;
    for (size_t index : bank->second) {
        const live_dispatch_entry *entry = search(*g_modules[index].info, address, thumb);
        const live_validation_record *record = entry != nullptr ? entry->validation : nullptr;
        // Modules are tried in registration order, and the first whose function's bytes are in
        // memory wins. If two modules cover 0x02001000 and memory holds the second's code, the
        // first is skipped. A record can be null only for a bank given to register_bank.
        if (entry != nullptr &&
            (!choose || record == nullptr || in_memory(record->arm_addr, record->length, record->bytes)))
            return entry;
    }
    return nullptr;
}

std::vector<std::string> check_bank_info(const Module &module, const std::string &expected_digest) {
    // Every failing rule is collected, not just the first.
    std::vector<std::string> problems;
    const live_bank_info &info = *module.info;
    auto expect = [&problems](bool ok, const std::string &what) {
        if (!ok)
            problems.push_back(what);
    };
    expect(info.info_word0 == 4 && info.info_word1 == 1 && info.info_word2 == 0xFFFF000000000000ull,
           "constant words of the bank description differ");
    expect(info.padding == 0, "padding word is not zero");
    const uint32_t base = base_of(info.bank_name);
    // Being 1 on a malformed name, the base fails here for a name that is wrong as well as one
    // that is not 4 KiB-aligned.
    expect(base != 1 && (base & 0xFFF) == 0, "bank name is not nds_live_arm9_ and a bank base");
    expect(is_lower_hex(info.bank_hash, 20), "bank hash is not 20 lowercase hexadecimal digits");
    expect(is_lower_hex(module.generation_id.c_str(), 40), "generation id is not 40 lowercase hexadecimal digits");
    expect(info.cartridge_digest != nullptr && expected_digest == info.cartridge_digest,
           "cartridge digest differs from " + expected_digest);
    if (!module.path.empty() && info.bank_name != nullptr && info.bank_hash != nullptr) {
        // With no separator, find_last_of gives npos and npos + 1 is 0, so the whole path is the
        // file name. A bank name nds_live_arm9_02001000 with hash h needs a file starting
        // "nds_live_arm9_02001000_h.stage.".
        const std::string file = module.path.substr(module.path.find_last_of("/\\") + 1);
        const std::string stem = std::string(info.bank_name) + "_" + info.bank_hash + ".stage.";
        expect(file.compare(0, stem.size(), stem) == 0, "file name " + file + " does not match " + stem + "*");
    }
    expect(info.g_cpu_addr == &g_cpu && info.g_busf_main_addr == &g_busf_main &&
               info.g_busf_itcm_addr == &g_busf_itcm && info.g_runtime_cycles_addr == &g_runtime_cycles,
           "bound engine addresses are not this engine's objects");
    for (uint32_t i = 0; i < info.dispatch_len; ++i) {
        const uint32_t address = info.dispatch[i].arm_addr;
        expect((address & ~0xFFFu) == base, "dispatch entry " + hex32(address) + " lies outside the bank");
        // Strictly ascending addresses are what the binary search in search needs.
        expect(i == 0 || info.dispatch[i - 1].arm_addr < address,
               "dispatch entry " + hex32(address) + " is out of order");
    }
    return problems;
}

// The closure of a loaded module holds the same ranges and bytes as its records (checked
// by load_module), so the records alone tell whether memory holds the module's code.
std::string check_validation(const Module &module) {
    const live_bank_info &info = *module.info;
    const live_validation_record *last = nullptr;
    const live_validation_record *first_different = nullptr;
    size_t functions = 0, different = 0;
    for (uint32_t i = 0; i < info.dispatch_len; ++i) {
        const live_validation_record *record = info.dispatch[i].validation;
        // Consecutive entries of one function share a record, so each function is counted and
        // compared once.
        if (record == last)
            continue;
        last = record;
        ++functions;
        // Memory is compared with the record's bytes through read_bytes.
        if (!in_memory(record->arm_addr, record->length, record->bytes)) {
            ++different;
            if (first_different == nullptr)
                first_different = record;
        }
    }
    if (different == 0)
        return "";
    return "code differs from memory in " + std::to_string(different) + " of " + std::to_string(functions) +
           " functions, the first at " + hex32(first_different->arm_addr);
}

}  // namespace host
