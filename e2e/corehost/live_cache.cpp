#include "live_cache.h"

#include <algorithm>
#include <exception>
#include <filesystem>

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
    std::vector<std::string> problems;
    for (const std::string &file : files) {
        const std::string name = to_utf8(to_path(file).filename());
        try {
            const host::Module &module = host::load_module(file);
            std::vector<std::string> found = host::check_bank_info(module, digest);
            const std::vector<std::string> code = host::check_validation(module);
            found.insert(found.end(), code.begin(), code.end());
            for (const std::string &problem : found)
                problems.push_back(name + ": " + problem);
            report << "module " << name << ": " << module.info->dispatch_len << " instruction slots"
                   << (found.empty() ? "" : ", REJECTED") << "\n";
        } catch (const std::exception &e) {
            problems.push_back(name + ": " + e.what());
            report << "module " << name << ": NOT LOADED\n";
        }
    }
    return problems;
}

}  // namespace corehost
