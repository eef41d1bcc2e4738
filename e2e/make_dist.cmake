# Lays out an installation of Tidewell:
#   Tidewell.exe, SDL2.dll, app\corehost.exe, app\bios\, app\live-cache\*.stage.dll,
#   data\gamecontrollerdb.txt, mods\modindex.json, docs\USER_GUIDE.txt
# The stage-module folder is replaced as a whole, so it never keeps modules of code the
# program no longer has; a player's own files in the folder (data-user, portable.txt)
# are left alone.  With CARTRIDGE_COPY set, the demo cartridge is copied there as well.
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

foreach(file data/gamecontrollerdb.txt mods/modindex.json docs/USER_GUIDE.txt)
  install_file(${DATA_DIR}/${file} ${DIST_DIR}/${file})
endforeach()

if(CARTRIDGE_COPY)
  install_file(${CARTRIDGE} ${CARTRIDGE_COPY})
endif()
