# The hosts' C library: a program that asks for a symbol version newer than
# the host's glibc does not start there at all. tarvex_glibc_gate() reads a
# program's version needs (readelf -V) and fails, naming each symbol and its
# version, when one is a GLIBC_ version above LIMIT or any other GLIBC_ name
# (GLIBC_PRIVATE). Versions compare number by number: 2.3.4 and 2.4 are
# below 2.17. Needs of other libraries (no GLIBC_ prefix) are not its
# business.
#
# In a configuration, tarvex_glibc_gate_after_link(TARGET LIMIT) runs the
# check each time TARGET is linked; a refused program fails the build and is
# removed, so that the next build links it again instead of taking it as
# built. As a script, for one or more programs:
#   cmake -DREADELF=readelf -DLIMIT=2.17 -DPROGRAMS=a;b [-DREMOVE_ON_FAILURE=ON]
#         -P glibc_gate.cmake

function(tarvex_check_glibc_limit limit)
  if(NOT limit MATCHES "^[0-9]+(\\.[0-9]+)*$")
    message(FATAL_ERROR "TARVEX_ESXI_GLIBC must be a glibc version such as 2.17, not '${limit}'.")
  endif()
endfunction()

function(tarvex_glibc_gate_after_link target limit)
  tarvex_check_glibc_limit("${limit}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DREADELF=${CMAKE_READELF} -DLIMIT=${limit}
            -DPROGRAMS=$<TARGET_FILE:${target}> -DREMOVE_ON_FAILURE=ON
            -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    VERBATIM)
endfunction()

function(tarvex_glibc_gate program limit readelf)
  tarvex_check_glibc_limit("${limit}")
  foreach(what -V --dyn-syms)
    execute_process(COMMAND ${readelf} -W ${what} ${program}
                    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR err)
      message(FATAL_ERROR "${program}: ${readelf} ${what} failed: ${err}")
    endif()
    if(what STREQUAL "-V")
      set(versions "${out}")
    else()
      set(symbols "${out}")
    endif()
  endforeach()

  # The entries of .gnu.version_r: "  0x0010:   Name: GLIBC_2.4  Flags: none  Version: 5".
  # (A definition's line has Rev: before its Name:, a parent's no Name:.)
  string(REGEX MATCHALL "\n +0x[0-9a-fA-F]+: +Name: [^ \n]+" needs "${versions}")
  set(refused "")
  foreach(need ${needs})
    string(REGEX REPLACE ".*Name: " "" name "${need}")
    if(NOT name MATCHES "^GLIBC_")
      continue()
    endif()
    if(name MATCHES "^GLIBC_([0-9]+(\\.[0-9]+)*)$" AND NOT CMAKE_MATCH_1 VERSION_GREATER limit)
      continue()
    endif()
    # The symbols bound to it, as readelf shows them: "UND fcntl@GLIBC_2.28 (4)",
    # or defined where the program holds a copy of the library's data.
    string(REPLACE "." "\\." pattern "${name}")
    string(REGEX MATCHALL " [^ @\n]+@${pattern}[ \n]" bound "${symbols}")
    set(names "")
    foreach(symbol ${bound})
      string(STRIP "${symbol}" symbol)
      list(APPEND names "${symbol}")
    endforeach()
    if(NOT names)
      set(names "${name}")
    endif()
    list(APPEND refused ${names})
  endforeach()

  if(refused)
    list(REMOVE_DUPLICATES refused)
    list(JOIN refused ", " refused)
    if(REMOVE_ON_FAILURE)
      file(REMOVE ${program})
    endif()
    message(FATAL_ERROR "${program} asks the C library for ${refused}, beyond the "
                        "versions up to GLIBC_${limit} (TARVEX_ESXI_GLIBC): it would not "
                        "start on a host whose glibc is ${limit}.")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)
  foreach(program ${PROGRAMS})
    tarvex_glibc_gate(${program} "${LIMIT}" "${READELF}")
  endforeach()
endif()
