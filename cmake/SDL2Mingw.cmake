# SDL2 for Windows, built by scripts/setup.sh from Debian's source package into the cache.
if(NOT TARGET SDL2::SDL2)
  if(DEFINED ENV{SDL2_MINGW_DIR})
    set(SDL2_MINGW_DIR $ENV{SDL2_MINGW_DIR} CACHE PATH "SDL2 built for mingw-w64")
  else()
    set(SDL2_MINGW_DIR /var/cache/tidewell/sdl2-mingw CACHE PATH "SDL2 built for mingw-w64")
  endif()
  set(SDL2_MINGW_DLL ${SDL2_MINGW_DIR}/bin/SDL2.dll CACHE INTERNAL "")
  if(NOT EXISTS ${SDL2_MINGW_DLL})
    message(FATAL_ERROR "SDL2 for mingw not found in ${SDL2_MINGW_DIR}: run scripts/setup.sh")
  endif()
  add_library(SDL2::SDL2 SHARED IMPORTED GLOBAL)
  set_target_properties(SDL2::SDL2 PROPERTIES
    IMPORTED_LOCATION ${SDL2_MINGW_DLL}
    IMPORTED_IMPLIB ${SDL2_MINGW_DIR}/lib/libSDL2.dll.a
    INTERFACE_INCLUDE_DIRECTORIES ${SDL2_MINGW_DIR}/include/SDL2)
endif()
