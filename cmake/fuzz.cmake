# The fuzz targets (fuzz/): the program's own sources, with main renamed
# tarvex_cli_main so that a run is one call, the harness and a start: the
# libFuzzer targets (TARVEX_FUZZ, clang) and the replay programs, which run
# given inputs once each in any build (tests/fuzz.cmake).
#
# tarvex_fuzz_executable(NAME BITS TARGET START [LIBFUZZER]): TARGET is
# fuzz/TARGET.cpp (cmdline or driver), START fuzz/START.cpp (libfuzzer or
# replay). With LIBFUZZER the program is built with libFuzzer's coverage
# instrumentation and the executable linked with libFuzzer; only the
# program's objects are instrumented, so that coverage is the program's.
# The XML check needs libxml2, which Debian has for x86-64 only here.
function(tarvex_fuzz_executable name bits target start)
  cmake_parse_arguments(PARSE_ARGV 4 fz "LIBFUZZER" "" "")
  set(program ${name}_program)
  add_library(${program} OBJECT ${PROJECT_SOURCE_DIR}/src/main.cpp)
  target_link_libraries(${program} PRIVATE tarvex_program_flags${bits})
  target_compile_definitions(${program} PRIVATE main=tarvex_cli_main)

  add_executable(${name}
    ${PROJECT_SOURCE_DIR}/fuzz/harness.cpp
    ${PROJECT_SOURCE_DIR}/fuzz/${target}.cpp
    ${PROJECT_SOURCE_DIR}/fuzz/${start}.cpp
    $<TARGET_OBJECTS:${program}>)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/common
    ${PROJECT_SOURCE_DIR}/platform/include ${PROJECT_SOURCE_DIR}/platform/sim)
  target_compile_options(${name} PRIVATE -m${bits})
  target_link_options(${name} PRIVATE -m${bits})
  target_link_libraries(${name} PRIVATE tvdrv_contract${bits} vmksim${bits}
                        tarvex_warnings tarvex_hardening_cxx tarvex_sanitizers)
  if(bits STREQUAL "64")
    find_package(LibXml2 REQUIRED)
    target_link_libraries(${name} PRIVATE LibXml2::LibXml2)
    target_compile_definitions(${name} PRIVATE TARVEX_FUZZ_XML)
  endif()
  if(fz_LIBFUZZER)
    target_compile_options(${program} PRIVATE -fsanitize=fuzzer-no-link)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
endfunction()

if(NOT TARVEX_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "TARVEX_FUZZ needs clang's libFuzzer: configure with clang (preset fuzz)")
endif()

# Seconds each target fuzzes in ctest (the fuzz preset's tests).
set(TARVEX_FUZZ_SECONDS 60 CACHE STRING "Seconds each libFuzzer target fuzzes in ctest")

enable_testing()
foreach(target cmdline driver)
  tarvex_fuzz_executable(fuzz_${target} 64 ${target} libfuzzer LIBFUZZER)
  tarvex_fuzz_executable(fuzz_${target}32 32 ${target} libfuzzer LIBFUZZER)
  set(inputs ${PROJECT_SOURCE_DIR}/fuzz/corpus/${target} ${PROJECT_SOURCE_DIR}/fuzz/regression/${target})
  # x86-64 fuzzes a bounded time from the corpus and the regression inputs;
  # its new inputs and findings stay in the build folder.
  add_test(NAME fuzz.${target}
           COMMAND sh ${PROJECT_SOURCE_DIR}/fuzz/bounded.sh $<TARGET_FILE:fuzz_${target}>
                   ${TARVEX_FUZZ_SECONDS} ${PROJECT_BINARY_DIR}/fuzz-work/${target} ${inputs})
  set_tests_properties(fuzz.${target} PROPERTIES TIMEOUT 900 COST ${TARVEX_FUZZ_SECONDS})
  # 32-bit x86 runs every corpus and regression input once.
  add_test(NAME fuzz.${target}32 COMMAND fuzz_${target}32 -runs=0 ${inputs})
  set_tests_properties(fuzz.${target}32 PROPERTIES TIMEOUT 600)
endforeach()
