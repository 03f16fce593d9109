# The simulated management library, built once per target.
find_package(nlohmann_json 3 REQUIRED)

# The built-in default host is one JSON file, compiled in as a string.
set(TARVEX_DEFAULT_HOST ${CMAKE_SOURCE_DIR}/platform/sim/default_host.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TARVEX_DEFAULT_HOST})
file(READ ${TARVEX_DEFAULT_HOST} VMKSIM_DEFAULT_HOST_JSON)
configure_file(${CMAKE_SOURCE_DIR}/platform/sim/default_host.cpp.in
               ${CMAKE_BINARY_DIR}/generated/default_host.cpp @ONLY)

set(VMKSIM_SOURCES
  platform/sim/vmkmgmt.cpp
  platform/sim/session.cpp
  platform/sim/signature.cpp
  platform/sim/host.cpp
  platform/sim/drivers.cpp
  platform/sim/faults.cpp
  platform/sim/trace.cpp
  platform/sim/state.cpp
  platform/sim/io.cpp
  ${CMAKE_BINARY_DIR}/generated/default_host.cpp)

foreach(bits 64 32)
  add_library(vmksim${bits} STATIC ${VMKSIM_SOURCES})
  target_include_directories(vmksim${bits} PUBLIC platform/include
                             PRIVATE common platform/sim)
  target_compile_options(vmksim${bits} PRIVATE -m${bits} ${TARVEX_WARNINGS}
                         ${TARVEX_SANITIZER_FLAGS})
  target_link_libraries(vmksim${bits} PRIVATE nlohmann_json::nlohmann_json)
endforeach()
