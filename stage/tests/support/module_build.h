// Compiling a module's generated sources into a native shared object at test time and
// loading it into the stand-in engine.
#pragma once

#include "engine.h"

#include <string>

namespace stage_test {

// Builds <bank>_<hash>.stage.so in out_dir from the three sources in sources_dir with
// the system C compiler, through the same script as every other module build.
std::string build_native_module(const std::string &sources_dir, const std::string &out_dir);
// The same sources as <bank>_<hash>.stage.dll with mingw, importing from "corehost.exe".
std::string build_dll_module(const std::string &sources_dir, const std::string &out_dir);
// Builds and loads it; the engine keeps it until host::unload_modules().
const host::Module &load_native_module(const std::string &sources_dir, const std::string &out_dir);

}  // namespace stage_test
