// The Windows test host: corehost.exe <script>, so that stage module DLLs, which import
// the engine from "corehost.exe", load into it.  Prints the script's results.
#include "case_script.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: corehost <script>\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);  // the same line ends as the native run
#endif
    try {
        std::cout << run_case_script(text.str());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "corehost: %s\n", e.what());
        return 1;
    }
    return 0;
}
