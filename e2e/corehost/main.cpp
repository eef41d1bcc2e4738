// corehost.exe: the stand-in engine that the launcher starts.
#include <iostream>
#include <string>
#include <vector>

#include "corehost.h"

#ifdef _WIN32
#include <filesystem>

#include "handover.h"

// Windows passes the arguments as UTF-16, so each one is converted to UTF-8 and the engine sees
// the same strings as on other systems.
int wmain(int argc, wchar_t **argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(corehost::to_utf8(std::filesystem::path(argv[i])));
    return corehost::run_corehost(args, std::cout, std::cerr);
}
#else
// On other systems the arguments pass through as bytes, skipping the program name.
int main(int argc, char **argv) {
    return corehost::run_corehost(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
#endif
