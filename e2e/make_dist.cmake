# Lays out an installation of Tidewell:
#   Tidewell.exe, SDL2.dll, app\corehost.exe, app\bios\, app\live-cache\*.stage.dll,
#   data\gamecontrollerdb.txt, mods\modindex.json, mods\<mod>\<overlay files>, docs\USER_GUIDE.txt
# The stage-module folder is replaced as a whole, so it never keeps modules of code the
# program no longer has; a player's own files in the folder (data-user, portable.txt)
# are left alone, and so is the mods folder: the shipped mod index goes in only when there
# is none, and no mod folder is removed.  What the player put in the way of a file of the
# mods folder stays as it is, with a line naming it; a link or a file at one of the
# installation's own folders stops the layout.  With CARTRIDGE_COPY set, the demo
# cartridge is copied there as well.
#
# cmake -DDIST_DIR=<folder> -DLAUNCHER=<Tidewell.exe> -DSDL2_DLL=<SDL2.dll> -DCOREHOST=<corehost.exe>
#       -DLIVE_CACHE=<module folder> -DDATA_DIR=<dist-data> [-DCARTRIDGE=<image> -DCARTRIDGE_COPY=<path>]
#       -P make_dist.cmake
cmake_minimum_required(VERSION 3.25)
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

# Names, once each, an entry of the player's that the layout leaves as it is.
function(leave_as_it_is path why)
  get_property(left GLOBAL PROPERTY make_dist_left)
  if(NOT path IN_LIST left)
    set_property(GLOBAL APPEND PROPERTY make_dist_left ${path})
    message(NOTICE "make_dist: leaving ${path} as it is: ${why}")
  endif()
endfunction()

# Why no folder of the layout's can be at <path>, empty when one is there or can be made:
# a link is never followed, as it may lead out of the installation.
function(folder_blocked out path)
  set(why)
  if(IS_SYMLINK "${path}")
    set(why "a link, which the layout does not follow")
  elseif(EXISTS "${path}" AND NOT IS_DIRECTORY "${path}")
    set(why "a file where a folder goes")
  endif()
  set(${out} "${why}" PARENT_SCOPE)
endfunction()

# Whether a file may go to <relative> in the installation: not when a file (or a link to
# one) is there already, nor when the player put something else in its way.  Links are
# never written through, as they may lead out of the installation.
function(may_place out relative)
  set(${out} FALSE PARENT_SCOPE)
  set(path ${DIST_DIR})
  string(REPLACE "/" ";" folders ${relative})
  list(POP_BACK folders)
  foreach(folder ${folders})
    string(APPEND path /${folder})
    folder_blocked(why ${path})
    if(why)
      leave_as_it_is(${path} "${why}")
      return()
    endif()
  endforeach()
  set(path ${DIST_DIR}/${relative})
  if(EXISTS "${path}" AND NOT IS_DIRECTORY "${path}")
    return()
  elseif(IS_SYMLINK "${path}")
    leave_as_it_is(${path} "a link, which the layout does not follow")
  elseif(IS_DIRECTORY "${path}")
    leave_as_it_is(${path} "a folder where a file goes")
  else()
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()

# The folders of the installation itself are written into, and app's stage-module folder is
# emptied: through a link there the layout would write, or delete, wherever it leads, and a
# file there leaves no room for the folder.  Either stops the layout before it changes
# anything.
foreach(folder app data docs)
  set(path ${DIST_DIR}/${folder})
  folder_blocked(why ${path})
  if(why)
    # The line as it stands; CMake's own error message would wrap it.
    message(NOTICE "make_dist: ${path} is ${why}: move it away and run again")
    message(FATAL_ERROR "make_dist: the installation was left as it was")
  endif()
endforeach()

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
may_place(place mods/modindex.json)
if(place)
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
    may_place(place ${overlay})
    if(place)
      file(WRITE ${DIST_DIR}/${overlay} "Tidewell sample overlay for ${offset}, made by the build: not game data.\n")
    endif()
  endforeach()
endforeach()

if(CARTRIDGE_COPY)
  install_file(${CARTRIDGE} ${CARTRIDGE_COPY})
endif()
