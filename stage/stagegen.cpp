// stagegen: translates one 4 KiB bank of ARM9 code into a stage module's three C sources.
#include <iostream>

#include "cli.hpp"

int main(int argc, char** argv) {
    return stage::run_stagegen(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
