# The kit build, made and run here: a stand-in driver kit of the project's
# own in the kit's layout (headers in include/, libvmkmgmt.so in lib64/ and
# lib32/, shared libraries built from the simulated library's sources), the
# kit configuration built against it twice in two fresh directories, each
# with its VIB, and the tests of both (kit_*.cpp). All of it is made by the
# test kit.build, not by the project's build.
set(TARVEX_STANDIN_KIT ${PROJECT_BINARY_DIR}/standin-kit)
set(TARVEX_KIT_BUILDS ${PROJECT_BINARY_DIR}/kit-builds)

# The simulated library's own objects as a shared library. The kit programs
# that load it are not sanitized: in a sanitized build it has objects of its
# own, compiled without the sanitizers.
foreach(bits 64 32)
  set(target standin_vmkmgmt${bits})
  set(objects vmksim_objects${bits})
  if(TARVEX_SANITIZE)
    set(objects standin_objects${bits})
    vmksim_objects(${objects} ${bits} EXCLUDE_FROM_ALL)
  endif()
  add_library(${target} SHARED EXCLUDE_FROM_ALL)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME vmkmgmt
    LIBRARY_OUTPUT_DIRECTORY ${TARVEX_STANDIN_KIT}/lib${bits})
  target_link_options(${target} PRIVATE -m${bits})
  target_link_libraries(${target} PRIVATE ${objects} tarvex_hardening)
endforeach()

# The headers: the stand-in umbrella header, the simulated platform's
# declarations it includes, and the mark that makes the kit build's package
# say that it is a test build.
set(standin_dir ${CMAKE_CURRENT_SOURCE_DIR}/standin_kit)
add_custom_target(standin_kit
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${standin_dir}/vmkapi.h
          ${TARVEX_STANDIN_KIT}/include/vmkapi.h
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/platform/include/tarvex_platform.h
          ${TARVEX_STANDIN_KIT}/include/vmkapi_standin_decls.h
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${standin_dir}/TARVEX-STAND-IN
          ${TARVEX_STANDIN_KIT}/TARVEX-STAND-IN
  VERBATIM)
add_dependencies(standin_kit standin_vmkmgmt64 standin_vmkmgmt32)

add_test(NAME kit.build
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/kit_build.sh ${PROJECT_SOURCE_DIR}
                 ${PROJECT_BINARY_DIR} ${TARVEX_STANDIN_KIT} ${TARVEX_KIT_BUILDS}
                 ${CMAKE_GENERATOR} ${CMAKE_C_COMPILER} ${CMAKE_CXX_COMPILER})
# It builds in this build tree, as host_libc.probes does.
set_tests_properties(kit.build PROPERTIES FIXTURES_SETUP kit TIMEOUT 600 COST 60
                     RESOURCE_LOCK tests_build_tree)

# The kit programs ask the C library for nothing newer than hosts have.
add_test(NAME kit.host_libc
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/host_libc.sh ${CMAKE_READELF}
                 ${PROJECT_SOURCE_DIR}/cmake/glibc_gate.cmake kit
                 ${TARVEX_KIT_BUILDS}/first/bin64/tarvex_cli
                 ${TARVEX_KIT_BUILDS}/first/bin32/tarvex_cli)
set_tests_properties(kit.host_libc PROPERTIES FIXTURES_REQUIRED kit)

tarvex_suite(kit_tests
  SOURCES
    kit_blackbox.cpp
    kit_bundle.cpp
    kit_vib.cpp
  PROPERTIES FIXTURES_REQUIRED kit TIMEOUT 300)
target_compile_definitions(kit_tests PRIVATE
  TARVEX_STANDIN_KIT="${TARVEX_STANDIN_KIT}"
  TARVEX_KIT_BUILDS="${TARVEX_KIT_BUILDS}"
  TARVEX_VIB_NAME="tarvex-${PROJECT_VERSION}-1.vib"
  TARVEX_VIB_UNSTRIPPED_NAME="tarvex_cli-${PROJECT_VERSION}-1.unstripped"
  TARVEX_STRIP="${CMAKE_STRIP}"
  TARVEX_VIB_VERSION="${PROJECT_VERSION}-1")
