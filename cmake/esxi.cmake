# Build for ESXi: the same program sources (TARVEX_PROGRAM_SOURCES) against
# the ESXi driver kit's headers and its management user library libvmkmgmt,
# in place of the simulated platform. The program's one platform header,
# tarvex_platform.h, resolves to platform/esxi/, which includes the kit's.
#
#   cmake -S . -B build/esxi -DTARVEX_ESXI=ON \
#     -DTARVEX_ESXI_INCLUDE_DIR=<kit>/... -DTARVEX_ESXI_LIBVMKMGMT=<kit>/.../libvmkmgmt.so \
#     [-DTARVEX_ESXI_LIBVMKMGMT32=<kit>/.../libvmkmgmt.so]
#   cmake --build build/esxi && DESTDIR=<stage> cmake --install build/esxi --prefix /

set(TARVEX_ESXI_INCLUDE_DIR "" CACHE PATH
    "Directory of the driver kit's vmkapi headers (the one holding vmkapi_mgmt_user.h)")
set(TARVEX_ESXI_LIBVMKMGMT "" CACHE FILEPATH
    "The driver kit's x86-64 libvmkmgmt")
set(TARVEX_ESXI_LIBVMKMGMT32 "" CACHE FILEPATH
    "The driver kit's 32-bit x86 libvmkmgmt; empty: no 32-bit program")

if(NOT TARVEX_ESXI_INCLUDE_DIR OR NOT TARVEX_ESXI_LIBVMKMGMT)
  message(FATAL_ERROR
    "TARVEX_ESXI=ON needs the ESXi driver kit: set TARVEX_ESXI_INCLUDE_DIR to the "
    "directory of its vmkapi headers and TARVEX_ESXI_LIBVMKMGMT to its x86-64 "
    "libvmkmgmt (and TARVEX_ESXI_LIBVMKMGMT32 for the 32-bit x86 program). "
    "Without the kit, configure with TARVEX_ESXI=OFF for the simulated platform.")
endif()
foreach(path TARVEX_ESXI_INCLUDE_DIR TARVEX_ESXI_LIBVMKMGMT TARVEX_ESXI_LIBVMKMGMT32)
  if(${path} AND NOT EXISTS "${${path}}")
    message(FATAL_ERROR "TARVEX_ESXI=ON: ${path} is ${${path}}, which does not exist.")
  endif()
endforeach()

function(tarvex_esxi_program bits library)
  set(target tarvex_cli${bits})
  if(bits STREQUAL "64")
    set(target tarvex_cli)
  endif()
  add_executable(${target} ${TARVEX_PROGRAM_SOURCES})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME tarvex_cli
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin${bits})
  # The shim comes first, so tarvex_platform.h is never the stand-in's.
  target_include_directories(${target} PRIVATE common platform/esxi
                             ${TARVEX_ESXI_INCLUDE_DIR})
  target_compile_options(${target} PRIVATE -m${bits} ${TARVEX_WARNINGS}
                         -fno-exceptions -fno-rtti)
  # The ESXi user world carries no C++ runtime of ours.
  target_link_options(${target} PRIVATE -m${bits} -static-libstdc++ -static-libgcc)
  target_link_libraries(${target} PRIVATE ${library})
endfunction()

tarvex_esxi_program(64 "${TARVEX_ESXI_LIBVMKMGMT}")
if(TARVEX_ESXI_LIBVMKMGMT32)
  tarvex_esxi_program(32 "${TARVEX_ESXI_LIBVMKMGMT32}")
endif()

# The install layout of the simulated build, so that DESTDIR=<stage> with
# --prefix / gives the ESXi paths (the main list returns before its own).
install(PROGRAMS $<TARGET_FILE:tarvex_cli> DESTINATION opt/tarvex/bin)
install(FILES esxcli/tarvex.xml DESTINATION usr/lib/vmware/esxcli/ext)
