# How the programs are linked: the static Release programs are static PIEs,
# the dynamically linked ones have RELRO and BIND_NOW.
if(TARVEX_STATIC_PROGRAM)
  add_test(NAME static_pie
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/elf_check.sh ${CMAKE_READELF} static-pie
                   $<TARGET_FILE:tarvex_cli> $<TARGET_FILE:tarvex_cli32>)
elseif(TARVEX_HARDEN)
  add_test(NAME relro_bind_now
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/elf_check.sh ${CMAKE_READELF} relro-now
                   $<TARGET_FILE:tarvex_cli> $<TARGET_FILE:tarvex_cli32>)
endif()

# The check itself, on one probe linked four ways. Their PIE flags are given
# here, not by CMake's position-independent property; the link flags go among
# the libraries, after the hardening link options.
set(elf_probe_files)
function(tarvex_elf_probe kind compile)
  add_executable(elf_probe_${kind} elf_probe.c)
  set_property(TARGET elf_probe_${kind} PROPERTY POSITION_INDEPENDENT_CODE)
  target_compile_options(elf_probe_${kind} PRIVATE ${compile})
  target_link_libraries(elf_probe_${kind} PRIVATE tarvex_hardening ${ARGN})
  set(elf_probe_files ${elf_probe_files} $<TARGET_FILE:elf_probe_${kind}> PARENT_SCOPE)
endfunction()
tarvex_elf_probe(static_pie -fPIE -static-pie)
tarvex_elf_probe(dynamic -fPIE -pie -Wl,-z,relro,-z,now)
tarvex_elf_probe(static_nopie -fno-pie -static)
tarvex_elf_probe(lazy -fPIE -pie -Wl,-z,norelro,-z,lazy)
add_test(NAME elf_selfcheck
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/elf_selfcheck.sh ${CMAKE_READELF}
                 ${CMAKE_CURRENT_SOURCE_DIR}/elf_check.sh ${elf_probe_files})
