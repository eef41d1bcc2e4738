# Building stage modules from the three generated C sources of a bank.
#
# stage_module(<target> SOURCE_DIR <dir> OUTPUT_DIR <dir> [NATIVE] [HASH <20 digits>] [DEPENDS ...])
#
# Adds the custom target <target>, which compiles the sources in SOURCE_DIR into
# OUTPUT_DIR/<bank>_<hash>.stage.dll with mingw (imports from "corehost.exe" by name
# through an import library made from stage/host/corehost.def; exports exactly
# nds_live_bank_info @1 and nds_live_generation_id @2), or with NATIVE into
# <bank>_<hash>.stage.so for fast native tests.  Both builds go through
# scripts/build-stage-module.sh, so a module built by hand and one built here are alike.
# The hash is read from the _live source unless HASH gives it; the file name is known
# only after the build, so consumers look into OUTPUT_DIR.  DEPENDS names what produces
# the sources (for example the stagegen command that writes them).  A rebuild whose
# sources give a new hash removes the module that the target built before.

set(STAGE_MODULE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/../scripts/build-stage-module.sh)

function(stage_module target)
  cmake_parse_arguments(M "NATIVE" "SOURCE_DIR;OUTPUT_DIR;HASH" "DEPENDS" ${ARGN})
  if(NOT M_SOURCE_DIR OR NOT M_OUTPUT_DIR)
    message(FATAL_ERROR "stage_module(${target}): SOURCE_DIR and OUTPUT_DIR are required")
  endif()
  set(args)
  if(M_NATIVE)
    list(APPEND args --native)
    set(compiler_env CC=${CMAKE_C_COMPILER})
    if(WIN32)
      set(compiler_env CC=cc)
    endif()
  else()
    set(compiler_env MINGW_CC=x86_64-w64-mingw32-gcc)
    if(WIN32)
      set(compiler_env MINGW_CC=${CMAKE_C_COMPILER})
    endif()
  endif()
  if(M_HASH)
    list(APPEND args --hash ${M_HASH})
  endif()
  file(GLOB existing_sources ${M_SOURCE_DIR}/*.c)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E env ${compiler_env}
            ${STAGE_MODULE_SCRIPT} ${args} --record ${CMAKE_CURRENT_BINARY_DIR}/${target}.module
            ${M_SOURCE_DIR} ${M_OUTPUT_DIR}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${STAGE_MODULE_SCRIPT} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../stage/host/corehost.def
            ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../stage/runtime/live_abi.h ${existing_sources} ${M_DEPENDS}
    COMMENT "Stage module ${target}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${stamp})
endfunction()
