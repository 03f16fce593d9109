# The start-up a program for a host links (platform/esxi/libc_start.c): the
# toolchain's call of __libc_start_main reaches its base version under the
# old protocol, and the 32-bit program's fcntl reaches fcntl@GLIBC_2.0, so
# that the program needs nothing of the C library above what hosts have.
# The kit programs link it, and so do the tests' probes of it.
#   tarvex_link_host_start(TARGET BITS)
function(tarvex_link_host_start target bits)
  set(start tarvex_libc_start${bits})
  if(NOT TARGET ${start})
    add_library(${start} OBJECT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../platform/esxi/libc_start.c)
    target_compile_options(${start} PRIVATE -m${bits} -std=c11)
    target_link_libraries(${start} PRIVATE tarvex_warnings tarvex_hardening)
    # Its .symver lines bind the versions: keep it out of link-time optimisation.
    set_property(TARGET ${start} PROPERTY INTERPROCEDURAL_OPTIMIZATION OFF)
  endif()
  target_link_libraries(${target} PRIVATE ${start})
  if(bits STREQUAL "32")
    target_link_options(${target} PRIVATE -Wl,--wrap=fcntl)
  endif()
endfunction()
