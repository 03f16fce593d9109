# Reliability suites: randomized robustness runs, parallel state runs and a
# memory check of the x86-64 build.

add_executable(robustness_tests ${CMAKE_CURRENT_SOURCE_DIR}/robustness_fuzz.cpp)
target_compile_options(robustness_tests PRIVATE ${TARVEX_WARNINGS})
target_link_libraries(robustness_tests PRIVATE blackbox_runner GTest::gtest_main)
gtest_discover_tests(robustness_tests DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 900)

add_executable(state_parallel_tests ${CMAKE_CURRENT_SOURCE_DIR}/state_parallel_runs.cpp)
target_compile_options(state_parallel_tests PRIVATE ${TARVEX_WARNINGS})
target_link_libraries(state_parallel_tests PRIVATE blackbox_runner GTest::gtest_main)
gtest_discover_tests(state_parallel_tests DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600)

# Valgrind and the sanitizers do not mix, and valgrind cannot follow a
# static libc (Release) or start the 32-bit build on this machine: the
# dynamically linked x86-64 program is checked.
if(NOT TARVEX_SANITIZE AND NOT TARVEX_STATIC_PROGRAM)
  find_program(VALGRIND_EXECUTABLE valgrind)
  if(VALGRIND_EXECUTABLE)
    add_test(NAME memcheck_commands
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/memcheck_commands.sh
                     ${VALGRIND_EXECUTABLE} $<TARGET_FILE:tarvex_cli>)
    set_tests_properties(memcheck_commands PROPERTIES TIMEOUT 600)
  endif()
endif()
