# The simulated management library, built once per target.
find_package(nlohmann_json 3 REQUIRED)

# The built-in default host is one JSON file, compiled in as a string.
set(TARVEX_DEFAULT_HOST ${PROJECT_SOURCE_DIR}/platform/sim/default_host.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TARVEX_DEFAULT_HOST})
file(READ ${TARVEX_DEFAULT_HOST} VMKSIM_DEFAULT_HOST_JSON)
configure_file(${PROJECT_SOURCE_DIR}/platform/sim/default_host.cpp.in
               ${PROJECT_BINARY_DIR}/generated/default_host.cpp @ONLY)

set(VMKSIM_SOURCES
  platform/sim/vmkmgmt.cpp
  platform/sim/session.cpp
  platform/sim/signature.cpp
  platform/sim/host.cpp
  platform/sim/drivers.cpp
  platform/sim/faults.cpp
  platform/sim/inprocess.cpp
  platform/sim/trace.cpp
  platform/sim/state.cpp
  platform/sim/vflock.cpp
  platform/sim/io.cpp
  ${PROJECT_BINARY_DIR}/generated/default_host.cpp)
# Absolute, for object libraries of these sources made in other directories.
list(TRANSFORM VMKSIM_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/ REGEX "^platform/")

# vmksim_objects(NAME BITS [EXCLUDE_FROM_ALL]): the library's sources compiled
# for 32 or 64 bits, position independent, so that the same objects make the
# static library of the program and the tests and the stand-in kit's shared
# libvmkmgmt (tests/kit/CMakeLists.txt).
function(vmksim_objects name bits)
  add_library(${name} OBJECT ${ARGN} ${VMKSIM_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/platform/sim
                             PRIVATE ${PROJECT_SOURCE_DIR}/common)
  target_compile_options(${name} PRIVATE -m${bits})
  target_link_libraries(${name} PRIVATE tarvex_warnings tarvex_hardening_cxx
                        nlohmann_json::nlohmann_json)
endfunction()

foreach(bits 64 32)
  vmksim_objects(vmksim_objects${bits} ${bits})
  target_link_libraries(vmksim_objects${bits} PRIVATE tarvex_sanitizers)
  add_library(vmksim${bits} STATIC $<TARGET_OBJECTS:vmksim_objects${bits}>)
  target_include_directories(vmksim${bits} PUBLIC ${PROJECT_SOURCE_DIR}/platform/sim)
endforeach()
