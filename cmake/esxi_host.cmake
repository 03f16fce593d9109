# What makes a kit program start on a host (included by cmake/esxi.cmake):
# the host start-up (cmake/host_start.cmake), and the check that the program
# asks for nothing of the C library above TARVEX_ESXI_GLIBC
# (cmake/glibc_gate.cmake), run when it is linked: a program that would not
# start on a host fails its build and is removed.
#   tarvex_host_program(TARGET BITS)
set(TARVEX_ESXI_GLIBC 2.17 CACHE STRING
    "Newest glibc symbol version a kit program may ask for (the hosts' C library)")
if(NOT CMAKE_READELF)
  message(FATAL_ERROR "The kit build needs readelf (binutils) to check the C library "
                      "versions its programs ask for.")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/host_start.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/glibc_gate.cmake)

function(tarvex_host_program target bits)
  tarvex_link_host_start(${target} ${bits})
  tarvex_glibc_gate_after_link(${target} ${TARVEX_ESXI_GLIBC})
endfunction()
