// The stage-module folder: every module in it is loaded into the engine and checked
// against the cartridge digest and against the code in memory.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace corehost {

// The modules of the folder (<bank>_<hash>.stage.dll; natively .stage.so), sorted by
// name so that every run loads them in the same order.  Throws HandoverError when the
// folder cannot be listed.
std::vector<std::string> module_files(const std::string &folder);

// Loads the modules into the stand-in engine, whose memory must already hold the
// program, and writes one report line per module.  Returns the problems found (load
// failures, descriptions that do not match their file or the digest, and code bytes
// that differ from memory in every module of a bank), each naming its module; empty
// when all is well.  A bank may have several modules, one per code content: those whose
// code memory does not hold stay loaded beside the one that matches, unused.
std::vector<std::string> load_live_cache(const std::vector<std::string> &files, const std::string &digest,
                                         std::ostream &report);

}  // namespace corehost
