# The fuzz targets' inputs replayed in the sanitizer builds (sanitize,
# clang-sanitize): each input of the regression folders (findings, kept once
# fixed) and of the corpus runs once through the x86-64 replay program, with
# every check of a fuzzing run (fuzz/harness.cpp). The coverage build has
# the replay programs too, for the fuzz inputs' figure; other builds leave
# them out, to keep ./check's time.
if(TARVEX_SANITIZE OR TARVEX_COVERAGE)
  tarvex_fuzz_objects(replay64 64)
  foreach(target cmdline driver)
    tarvex_fuzz_executable(fuzz_replay_${target} replay64 ${target} replay)
    add_test(NAME fuzz_regression.${target}
             COMMAND fuzz_replay_${target} ${PROJECT_SOURCE_DIR}/fuzz/regression/${target}
                     ${PROJECT_SOURCE_DIR}/fuzz/corpus/${target})
    set_tests_properties(fuzz_regression.${target} PROPERTIES TIMEOUT 600)
  endforeach()
endif()

# The seeds of the fuzz targets, made from the black-box suites' tables
# (`cmake --build --preset default --target fuzz_seeds`, or scripts/fuzz
# seeds): the suites run with the seed recorder (fuzz/seed_recorder.cpp) in
# place of the x86-64 program, which writes one seed per distinct run into
# build/<preset>/fuzz-seeds/cmdline and .../driver. Test failures do not stop
# it: a row's command line is a seed whatever the row expects.
set(seed_dir ${PROJECT_BINARY_DIR}/fuzz-seeds)
add_executable(fuzz_seed_recorder EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/fuzz/seed_recorder.cpp)
target_include_directories(fuzz_seed_recorder PRIVATE ${PROJECT_SOURCE_DIR}/common
                           ${PROJECT_SOURCE_DIR}/platform/sim)
target_compile_definitions(fuzz_seed_recorder PRIVATE
  TARVEX_CLI="$<TARGET_FILE:tarvex_cli>" TARVEX_SEED_DIR="${seed_dir}")
target_link_libraries(fuzz_seed_recorder PRIVATE nlohmann_json::nlohmann_json)
tarvex_test_flags(fuzz_seed_recorder)

add_library(seed_runner STATIC EXCLUDE_FROM_ALL common/runner.cpp common/fixture.cpp)
target_include_directories(seed_runner PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/common)
tarvex_test_flags(seed_runner)
target_link_libraries(seed_runner PUBLIC GTest::gtest nlohmann_json::nlohmann_json LibXml2::LibXml2
                      tarvex_test_speed)
target_compile_definitions(seed_runner PUBLIC
  TARVEX_CLI_64="$<TARGET_FILE:fuzz_seed_recorder>"
  TARVEX_CLI_32="$<TARGET_FILE:tarvex_cli32>"
  TARVEX_DEFAULT_HOST_JSON="${PROJECT_SOURCE_DIR}/platform/sim/default_host.json"
  TARVEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  TARVEX_BINARY_DIR="${PROJECT_BINARY_DIR}")
file(GLOB blackbox_sources ${CMAKE_CURRENT_SOURCE_DIR}/blackbox/*.cpp)
add_executable(fuzz_seed_suites EXCLUDE_FROM_ALL ${blackbox_sources})
tarvex_test_flags(fuzz_seed_suites)
target_link_libraries(fuzz_seed_suites PRIVATE seed_runner GTest::gtest_main)
add_custom_target(fuzz_seeds
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${seed_dir}
  COMMAND fuzz_seed_suites --gtest_brief=1 > ${PROJECT_BINARY_DIR}/fuzz-seeds.log 2>&1 || true
  COMMAND ${CMAKE_COMMAND} -E echo "seeds in ${seed_dir} (suite output in ${PROJECT_BINARY_DIR}/fuzz-seeds.log)"
  DEPENDS fuzz_seed_suites fuzz_seed_recorder tarvex_cli tarvex_cli32
  VERBATIM)
