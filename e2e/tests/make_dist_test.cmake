# Laying out the installation again keeps what the player did in its mods folder: a
# changed mod index and a mod folder of their own survive, and the sample mods' overlay
# files are there each time.  Deleting the index brings the shipped one back.
#
# cmake -DMAKE_DIST=<make_dist.cmake> -DWORK_DIR=<scratch folder> <make_dist.cmake's
#       arguments but DIST_DIR> -P make_dist_test.cmake
set(dist ${WORK_DIR}/dist)
file(REMOVE_RECURSE ${WORK_DIR})

# In a function, so that the layout's variables stay out of this file's.
function(lay_out)
  set(DIST_DIR ${dist})
  include(${MAKE_DIST})
endfunction()

set(failures)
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

lay_out()
expect_content(${dist}/mods/modindex.json "${shipped_index}" "first layout")
expect_overlays("first layout")

# The player lists a mod of their own, adds its folder and changes a sample overlay.
string(JSON player_index SET "${shipped_index}" mods ${mod_count}
       [[{"id": "player-mod", "overlays": [{"offset": "0x02170000", "file": "mods/player-mod/own.bin"}]}]])
file(WRITE ${dist}/mods/modindex.json "${player_index}")
file(WRITE ${dist}/mods/player-mod/own.bin "the player's overlay\n")
file(WRITE ${dist}/${edited_overlay} "changed by the player\n")

lay_out()
expect_content(${dist}/mods/modindex.json "${player_index}" "layout after the player's changes")
expect_content(${dist}/mods/player-mod/own.bin "the player's overlay\n" "layout after the player's changes")
expect_content(${dist}/${edited_overlay} "changed by the player\n" "layout after the player's changes")
expect_overlays("layout after the player's changes")

file(REMOVE ${dist}/mods/modindex.json)
lay_out()
expect_content(${dist}/mods/modindex.json "${shipped_index}" "layout after the index was deleted")

if(failures)
  string(JOIN "\n" report ${failures})
  message(FATAL_ERROR "${report}")
endif()
