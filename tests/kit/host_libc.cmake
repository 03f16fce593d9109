# The host start-up and the C library check (cmake/host_start.cmake,
# cmake/glibc_gate.cmake): on probes built here, linked with the start-up as
# the kit programs are or without it. kit.host_libc (CMakeLists.txt)
# runs host_libc.sh on the kit programs.
include(${PROJECT_SOURCE_DIR}/cmake/host_start.cmake)
include(${PROJECT_SOURCE_DIR}/cmake/glibc_gate.cmake)

foreach(bits 64 32)
  add_executable(host_libc_probe${bits} host_libc_probe.c)
  target_compile_options(host_libc_probe${bits} PRIVATE -m${bits})
  tarvex_test_flags(host_libc_probe${bits})
  target_link_options(host_libc_probe${bits} PRIVATE -m${bits})
  tarvex_link_host_start(host_libc_probe${bits} ${bits})
endforeach()
# Without the start-up, so asking for __libc_start_main@GLIBC_2.34, and for
# a GLIBC_PRIVATE symbol.
add_executable(host_libc_probe_newer host_libc_probe.c)
tarvex_test_flags(host_libc_probe_newer)
target_compile_definitions(host_libc_probe_newer PRIVATE TARVEX_PROBE_PRIVATE)
# Its .symver line binds the version: no link-time optimisation.
set_property(TARGET host_libc_probe_newer PROPERTY INTERPROCEDURAL_OPTIMIZATION OFF)
# One with an executable stack, which the stack check must see.
add_executable(host_libc_probe_execstack host_libc_probe.c)
tarvex_test_flags(host_libc_probe_execstack)
target_link_options(host_libc_probe_execstack PRIVATE -Wl,-z,execstack)
# The same without GLIBC_PRIVATE, checked when linked as the kit programs
# are: building it must fail. Built by the test only.
add_executable(host_libc_probe_gated EXCLUDE_FROM_ALL host_libc_probe.c)
tarvex_test_flags(host_libc_probe_gated)
tarvex_glibc_gate_after_link(host_libc_probe_gated 2.17)

set(host_libc_check bash ${CMAKE_CURRENT_SOURCE_DIR}/host_libc.sh ${CMAKE_READELF}
    ${PROJECT_SOURCE_DIR}/cmake/glibc_gate.cmake)
add_test(NAME host_libc.probes
         COMMAND ${host_libc_check} probes
                 $<TARGET_FILE:host_libc_probe64> $<TARGET_FILE:host_libc_probe32>
                 $<TARGET_FILE:host_libc_probe_newer> ${PROJECT_BINARY_DIR}
                 $<TARGET_FILE:host_libc_probe_gated> $<TARGET_FILE:host_libc_probe_execstack>)
# It builds in this build tree, as kit.build does.
set_tests_properties(host_libc.probes PROPERTIES RESOURCE_LOCK tests_build_tree)
