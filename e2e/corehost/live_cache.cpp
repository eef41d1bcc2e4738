#include "live_cache.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <set>

#include "engine.h"
#include "handover.h"

namespace corehost {
namespace {

#ifdef _WIN32
constexpr char kModuleSuffix[] = ".stage.dll";
#else
constexpr char kModuleSuffix[] = ".stage.so";
#endif

bool has_suffix(const std::string &name, const std::string &suffix) {
    return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::vector<std::string> module_files(const std::string &folder) {
    std::error_code error;
    std::filesystem::directory_iterator it(to_path(folder), error);
    if (error)
        throw HandoverError("cannot list the stage-module folder " + folder + ": " + error.message());
    std::vector<std::string> files;
    for (const std::filesystem::directory_entry &entry : it) {
        if (entry.is_regular_file(error) && has_suffix(to_utf8(entry.path().filename()), kModuleSuffix))
            files.push_back(to_utf8(entry.path()));
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> load_live_cache(const std::vector<std::string> &files, const std::string &digest,
                                         std::ostream &report) {
    struct Loaded {
        std::string name;
        const host::Module *module = nullptr;  // null: not loaded, problems say why
        std::vector<std::string> problems;
        std::string code_problem;  // one line when memory does not hold its code
    };
    std::vector<Loaded> loaded;
    // Banks for which some module's code is what memory holds.
    std::set<uint32_t> served;
    for (const std::string &file : files) {
        Loaded l;
        l.name = to_utf8(to_path(file).filename());
        try {
            l.module = &host::load_module(file);
            l.problems = host::check_bank_info(*l.module, digest);
            l.code_problem = host::check_validation(*l.module);
            if (l.code_problem.empty())
                served.insert(l.module->base);
        } catch (const std::exception &e) {
            l.problems.push_back(e.what());
        }
        loaded.push_back(std::move(l));
    }
    // A bank may have a module for each of its code contents: one that does not match
    // memory stays loaded but unused, unless no module of its bank matches.
    std::vector<std::string> problems;
    for (Loaded &l : loaded) {
        const bool unused =
            !l.code_problem.empty() && l.module != nullptr && served.count(l.module->base) != 0;
        if (!unused && !l.code_problem.empty())
            l.problems.push_back(l.code_problem);
        for (const std::string &problem : l.problems)
            problems.push_back(l.name + ": " + problem);
        report << "module " << l.name << ": ";
        if (l.module == nullptr)
            report << "NOT LOADED\n";
        else
            report << l.module->info->dispatch_len << " instruction slots"
                   << (!l.problems.empty() ? ", REJECTED" : unused ? ", another code content of its bank" : "")
                   << "\n";
    }
    return problems;
}

}  // namespace corehost
