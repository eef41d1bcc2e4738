// A small text script that drives the stand-in engine: load modules, reset, fill memory,
// set registers, run, dump memory.  The same interpreter runs in the native tests and
// in the Windows test host under Wine, so both print comparable results.
//
//   module <path>          load a stage module
//   reset                  host::reset()
//   write <addr> <hex>     bytes into memory
//   reg <n> <value>        register n (0-15); "cpsr <value>" for the status word
//   run <entry> <0|1>      host::run at entry in ARM (0) or Thumb (1) state
//   dump <addr> <size>     print memory as hex
// Numbers are hexadecimal.  Output: one line per run (stop, address, instructions,
// registers and cpsr) and per dump.
#pragma once

#include <string>

std::string run_case_script(const std::string &script);
