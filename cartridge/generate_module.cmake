# Build step for one code bank: runs stagegen on the bank's bytes and entry points and
# keeps its report (the chosen function ranges and anything left out).  The bank's
# earlier modules are removed from the module folder first, so a folder never holds a
# module for code the program no longer has.
#
# cmake -DSTAGEGEN=<command, |-separated> -DBASE=0x... -DBANK_FILE=<4096 bytes> -DDIGEST=<sha1>
#       -DENTRIES=<stagegen arguments, |-separated> -DOUT_DIR=<sources> -DREPORT=<file>
#       -DMODULE_DIR=<module folder> -P generate_module.cmake
foreach(var STAGEGEN BASE BANK_FILE DIGEST ENTRIES OUT_DIR REPORT MODULE_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "generate_module.cmake: ${var} is not set")
  endif()
endforeach()
string(REPLACE "|" ";" stagegen "${STAGEGEN}")
string(REPLACE "|" ";" entries "${ENTRIES}")

string(REGEX REPLACE "^0x" "" base_digits "${BASE}")
file(GLOB stale ${MODULE_DIR}/nds_live_arm9_${base_digits}_*)
file(GLOB stale_sources ${OUT_DIR}/*.c)
if(stale OR stale_sources)
  file(REMOVE ${stale} ${stale_sources})
endif()

execute_process(
  COMMAND ${stagegen} --base ${BASE} --bank ${BANK_FILE} --digest ${DIGEST} --out ${OUT_DIR} ${entries}
  OUTPUT_FILE ${REPORT} ERROR_VARIABLE errors RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "stagegen failed for the bank at ${BASE} (${rc}):\n${errors}")
endif()
