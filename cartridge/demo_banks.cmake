# The code banks of the demo program and their entry points, read from the linked
# program's symbols: every function symbol is an entry point (bit 0 set: Thumb), and
# every 4 KiB bank that holds one is a code bank.  The entry points are exactly what
# stagegen needs to choose a bank's function ranges.
#
# demo_code_banks(<elf> <banks_var>) sets <banks_var> to the bank bases (0x-prefixed, 8
# lowercase hex digits, ascending) and DEMO_BANK_<base>_ENTRIES to the stagegen
# arguments of each bank (--entry arm:0x... / --entry thumb:0x...).
function(demo_code_banks elf banks_var)
  find_program(DEMO_ARM_READELF arm-none-eabi-readelf REQUIRED)
  execute_process(COMMAND ${DEMO_ARM_READELF} -sW ${elf} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot read the symbols of ${elf}")
  endif()
  string(REGEX MATCHALL "[0-9]+: [0-9a-f]+ +[0-9]+ FUNC " functions "${symbols}")
  set(banks)
  set(seen)
  foreach(line ${functions})
    string(REGEX REPLACE "^[0-9]+: ([0-9a-f]+) .*" "\\1" value "${line}")
    if(value IN_LIST seen)  # aliases such as the linker's name for the entry
      continue()
    endif()
    list(APPEND seen ${value})
    math(EXPR thumb "0x${value} & 1")
    math(EXPR address "0x${value} & 0xFFFFFFFE" OUTPUT_FORMAT HEXADECIMAL)
    math(EXPR bank "0x${value} & 0xFFFFF000" OUTPUT_FORMAT HEXADECIMAL)
    _demo_hex8(${bank} bank)
    _demo_hex8(${address} address)
    set(iset arm)
    if(thumb)
      set(iset thumb)
    endif()
    list(APPEND banks ${bank})
    list(APPEND entries_${bank} "${address}|${iset}")
  endforeach()
  list(REMOVE_DUPLICATES banks)
  list(SORT banks)
  foreach(bank ${banks})
    list(SORT entries_${bank})  # by address: all have the same width
    set(args)
    foreach(entry ${entries_${bank}})
      string(REGEX REPLACE "^(.*)\\|(.*)$" "\\2:\\1" entry "${entry}")
      list(APPEND args --entry ${entry})
    endforeach()
    set(DEMO_BANK_${bank}_ENTRIES ${args} PARENT_SCOPE)
  endforeach()
  set(${banks_var} ${banks} PARENT_SCOPE)
endfunction()

# 0x2001000 -> 0x02001000: one spelling per address, so bases compare and sort as text.
function(_demo_hex8 value out_var)
  string(REGEX REPLACE "^0x" "" digits "${value}")
  string(TOLOWER "${digits}" digits)
  string(LENGTH "${digits}" n)
  while(n LESS 8)
    string(PREPEND digits "0")
    math(EXPR n "${n} + 1")
  endwhile()
  set(${out_var} "0x${digits}" PARENT_SCOPE)
endfunction()
