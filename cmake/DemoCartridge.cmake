# The demo cartridge image and the cartridge digest.
#
# TIDEWELL_CARTRIDGE_SHA1 is the SHA-1 (40 lowercase hex digits) of the one cartridge image the
# launcher accepts; the launcher, run.toml and the stage modules all carry it. Its default is the
# digest of the demo image that tools/demo_cartridge generates here at configure time, so the
# default is known before anything is built; the launcher tests verify that very image.
#
# Results: TIDEWELL_CARTRIDGE_SHA1 (cache), TIDEWELL_DEMO_CARTRIDGE (path of the image) and
# TIDEWELL_DEMO_CARTRIDGE_SHA1 (its digest).

set(_demo_src ${PROJECT_SOURCE_DIR}/tools/demo_cartridge/make_demo_cartridge.cpp)
set(_demo_dir ${CMAKE_BINARY_DIR}/demo-cartridge)
set(TIDEWELL_DEMO_CARTRIDGE ${_demo_dir}/demo-cartridge.nds)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_demo_src})

# The image is made again only when its generator changed.
file(SHA1 ${_demo_src} _demo_src_sha1)
set(_demo_stamp ${_demo_dir}/generator.sha1)
set(_demo_stamp_value "")
if(EXISTS ${_demo_stamp})
  file(READ ${_demo_stamp} _demo_stamp_value)
endif()
if(NOT EXISTS ${TIDEWELL_DEMO_CARTRIDGE} OR NOT _demo_stamp_value STREQUAL _demo_src_sha1)
  # The generator runs on the build machine, so it is built with the host's compiler even when
  # the project is cross-compiled.
  find_program(TIDEWELL_HOST_CXX NAMES c++ g++ clang++ REQUIRED)
  file(MAKE_DIRECTORY ${_demo_dir})
  execute_process(COMMAND ${TIDEWELL_HOST_CXX} -O2 -std=c++17 -o ${_demo_dir}/make_demo_cartridge ${_demo_src}
                  RESULT_VARIABLE _demo_rc ERROR_VARIABLE _demo_err)
  if(NOT _demo_rc EQUAL 0)
    message(FATAL_ERROR "Building the demo cartridge generator failed:\n${_demo_err}")
  endif()
  execute_process(COMMAND ${_demo_dir}/make_demo_cartridge ${TIDEWELL_DEMO_CARTRIDGE}
                  RESULT_VARIABLE _demo_rc ERROR_VARIABLE _demo_err)
  if(NOT _demo_rc EQUAL 0)
    message(FATAL_ERROR "Generating the demo cartridge image failed:\n${_demo_err}")
  endif()
  file(WRITE ${_demo_stamp} ${_demo_src_sha1})
endif()
file(SHA1 ${TIDEWELL_DEMO_CARTRIDGE} TIDEWELL_DEMO_CARTRIDGE_SHA1)

# Follow a changed demo image unless the digest was set to something else on purpose.
if(NOT DEFINED CACHE{TIDEWELL_CARTRIDGE_SHA1} OR
   "$CACHE{TIDEWELL_CARTRIDGE_SHA1}" STREQUAL "$CACHE{_TIDEWELL_DEFAULT_CARTRIDGE_SHA1}")
  set(TIDEWELL_CARTRIDGE_SHA1 ${TIDEWELL_DEMO_CARTRIDGE_SHA1} CACHE STRING
      "SHA-1 of the accepted cartridge image (40 lowercase hex digits)" FORCE)
endif()
set(_TIDEWELL_DEFAULT_CARTRIDGE_SHA1 ${TIDEWELL_DEMO_CARTRIDGE_SHA1} CACHE INTERNAL "")
string(LENGTH "${TIDEWELL_CARTRIDGE_SHA1}" _sha1_length)
if(NOT TIDEWELL_CARTRIDGE_SHA1 MATCHES "^[0-9a-f]+$" OR NOT _sha1_length EQUAL 40)
  message(FATAL_ERROR "TIDEWELL_CARTRIDGE_SHA1 must be 40 lowercase hexadecimal digits, not '${TIDEWELL_CARTRIDGE_SHA1}'")
endif()
