# No heap in the program: the object files of both builds of tarvex_cli
# (tool core, handlers, contract) must not refer to malloc, calloc, realloc
# or any operator new.
add_test(NAME noheap
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/noheap_check.sh ${CMAKE_NM}
                 $<TARGET_OBJECTS:tarvex_cli> $<TARGET_OBJECTS:tarvex_cli32>
         COMMAND_EXPAND_LISTS)

# The check itself, on probes: one that uses every allocator entry (built for
# both targets) must be caught symbol by symbol, one without heap use must pass.
foreach(bits 64 32)
  add_library(noheap_probe_heap${bits} OBJECT noheap_probe_heap.cpp)
  target_compile_options(noheap_probe_heap${bits} PRIVATE -m${bits} -O2 -fno-exceptions ${TARVEX_WARNINGS})
endforeach()
add_library(noheap_probe_clean OBJECT noheap_probe_clean.cpp)
target_compile_options(noheap_probe_clean PRIVATE -O2 -fno-exceptions ${TARVEX_WARNINGS})
add_test(NAME noheap_selfcheck
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/noheap_selfcheck.sh ${CMAKE_NM}
                 ${CMAKE_CURRENT_SOURCE_DIR}/noheap_check.sh
                 $<TARGET_OBJECTS:noheap_probe_heap64> $<TARGET_OBJECTS:noheap_probe_heap32>
                 $<TARGET_OBJECTS:noheap_probe_clean>)
