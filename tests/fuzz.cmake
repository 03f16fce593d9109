# The fuzz targets' inputs replayed in every build: each input of the
# regression folders (findings, kept once fixed) and of the corpus runs once
# through the x86-64 replay program, under the preset's sanitizers, with
# every check of a fuzzing run (fuzz/harness.cpp).
foreach(target cmdline driver)
  tarvex_fuzz_executable(fuzz_replay_${target} 64 ${target} replay)
  add_test(NAME fuzz_regression.${target}
           COMMAND fuzz_replay_${target} ${PROJECT_SOURCE_DIR}/fuzz/regression/${target}
                   ${PROJECT_SOURCE_DIR}/fuzz/corpus/${target})
  set_tests_properties(fuzz_regression.${target} PROPERTIES TIMEOUT 600)
endforeach()
