# No heap in the program: the object files of both builds of tarvex_cli
# (tool core, handlers, contract) must not refer to malloc, calloc, realloc
# or any operator new. ELF objects are read with readelf; clang's LTO
# objects are LLVM bitcode, read with llvm-nm.
set(TARVEX_LLVM_NM -)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  string(REGEX MATCH "^[0-9]+" clang_major "${CMAKE_CXX_COMPILER_VERSION}")
  find_program(TARVEX_LLVM_NM_PROGRAM NAMES llvm-nm-${clang_major} llvm-nm)
  if(TARVEX_LLVM_NM_PROGRAM)
    set(TARVEX_LLVM_NM ${TARVEX_LLVM_NM_PROGRAM})
  endif()
endif()
add_test(NAME noheap
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/noheap_check.sh ${CMAKE_READELF} ${TARVEX_LLVM_NM}
                 $<TARGET_OBJECTS:tarvex_cli> $<TARGET_OBJECTS:tvdrv_contract64>
                 $<TARGET_OBJECTS:tarvex_cli32> $<TARGET_OBJECTS:tvdrv_contract32>
         COMMAND_EXPAND_LISTS)
set_tests_properties(noheap PROPERTIES SKIP_RETURN_CODE 77)

# The check itself, on probes: one that uses every allocator entry (built for
# both targets) must be caught symbol by symbol, one without heap use must
# pass, and an LTO object without machine code must be refused or, as LLVM
# bitcode, read. With GCC the probes carry machine code under LTO too, as the
# program's objects do.
set(probe_flags -O2 -fno-exceptions)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND probe_flags -ffat-lto-objects)
endif()
foreach(bits 64 32)
  add_library(noheap_probe_heap${bits} OBJECT noheap_probe_heap.cpp)
  target_compile_options(noheap_probe_heap${bits} PRIVATE -m${bits} ${probe_flags})
endforeach()
add_library(noheap_probe_clean OBJECT noheap_probe_clean.cpp)
target_compile_options(noheap_probe_clean PRIVATE ${probe_flags})
add_library(noheap_probe_lto OBJECT noheap_probe_heap.cpp)
target_compile_options(noheap_probe_lto PRIVATE -O2 -fno-exceptions -flto
                       $<$<CXX_COMPILER_ID:GNU>:-fno-fat-lto-objects>)
foreach(probe noheap_probe_heap64 noheap_probe_heap32 noheap_probe_clean noheap_probe_lto)
  tarvex_test_flags(${probe})
endforeach()
add_test(NAME noheap_selfcheck
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/noheap_selfcheck.sh ${CMAKE_READELF} ${TARVEX_LLVM_NM}
                 ${CMAKE_CURRENT_SOURCE_DIR}/noheap_check.sh
                 $<TARGET_OBJECTS:noheap_probe_heap64> $<TARGET_OBJECTS:noheap_probe_heap32>
                 $<TARGET_OBJECTS:noheap_probe_clean> $<TARGET_OBJECTS:noheap_probe_lto>)
