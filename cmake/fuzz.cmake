# The fuzz targets (fuzz/): the program's own source, with main renamed
# tarvex_cli_main so that a run is one call, the harness, the simulated
# library and the contract. The libFuzzer targets (TARVEX_FUZZ, clang) fuzz;
# the replay programs run given inputs once each, in any build
# (tests/fuzz.cmake).
#
# tarvex_fuzz_objects(PREFIX BITS [LIBFUZZER]): the object libraries
# PREFIX_program (src/main.cpp) and PREFIX_harness (fuzz/harness.cpp, and
# fuzz/answers.cpp, what the drivers' answers call for). With
# LIBFUZZER the program carries libFuzzer's coverage instrumentation; nothing
# else does, so that the coverage that guides fuzzing is the program's. The
# XML check needs libxml2, which Debian has here for x86-64 only.
function(tarvex_fuzz_objects prefix bits)
  cmake_parse_arguments(PARSE_ARGV 2 fz "LIBFUZZER" "" "")
  add_library(${prefix}_program OBJECT ${PROJECT_SOURCE_DIR}/src/main.cpp)
  # The program's flags, and libstdc++'s checks as every object outside the
  # program's own targets has them.
  target_link_libraries(${prefix}_program PRIVATE tarvex_program_flags${bits} tarvex_hardening_cxx)
  target_compile_definitions(${prefix}_program PRIVATE main=tarvex_cli_main)
  add_library(${prefix}_harness OBJECT ${PROJECT_SOURCE_DIR}/fuzz/harness.cpp
              ${PROJECT_SOURCE_DIR}/fuzz/answers.cpp)
  target_include_directories(${prefix}_harness PUBLIC ${PROJECT_SOURCE_DIR}/common
    ${PROJECT_SOURCE_DIR}/platform/sim)
  # The tests' vocabulary (commands, options, texts), which needs no test library.
  target_include_directories(${prefix}_harness PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
  # The support report's first line names the package's version.
  target_compile_definitions(${prefix}_harness PRIVATE
    TARVEX_PACKAGE_VERSION="${TARVEX_PACKAGE_VERSION}")
  target_compile_options(${prefix}_harness PUBLIC -m${bits})
  target_link_options(${prefix}_harness PUBLIC -m${bits})
  target_link_libraries(${prefix}_harness PUBLIC vmksim${bits}
                        tarvex_warnings tarvex_hardening_cxx tarvex_sanitizers)
  # An object library's objects reach only what links it directly.
  set_target_properties(${prefix}_harness PROPERTIES TARVEX_CONTRACT tvdrv_contract${bits})
  if(bits STREQUAL "64")
    find_package(LibXml2 REQUIRED)
    target_link_libraries(${prefix}_harness PUBLIC LibXml2::LibXml2)
    target_compile_definitions(${prefix}_harness PRIVATE TARVEX_FUZZ_XML)
  endif()
  if(TARVEX_COVERAGE AND bits STREQUAL "64")
    target_compile_options(${prefix}_program PRIVATE ${TARVEX_COVERAGE_FLAGS})
    target_link_options(${prefix}_harness PUBLIC -fprofile-instr-generate)
  endif()
  if(fz_LIBFUZZER)
    target_compile_options(${prefix}_program PRIVATE -fsanitize=fuzzer-no-link)
    target_link_options(${prefix}_harness PUBLIC -fsanitize=fuzzer)
  endif()
endfunction()

# tarvex_fuzz_executable(NAME PREFIX TARGET START): fuzz/TARGET.cpp (cmdline
# or driver) and fuzz/START.cpp (libfuzzer or replay) with PREFIX's objects.
function(tarvex_fuzz_executable name prefix target start)
  add_executable(${name} ${PROJECT_SOURCE_DIR}/fuzz/${target}.cpp
                 ${PROJECT_SOURCE_DIR}/fuzz/${start}.cpp $<TARGET_OBJECTS:${prefix}_program>)
  get_target_property(contract ${prefix}_harness TARVEX_CONTRACT)
  target_link_libraries(${name} PRIVATE ${prefix}_harness ${contract})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
endfunction()

if(NOT TARVEX_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "TARVEX_FUZZ needs clang's libFuzzer: configure with clang (preset fuzz)")
endif()

# Seconds each x86-64 target fuzzes in ctest.
set(TARVEX_FUZZ_SECONDS 60 CACHE STRING "Seconds each libFuzzer target fuzzes in ctest")

enable_testing()
# The bounded run's verdict, on a stub in place of a target.
add_test(NAME fuzz.bounded COMMAND sh ${PROJECT_SOURCE_DIR}/fuzz/bounded_test.sh
                                   ${PROJECT_SOURCE_DIR}/fuzz/bounded.sh)
tarvex_fuzz_objects(fuzz64 64 LIBFUZZER)
tarvex_fuzz_objects(fuzz32 32 LIBFUZZER)
foreach(target cmdline driver)
  tarvex_fuzz_executable(fuzz_${target} fuzz64 ${target} libfuzzer)
  tarvex_fuzz_executable(fuzz_${target}32 fuzz32 ${target} libfuzzer)
  set(inputs ${PROJECT_SOURCE_DIR}/fuzz/corpus/${target} ${PROJECT_SOURCE_DIR}/fuzz/regression/${target})
  # x86-64 fuzzes a bounded time from the corpus and the regression inputs;
  # its new inputs and findings stay in the build folder.
  add_test(NAME fuzz.${target}
           COMMAND sh ${PROJECT_SOURCE_DIR}/fuzz/bounded.sh $<TARGET_FILE:fuzz_${target}>
                   ${TARVEX_FUZZ_SECONDS} ${PROJECT_BINARY_DIR}/fuzz-ctest/${target} ${inputs})
  set_tests_properties(fuzz.${target} PROPERTIES TIMEOUT 900 COST ${TARVEX_FUZZ_SECONDS})
  # 32-bit x86 runs each corpus and regression input once.
  add_test(NAME fuzz.${target}32 COMMAND fuzz_${target}32 -runs=0 ${inputs})
  set_tests_properties(fuzz.${target}32 PROPERTIES TIMEOUT 600)
endforeach()
