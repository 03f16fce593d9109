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

# The shim's directory is the program's platform directory, so its
# tarvex_platform.h is never the stand-in's; the kit's headers come after.
foreach(bits 64 32)
  set(library "${TARVEX_ESXI_LIBVMKMGMT}")
  if(bits STREQUAL "32")
    set(library "${TARVEX_ESXI_LIBVMKMGMT32}")
  endif()
  if(NOT library)
    continue()
  endif()
  tarvex_add_program(${bits} platform/esxi)
  target_include_directories(${TARVEX_TARGET} PRIVATE ${TARVEX_ESXI_INCLUDE_DIR})
  # The ESXi user world carries no C++ runtime of ours.
  target_link_options(${TARVEX_TARGET} PRIVATE -static-libstdc++ -static-libgcc)
  target_link_libraries(${TARVEX_TARGET} PRIVATE ${library})
endforeach()
