# The hardening flags in the compile and link commands of this build and of
# the kit build.
add_test(NAME hardening_flags
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/hardening_flags.sh ${PROJECT_SOURCE_DIR}
                 ${PROJECT_BINARY_DIR} ${CMAKE_BUILD_TYPE} ${TARVEX_HARDEN} ${CMAKE_GENERATOR}
                 ${CMAKE_C_COMPILER} ${CMAKE_CXX_COMPILER})
set_tests_properties(hardening_flags PROPERTIES TIMEOUT 300 COST 15)
