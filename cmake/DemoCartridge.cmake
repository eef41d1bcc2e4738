# The demo cartridge: a 64 MiB Nintendo DS image built from our own small ARM9 program
# (cartridge/program) with the ARM toolchain, at configure time, so its SHA-1 is known
# before anything that embeds the cartridge digest is compiled.
#
# Included from the top-level CMakeLists.txt it builds ${CMAKE_BINARY_DIR}/cartridge/demo.nds
# and sets TIDEWELL_DEMO_CARTRIDGE (the image), TIDEWELL_DEMO_CARTRIDGE_SHA1 (its SHA-1,
# 40 lowercase hex digits), TIDEWELL_DEMO_ELF (the linked program with its symbols) and the
# cache variable TIDEWELL_CARTRIDGE_SHA1 (the digest the launcher and the modules carry).
# Run as a script it builds the same image elsewhere, which the reproducibility test uses:
#   cmake -DOUT_DIR=<folder> [-DEXPECT_SHA1=<digest>] -P cmake/DemoCartridge.cmake

set(_demo_dir ${CMAKE_CURRENT_LIST_DIR}/../cartridge/program)
get_filename_component(_demo_dir ${_demo_dir} ABSOLUTE)

# Every source with the instruction set its code is compiled for; the linker script
# (demo.ld) places each object into its bank.
set(_demo_sources
  header.S  data
  entry.S   arm
  main.c    arm
  sort.c    thumb
  bits.c    thumb
  arith.c   arm
  blocks.S  arm
  text.c    thumb
  select.S  mixed
)
set(_demo_image_size 67108864)

function(_demo_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " cmd "${ARGN}")
    message(FATAL_ERROR "demo cartridge: command failed (${rc}): ${cmd}\n${out}${err}")
  endif()
endfunction()

# Builds <out_dir>/demo.elf and <out_dir>/demo.nds; sets <sha1_var> to the image's SHA-1.
function(tidewell_build_demo_cartridge out_dir sha1_var)
  find_program(DEMO_ARM_GCC arm-none-eabi-gcc REQUIRED)
  find_program(DEMO_ARM_OBJCOPY arm-none-eabi-objcopy REQUIRED)
  file(MAKE_DIRECTORY ${out_dir}/obj)
  # Deterministic output: no debug paths, no build id, no unwinding tables, no libc.
  set(common -march=armv5te -mfloat-abi=soft -O2 -std=c11 -Wall -Wextra -Werror
      -ffreestanding -fno-builtin -fno-jump-tables -fno-common -fno-pic -fno-stack-protector
      -fno-unwind-tables -fno-asynchronous-unwind-tables -fno-auto-inc-dec
      -ffile-prefix-map=${_demo_dir}=.)
  set(objects)
  set(sources ${_demo_sources})
  while(sources)
    list(POP_FRONT sources src isa)
    # Thumb code is optimised for size, as on the console, where it lives for density.
    set(mode -marm)
    if(isa STREQUAL "thumb")
      set(mode -mthumb -Os)
    endif()
    get_filename_component(stem ${src} NAME_WE)
    get_filename_component(ext ${src} EXT)
    set(obj ${out_dir}/obj/${stem}.o)
    set(input ${_demo_dir}/${src})
    if(ext STREQUAL ".c" AND isa STREQUAL "arm")
      # A one-register ARM push or pop comes out of the compiler (or the assembler) as a
      # pre-indexed STR or a post-indexed LDR, of pc too, forms the translator has no
      # lowering for; as the equivalent one-register block transfers they stay a push
      # and a pop.
      set(asm ${out_dir}/obj/${stem}.s)
      _demo_run(${DEMO_ARM_GCC} ${common} ${mode} -S ${input} -o ${asm})
      file(READ ${asm} text)
      foreach(form "\tpush\t{([a-z0-9]+)}\n" "\tstr\t([a-z0-9]+), \\[sp, #-4\\]!\n")
        string(REGEX REPLACE "${form}" "\tstmfd\tsp!, {\\1}\n" text "${text}")
      endforeach()
      foreach(form "\tpop\t{([a-z0-9]+)}\n" "\tldr\t([a-z0-9]+), \\[sp\\], #4\n")
        string(REGEX REPLACE "${form}" "\tldmfd\tsp!, {\\1}\n" text "${text}")
      endforeach()
      file(WRITE ${asm} "${text}")
      set(input ${asm})
    endif()
    _demo_run(${DEMO_ARM_GCC} ${common} ${mode} -c ${input} -o ${obj})
    list(APPEND objects ${obj})
  endwhile()
  _demo_run(${DEMO_ARM_GCC} -nostdlib -Wl,--use-blx -Wl,--build-id=none -Wl,--no-warn-rwx-segments
            -T ${_demo_dir}/demo.ld ${objects} -o ${out_dir}/obj/demo.elf)
  _demo_run(${DEMO_ARM_OBJCOPY} -O binary --gap-fill=0xff --pad-to=${_demo_image_size}
            ${out_dir}/obj/demo.elf ${out_dir}/obj/demo.nds)
  file(SIZE ${out_dir}/obj/demo.nds size)
  if(NOT size EQUAL _demo_image_size)
    message(FATAL_ERROR "demo cartridge: image is ${size} bytes, not ${_demo_image_size}")
  endif()
  # An unchanged image keeps its time stamp, so nothing that depends on it rebuilds.
  foreach(name demo.elf demo.nds)
    file(COPY_FILE ${out_dir}/obj/${name} ${out_dir}/${name} ONLY_IF_DIFFERENT)
  endforeach()
  file(SHA1 ${out_dir}/demo.nds sha1)
  set(${sha1_var} ${sha1} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT OUT_DIR)
    message(FATAL_ERROR "usage: cmake -DOUT_DIR=<folder> [-DEXPECT_SHA1=<digest>] -P DemoCartridge.cmake")
  endif()
  tidewell_build_demo_cartridge(${OUT_DIR} sha1)
  message(STATUS "demo cartridge: ${OUT_DIR}/demo.nds ${sha1}")
  if(EXPECT_SHA1 AND NOT sha1 STREQUAL EXPECT_SHA1)
    message(FATAL_ERROR "demo cartridge: rebuilt image has SHA-1 ${sha1}, expected ${EXPECT_SHA1}")
  endif()
  return()
endif()

tidewell_build_demo_cartridge(${CMAKE_BINARY_DIR}/cartridge _demo_sha1)
set(TIDEWELL_DEMO_CARTRIDGE ${CMAKE_BINARY_DIR}/cartridge/demo.nds CACHE INTERNAL "the demo cartridge image")
set(TIDEWELL_DEMO_CARTRIDGE_SHA1 ${_demo_sha1} CACHE INTERNAL "SHA-1 of the demo cartridge image")
set(TIDEWELL_DEMO_ELF ${CMAKE_BINARY_DIR}/cartridge/demo.elf CACHE INTERNAL "the demo ARM9 program with symbols")
message(STATUS "Demo cartridge: ${TIDEWELL_DEMO_CARTRIDGE} (SHA-1 ${TIDEWELL_DEMO_CARTRIDGE_SHA1})")

# A change to the program or to this file rebuilds the image at the next build.
set(_demo_inputs ${CMAKE_CURRENT_LIST_FILE} ${_demo_dir}/demo.ld)
set(_sources ${_demo_sources})
while(_sources)
  list(POP_FRONT _sources _src _isa)
  list(APPEND _demo_inputs ${_demo_dir}/${_src})
endwhile()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_demo_inputs})

# Building the image again in another folder must give the same bytes.
add_test(NAME demo_cartridge_reproducible
  COMMAND ${CMAKE_COMMAND} -DOUT_DIR=${CMAKE_BINARY_DIR}/cartridge/rebuild
          -DEXPECT_SHA1=${TIDEWELL_DEMO_CARTRIDGE_SHA1} -P ${CMAKE_CURRENT_LIST_FILE})

# The digest the launcher accepts and the stage modules record: the demo image's, followed
# when the image changes, unless it was set to something else on purpose.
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
