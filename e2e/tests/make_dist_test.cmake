# Laying out the installation again keeps what the player did in its mods folder: a
# changed mod index and a mod folder of their own survive, and the sample mods' overlay
# files are there each time.  Deleting the index brings the shipped one back.  What the
# player put in the way of a file of the mods folder is left as it is and named in one
# line, links are not written through, and the rest of the layout is still done.  A link or
# a file at one of the installation's own folders stops the layout, which then changes
# nothing.
#
# cmake -DMAKE_DIST=<make_dist.cmake> -DWORK_DIR=<scratch folder> <make_dist.cmake's
#       arguments but DIST_DIR> -P make_dist_test.cmake
cmake_minimum_required(VERSION 3.25)
set(dist ${WORK_DIR}/dist)
# Where the player's links lead: beside the scratch folder, out of the installation.
set(outside ${WORK_DIR}-outside)
file(REMOVE_RECURSE ${WORK_DIR} ${outside})

set(failures)

# Runs the layout as the dist target does, with its exit code and everything it printed.
function(run_layout result_var output_var)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DDIST_DIR=${dist} -DLAUNCHER=${LAUNCHER} -DSDL2_DLL=${SDL2_DLL}
            -DCOREHOST=${COREHOST} -DLIVE_CACHE=${LIVE_CACHE} -DDATA_DIR=${DATA_DIR} -P ${MAKE_DIST}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${result_var} ${result} PARENT_SCOPE)
  set(${output_var} "${output}" PARENT_SCOPE)
endfunction()

# The layout must succeed and print <expected_output>.
function(lay_out what expected_output)
  run_layout(result output)
  if(NOT result EQUAL 0)
    list(APPEND failures "${what}: the layout ended with ${result}")
  endif()
  if(NOT output STREQUAL expected_output)
    list(APPEND failures "${what}: the layout printed\n${output}\ninstead of\n${expected_output}")
  endif()
  set(failures ${failures} PARENT_SCOPE)
endfunction()

function(expect_content file expected what)
  if(NOT EXISTS ${file})
    list(APPEND failures "${what}: ${file} is missing")
  else()
    file(READ ${file} actual)
    if(NOT actual STREQUAL expected)
      list(APPEND failures "${what}: ${file} holds\n${actual}\ninstead of\n${expected}")
    endif()
  endif()
  set(failures ${failures} PARENT_SCOPE)
endfunction()

# The overlay files of the shipped index, relative to the installation.
file(READ ${DATA_DIR}/mods/modindex.json shipped_index)
set(overlay_files)
string(JSON mod_count LENGTH "${shipped_index}" mods)
math(EXPR last_mod "${mod_count} - 1")
foreach(m RANGE ${last_mod})
  string(JSON overlay_count LENGTH "${shipped_index}" mods ${m} overlays)
  math(EXPR last_overlay "${overlay_count} - 1")
  foreach(o RANGE ${last_overlay})
    string(JSON overlay GET "${shipped_index}" mods ${m} overlays ${o} file)
    list(APPEND overlay_files ${overlay})
  endforeach()
endforeach()
if(NOT overlay_files)
  message(FATAL_ERROR "the shipped index names no overlay files")
endif()
list(GET overlay_files 0 edited_overlay)

function(expect_overlays what)
  foreach(overlay ${overlay_files})
    if(NOT EXISTS ${dist}/${overlay} OR IS_DIRECTORY ${dist}/${overlay})
      list(APPEND failures "${what}: the sample overlay ${overlay} is missing")
    else()
      file(SIZE ${dist}/${overlay} size)
      if(size EQUAL 0)
        list(APPEND failures "${what}: the sample overlay ${overlay} is empty")
      endif()
    endif()
  endforeach()
  set(failures ${failures} PARENT_SCOPE)
endfunction()

lay_out("first layout" "")
expect_content(${dist}/mods/modindex.json "${shipped_index}" "first layout")
expect_overlays("first layout")

# The player lists a mod of their own, adds its folder and changes a sample overlay.
string(JSON player_index SET "${shipped_index}" mods ${mod_count}
       [[{"id": "player-mod", "overlays": [{"offset": "0x02170000", "file": "mods/player-mod/own.bin"}]}]])
file(WRITE ${dist}/mods/modindex.json "${player_index}")
file(WRITE ${dist}/mods/player-mod/own.bin "the player's overlay\n")
file(WRITE ${dist}/${edited_overlay} "changed by the player\n")

lay_out("layout after the player's changes" "")
expect_content(${dist}/mods/modindex.json "${player_index}" "layout after the player's changes")
expect_content(${dist}/mods/player-mod/own.bin "the player's overlay\n" "layout after the player's changes")
expect_content(${dist}/${edited_overlay} "changed by the player\n" "layout after the player's changes")
expect_overlays("layout after the player's changes")

file(REMOVE ${dist}/mods/modindex.json)
lay_out("layout after the index was deleted" "")
expect_content(${dist}/mods/modindex.json "${shipped_index}" "layout after the index was deleted")

# Entries the player put in the mods folder: where, what, and the reason the layout gives
# for leaving it, none when it counts as the file being there.  A sample mod with two
# overlays is named once.  Each row starts from a fresh installation.
list(GET overlay_files 1 second_overlay)
get_filename_component(second_mod ${second_overlay} DIRECTORY)
get_filename_component(edited_mod ${edited_overlay} DIRECTORY)
set(rows
  "${edited_mod}|file|a file where a folder goes"
  "${second_mod}|file|a file where a folder goes"
  "${edited_overlay}|dangling link|a link, which the layout does not follow"
  "${edited_overlay}|folder|a folder where a file goes"
  "${second_overlay}|link to a file|"
  "${edited_mod}|dangling link|a link, which the layout does not follow"
  "${second_mod}|link to a folder|a link, which the layout does not follow"
  "mods|dangling link|a link, which the layout does not follow"
  "mods|link to a folder|a link, which the layout does not follow"
  "mods|file|a file where a folder goes"
  "mods/modindex.json|dangling link|a link, which the layout does not follow"
  "mods/modindex.json|folder|a folder where a file goes")
set(player_text "the player's own\n")
foreach(row ${rows})
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 entry)
  list(GET fields 1 kind)
  list(LENGTH fields field_count)
  set(why)
  if(field_count GREATER 2)
    list(GET fields 2 why)
  endif()
  set(what "${kind} at ${entry}")
  file(REMOVE_RECURSE ${dist} ${outside})
  file(MAKE_DIRECTORY ${outside})
  get_filename_component(entry_folder ${dist}/${entry} DIRECTORY)
  file(MAKE_DIRECTORY ${entry_folder})
  set(target ${outside}/target)
  if(kind STREQUAL "file")
    file(WRITE ${dist}/${entry} "${player_text}")
  elseif(kind STREQUAL "folder")
    file(MAKE_DIRECTORY ${dist}/${entry})
  elseif(kind STREQUAL "dangling link")
    file(CREATE_LINK ${target} ${dist}/${entry} SYMBOLIC)
  elseif(kind STREQUAL "link to a folder")
    file(MAKE_DIRECTORY ${target})
    file(CREATE_LINK ${target} ${dist}/${entry} SYMBOLIC)
  elseif(kind STREQUAL "link to a file")
    file(WRITE ${target} "${player_text}")
    file(CREATE_LINK ${target} ${dist}/${entry} SYMBOLIC)
  endif()

  set(expected_output)
  if(why)
    set(expected_output "make_dist: leaving ${dist}/${entry} as it is: ${why}\n")
  endif()
  lay_out("${what}" "${expected_output}")

  # The entry, and where a link of it leads, are as the player left them.
  if(kind STREQUAL "file" OR kind STREQUAL "folder")
    if(IS_SYMLINK ${dist}/${entry})
      list(APPEND failures "${what}: the entry became a link")
    endif()
  else()
    if(NOT IS_SYMLINK ${dist}/${entry})
      list(APPEND failures "${what}: the link is gone")
    else()
      file(READ_SYMLINK ${dist}/${entry} link_target)
      if(NOT link_target STREQUAL target)
        list(APPEND failures "${what}: the link leads to ${link_target}")
      endif()
    endif()
  endif()
  if(kind STREQUAL "file")
    expect_content(${dist}/${entry} "${player_text}" "${what}")
  elseif(kind STREQUAL "link to a file")
    expect_content(${target} "${player_text}" "${what}")
  elseif(kind STREQUAL "folder" OR kind STREQUAL "link to a folder")
    file(GLOB_RECURSE written LIST_DIRECTORIES true ${dist}/${entry}/*)
    if(written)
      list(APPEND failures "${what}: the layout wrote into the folder: ${written}")
    endif()
  elseif(kind STREQUAL "dangling link" AND (EXISTS ${target} OR IS_SYMLINK ${target}))
    list(APPEND failures "${what}: the layout wrote through the link to ${target}")
  endif()

  # The rest of the layout is done.
  foreach(file Tidewell.exe SDL2.dll app/corehost.exe data/gamecontrollerdb.txt docs/USER_GUIDE.txt)
    if(NOT EXISTS ${dist}/${file})
      list(APPEND failures "${what}: ${file} is missing")
    endif()
  endforeach()
  file(GLOB modules ${dist}/app/live-cache/*.stage.dll)
  if(NOT modules)
    list(APPEND failures "${what}: no stage modules in app/live-cache")
  endif()
  foreach(file mods/modindex.json ${overlay_files})
    string(FIND "${file}/" "${entry}/" under_entry)
    if(NOT under_entry EQUAL 0)
      if(NOT EXISTS ${dist}/${file} OR IS_DIRECTORY ${dist}/${file})
        list(APPEND failures "${what}: ${file} is missing")
      endif()
    endif()
  endforeach()
endforeach()

# A link or a file at one of the installation's own folders stops the layout before it
# changes anything: nothing is written or deleted where a link leads, not even the
# stage-module folder of a linked app folder.
set(rows
  "app|link to a folder|is a link, which the layout does not follow"
  "data|dangling link|is a link, which the layout does not follow"
  "docs|link to a folder|is a link, which the layout does not follow"
  "app|file|is a file where a folder goes")
foreach(row ${rows})
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 entry)
  list(GET fields 1 kind)
  list(GET fields 2 why)
  set(what "${kind} at ${entry}")
  file(REMOVE_RECURSE ${dist} ${outside})
  file(MAKE_DIRECTORY ${dist} ${outside})
  set(target ${outside}/target)
  if(kind STREQUAL "file")
    file(WRITE ${dist}/${entry} "${player_text}")
  else()
    if(kind STREQUAL "link to a folder")
      file(WRITE ${target}/live-cache/kept.txt "${player_text}")
    endif()
    file(CREATE_LINK ${target} ${dist}/${entry} SYMBOLIC)
  endif()
  run_layout(result output)
  if(result EQUAL 0)
    list(APPEND failures "${what}: the layout went on")
  endif()
  string(FIND "${output}" "make_dist: ${dist}/${entry} ${why}: move it away and run again" named)
  if(named EQUAL -1)
    list(APPEND failures "${what}: the layout printed\n${output}\nwithout naming the entry")
  endif()
  file(GLOB laid_out LIST_DIRECTORIES true ${dist}/*)
  if(NOT laid_out STREQUAL "${dist}/${entry}")
    list(APPEND failures "${what}: the layout changed the installation: ${laid_out}")
  endif()
  if(kind STREQUAL "file")
    expect_content(${dist}/${entry} "${player_text}" "${what}")
  elseif(kind STREQUAL "dangling link")
    if(EXISTS ${target} OR IS_SYMLINK ${target})
      list(APPEND failures "${what}: the layout wrote through the link to ${target}")
    endif()
  else()
    file(GLOB_RECURSE outside_files LIST_DIRECTORIES true ${target}/*)
    if(NOT outside_files STREQUAL "${target}/live-cache;${target}/live-cache/kept.txt")
      list(APPEND failures "${what}: the folder the link leads to now holds ${outside_files}")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE ${outside})

if(failures)
  string(JOIN "\n" report ${failures})
  message(FATAL_ERROR "${report}")
endif()
