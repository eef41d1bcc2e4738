// Setting and removing environment variables of the test process.
#pragma once

#include <string>

namespace e2e {

void set_env(const std::string &name, const std::string &value);
void unset_env(const std::string &name);

}  // namespace e2e
