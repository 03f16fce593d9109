# Reliability suites: randomized robustness runs, parallel state runs and a
# memory check of the x86-64 build.

tarvex_suite(robustness_tests SOURCES robustness_fuzz.cpp PROPERTIES TIMEOUT 900 COST 60)
tarvex_suite(state_parallel_tests SOURCES state_parallel_runs.cpp PROPERTIES TIMEOUT 600)

# Valgrind and the sanitizers do not mix, and valgrind cannot follow a
# static libc (Release) or start the 32-bit build on this machine: the
# dynamically linked x86-64 program is checked.
if(NOT TARVEX_SANITIZE AND NOT TARVEX_STATIC_PROGRAM)
  find_program(VALGRIND_EXECUTABLE valgrind)
  if(VALGRIND_EXECUTABLE)
    add_test(NAME memcheck_commands
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/memcheck_commands.sh
                     ${VALGRIND_EXECUTABLE} $<TARGET_FILE:tarvex_cli>)
    set_tests_properties(memcheck_commands PROPERTIES TIMEOUT 600 COST 40)
  endif()
endif()
