# Lays out an installation of Tidewell:
#   Tidewell.exe, SDL2.dll, app\corehost.exe, app\bios\, app\live-cache\*.stage.dll,
#   data\gamecontrollerdb.txt, mods\modindex.json, mods\<mod>\<overlay files>, docs\USER_GUIDE.txt
# The stage-module folder is replaced as a whole, so it never keeps modules of code the
# program no longer has; a player's own files in the folder (data-user, portable.txt)
# are left alone, and so is the mods folder: the shipped mod index goes in only when there
# is none, and no mod folder is removed.  With CARTRIDGE_COPY set, the demo cartridge is
# copied there as well.
#
# cmake -DDIST_DIR=<folder> -DLAUNCHER=<Tidewell.exe> -DSDL2_DLL=<SDL2.dll> -DCOREHOST=<corehost.exe>
#       -DLIVE_CACHE=<module folder> -DDATA_DIR=<dist-data> [-DCARTRIDGE=<image> -DCARTRIDGE_COPY=<path>]
#       -P make_dist.cmake
foreach(var DIST_DIR LAUNCHER SDL2_DLL COREHOST LIVE_CACHE DATA_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "make_dist.cmake: ${var} is not set")
  endif()
endforeach()

function(install_file from to)
  get_filename_component(folder ${to} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  file(COPY_FILE ${from} ${to} ONLY_IF_DIFFERENT)
endfunction()

# The indices of a JSON array, none when it is empty.
function(json_indices out array)
  string(JSON count LENGTH "${array}")
  set(indices)
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      list(APPEND indices ${i})
    endforeach()
  endif()
  set(${out} ${indices} PARENT_SCOPE)
endfunction()

install_file(${LAUNCHER} ${DIST_DIR}/Tidewell.exe)
install_file(${SDL2_DLL} ${DIST_DIR}/SDL2.dll)
install_file(${COREHOST} ${DIST_DIR}/app/corehost.exe)
file(MAKE_DIRECTORY ${DIST_DIR}/app/bios)

file(REMOVE_RECURSE ${DIST_DIR}/app/live-cache)
file(MAKE_DIRECTORY ${DIST_DIR}/app/live-cache)
file(GLOB modules ${LIVE_CACHE}/*.stage.dll)
if(NOT modules)
  message(FATAL_ERROR "make_dist.cmake: no stage modules in ${LIVE_CACHE}")
endif()
foreach(module ${modules})
  get_filename_component(name ${module} NAME)
  install_file(${module} ${DIST_DIR}/app/live-cache/${name})
endforeach()

foreach(file data/gamecontrollerdb.txt docs/USER_GUIDE.txt)
  install_file(${DATA_DIR}/${file} ${DIST_DIR}/${file})
endforeach()

# The player may have changed the index to list mods of their own.
if(NOT EXISTS ${DIST_DIR}/mods/modindex.json)
  install_file(${DATA_DIR}/mods/modindex.json ${DIST_DIR}/mods/modindex.json)
endif()

# The overlay files that the shipped index names, for its sample mods: a line of text
# each, not game data.  Files already there stay as they are.
file(READ ${DATA_DIR}/mods/modindex.json index)
string(JSON mods GET "${index}" mods)
json_indices(mod_indices "${mods}")
foreach(m ${mod_indices})
  string(JSON overlays ERROR_VARIABLE no_overlays GET "${mods}" ${m} overlays)
  if(no_overlays)
    continue()
  endif()
  json_indices(overlay_indices "${overlays}")
  foreach(o ${overlay_indices})
    string(JSON offset GET "${overlays}" ${o} offset)
    string(JSON overlay GET "${overlays}" ${o} file)
    if(NOT EXISTS ${DIST_DIR}/${overlay})
      file(WRITE ${DIST_DIR}/${overlay} "Tidewell sample overlay for ${offset}, made by the build: not game data.\n")
    endif()
  endforeach()
endforeach()

if(CARTRIDGE_COPY)
  install_file(${CARTRIDGE} ${CARTRIDGE_COPY})
endif()
