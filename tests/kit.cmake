# The kit build, made and run here: a stand-in driver kit of the project's
# own in the kit's layout (headers in include/, libvmkmgmt.so in lib64/ and
# lib32/, shared libraries built from the simulated library's sources), the
# kit configuration built against it twice in two fresh directories, each
# with its VIB, and the tests of both (kit_*.cpp).
set(TARVEX_STANDIN_KIT ${CMAKE_BINARY_DIR}/standin-kit)
set(TARVEX_KIT_BUILDS ${CMAKE_BINARY_DIR}/kit-builds)

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/standin_kit/vmkapi.h
               ${TARVEX_STANDIN_KIT}/include/vmkapi.h COPYONLY)
configure_file(${CMAKE_SOURCE_DIR}/platform/include/tarvex_platform.h
               ${TARVEX_STANDIN_KIT}/include/vmkapi_standin_decls.h COPYONLY)
file(WRITE ${TARVEX_STANDIN_KIT}/TARVEX-STAND-IN
     "A stand-in driver kit made by the tests: its libvmkmgmt is the simulated library.\n")

# The simulated library's own sources and settings, as a shared library.
set(standin_sources "")
foreach(source ${VMKSIM_SOURCES})
  cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_SOURCE_DIR})
  list(APPEND standin_sources ${source})
endforeach()
foreach(bits 64 32)
  set(target standin_vmkmgmt${bits})
  add_library(${target} SHARED ${standin_sources})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME vmkmgmt
    LIBRARY_OUTPUT_DIRECTORY ${TARVEX_STANDIN_KIT}/lib${bits})
  target_include_directories(${target} PRIVATE
                             $<TARGET_PROPERTY:vmksim${bits},INCLUDE_DIRECTORIES>)
  target_compile_definitions(${target} PRIVATE
                             $<TARGET_PROPERTY:vmksim${bits},COMPILE_DEFINITIONS>)
  target_compile_options(${target} PRIVATE -m${bits} ${TARVEX_WARNINGS})
  target_link_options(${target} PRIVATE -m${bits})
  target_link_libraries(${target} PRIVATE $<TARGET_PROPERTY:vmksim${bits},LINK_LIBRARIES>)
endforeach()

add_test(NAME kit.build
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/kit_build.sh ${CMAKE_SOURCE_DIR}
                 ${TARVEX_STANDIN_KIT} ${TARVEX_KIT_BUILDS} ${CMAKE_GENERATOR}
                 ${CMAKE_C_COMPILER} ${CMAKE_CXX_COMPILER})
set_tests_properties(kit.build PROPERTIES FIXTURES_SETUP kit TIMEOUT 600)

file(GLOB KIT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/kit_*.cpp)
add_executable(kit_tests ${KIT_TEST_SOURCES})
target_compile_options(kit_tests PRIVATE ${TARVEX_WARNINGS})
target_compile_definitions(kit_tests PRIVATE
  TARVEX_STANDIN_KIT="${TARVEX_STANDIN_KIT}"
  TARVEX_KIT_BUILDS="${TARVEX_KIT_BUILDS}"
  TARVEX_VIB_NAME="tarvex-${PROJECT_VERSION}-1.vib"
  TARVEX_VIB_VERSION="${PROJECT_VERSION}-1")
target_link_libraries(kit_tests PRIVATE blackbox_runner GTest::gtest_main LibXml2::LibXml2)
add_dependencies(kit_tests standin_vmkmgmt64 standin_vmkmgmt32)
gtest_discover_tests(kit_tests DISCOVERY_TIMEOUT 120
                     PROPERTIES FIXTURES_REQUIRED kit TIMEOUT 300)
