/*
 * Sets and removes environment variables of this process. On Windows, _wputenv_s receives UTF-8
 * text that has been widened through filesystem::path; elsewhere the POSIX calls setenv and
 * unsetenv are used.
 */
#include "environment.h"

#include <cstdlib>

#ifdef _WIN32
#include <filesystem>
#endif

namespace e2e {

#ifdef _WIN32
void set_env(const std::string &name, const std::string &value) {
    const std::u8string wide_value(value.begin(), value.end());
    _wputenv_s(std::filesystem::path(name).c_str(), std::filesystem::path(wide_value).c_str());
}
// Under _wputenv_s, an empty value removes the variable.
void unset_env(const std::string &name) { _wputenv_s(std::filesystem::path(name).c_str(), L""); }
#else
void set_env(const std::string &name, const std::string &value) { setenv(name.c_str(), value.c_str(), 1); }
void unset_env(const std::string &name) { unsetenv(name.c_str()); }
#endif

}  // namespace e2e
