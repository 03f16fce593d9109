# Build for ESXi: the program from the same sources (tarvex_add_program) against
# the ESXi driver kit, in place of the simulated platform. The program's one
# platform header, tarvex_platform.h, resolves to platform/esxi/, which
# includes the kit's umbrella header <vmkapi.h>; the program links the
# kit's management user library libvmkmgmt.
#
#   cmake -S . -B build/esxi -DTARVEX_ESXI=ON -DTARVEX_ESXI_KIT=<kit>
#   cmake --build build/esxi --target vib
#
# The kit root gives <kit>/include, <kit>/lib64/libvmkmgmt.so and, when it
# is there, <kit>/lib32/libvmkmgmt.so (no 32-bit library: no 32-bit
# program). Each of the three can be set on its own instead, and then wins
# over the kit root. TARVEX_ESXI_VF_LOCK_DIR (default /var/run) is where
# the program's VF lock files go on a host (platform/esxi/vf_lock.c).

set(TARVEX_ESXI_KIT "" CACHE PATH "Root of the ESXi driver kit")
set(TARVEX_ESXI_INCLUDE_DIR "" CACHE PATH
    "Directory of the driver kit's vmkapi.h; empty: <kit>/include")
set(TARVEX_ESXI_LIBVMKMGMT "" CACHE FILEPATH
    "The driver kit's x86-64 libvmkmgmt; empty: <kit>/lib64/libvmkmgmt.so")
set(TARVEX_ESXI_LIBVMKMGMT32 "" CACHE FILEPATH
    "The driver kit's 32-bit x86 libvmkmgmt; empty: <kit>/lib32/libvmkmgmt.so if there, else no 32-bit program")
set(TARVEX_ESXI_VF_LOCK_DIR /var/run CACHE PATH
    "Directory of the program's VF lock files on a host (platform/esxi/vf_lock.c)")
include(${CMAKE_CURRENT_LIST_DIR}/esxi_host.cmake)

# The resolved paths are plain variables: a changed kit root is taken up
# at the next configuration.
set(kit_include "${TARVEX_ESXI_INCLUDE_DIR}")
set(kit_lib64 "${TARVEX_ESXI_LIBVMKMGMT}")
set(kit_lib32 "${TARVEX_ESXI_LIBVMKMGMT32}")
if(TARVEX_ESXI_KIT)
  if(NOT kit_include)
    set(kit_include "${TARVEX_ESXI_KIT}/include")
  endif()
  if(NOT kit_lib64)
    set(kit_lib64 "${TARVEX_ESXI_KIT}/lib64/libvmkmgmt.so")
  endif()
  if(NOT kit_lib32 AND EXISTS "${TARVEX_ESXI_KIT}/lib32/libvmkmgmt.so")
    set(kit_lib32 "${TARVEX_ESXI_KIT}/lib32/libvmkmgmt.so")
  endif()
endif()

if(NOT kit_include OR NOT kit_lib64)
  message(FATAL_ERROR
    "TARVEX_ESXI=ON needs the ESXi driver kit: set TARVEX_ESXI_KIT to the kit's root "
    "(headers in <kit>/include, libraries <kit>/lib64/libvmkmgmt.so and "
    "<kit>/lib32/libvmkmgmt.so), or TARVEX_ESXI_INCLUDE_DIR to the directory of its "
    "vmkapi.h and TARVEX_ESXI_LIBVMKMGMT to its x86-64 libvmkmgmt (and "
    "TARVEX_ESXI_LIBVMKMGMT32 for the 32-bit x86 program). "
    "Without the kit, configure with TARVEX_ESXI=OFF for the simulated platform.")
endif()
foreach(path kit_include kit_lib64 kit_lib32)
  if(${path} AND NOT EXISTS "${${path}}")
    message(FATAL_ERROR "TARVEX_ESXI=ON: ${${path}} does not exist; check TARVEX_ESXI_KIT "
                        "or the TARVEX_ESXI_INCLUDE_DIR / TARVEX_ESXI_LIBVMKMGMT / "
                        "TARVEX_ESXI_LIBVMKMGMT32 that overrides it.")
  endif()
endforeach()
message(STATUS "ESXi kit: headers ${kit_include}, libvmkmgmt ${kit_lib64}"
               " ${kit_lib32}")

# The shim's directory is the program's platform directory, so its
# tarvex_platform.h is never the simulated platform's; the kit's headers
# come after. The devkit macros choose the API set of <vmkapi.h> as the
# kit's own build scripts do for a management-library tool. The program
# carries no path of this machine: no RPATH (the host's loader finds
# libvmkmgmt), source and build paths mapped out of anything the compiler
# records.
foreach(bits 64 32)
  set(library "${kit_lib64}")
  if(bits STREQUAL "32")
    set(library "${kit_lib32}")
  endif()
  if(NOT library)
    continue()
  endif()
  tarvex_add_program(${bits} platform/esxi)
  set(devkit_macros
    VMK_DEVKIT_HAS_API_VMKAPI_BASE
    VMK_DEVKIT_USES_PUBLIC_APIS
    VMK_DEVKIT_USES_BINARY_COMPATIBLE_APIS)
  set(prefix_maps
    -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
    -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)
  target_include_directories(${TARVEX_PROGRAM_FLAGS} INTERFACE ${kit_include})
  target_compile_definitions(${TARVEX_PROGRAM_FLAGS} INTERFACE ${devkit_macros})
  target_compile_options(${TARVEX_PROGRAM_FLAGS} INTERFACE ${prefix_maps})
  # The program's own platform binding on a host, in C: the C++ program's
  # flags (-fno-rtti) are not for it, so it is an object library of its own
  # against the same header and kit.
  set(binding tarvex_esxi_binding${bits})
  add_library(${binding} OBJECT ${PROJECT_SOURCE_DIR}/platform/esxi/vf_lock.c)
  target_include_directories(${binding} PRIVATE ${PROJECT_SOURCE_DIR}/platform/esxi
                             ${kit_include})
  target_compile_definitions(${binding} PRIVATE ${devkit_macros}
                             TARVEX_VF_LOCK_DIR="${TARVEX_ESXI_VF_LOCK_DIR}")
  target_compile_options(${binding} PRIVATE -m${bits} -std=c11 ${prefix_maps})
  target_link_libraries(${binding} PRIVATE tarvex_warnings tarvex_hardening)
  target_link_libraries(${TARVEX_TARGET} PRIVATE ${binding})
  set_target_properties(${TARVEX_TARGET} PROPERTIES SKIP_BUILD_RPATH ON INSTALL_RPATH "")
  # The ESXi user world carries no C++ runtime of ours.
  target_link_options(${TARVEX_TARGET} PRIVATE -static-libstdc++ -static-libgcc)
  # Found by name in its directory, so that the program needs the library
  # by its name even should it carry no soname, never by a path of this
  # machine.
  cmake_path(GET library PARENT_PATH library_dir)
  cmake_path(GET library FILENAME library_name)
  target_link_directories(${TARVEX_TARGET} PRIVATE ${library_dir})
  target_link_libraries(${TARVEX_TARGET} PRIVATE -l:${library_name})
  set_property(TARGET ${TARVEX_TARGET} APPEND PROPERTY LINK_DEPENDS ${library})
  tarvex_host_program(${TARVEX_TARGET} ${bits})
endforeach()

# The package: `vib` writes tarvex-VERSION-N.vib from what `cmake --install
# --strip` lays out, and beside it the program with its symbols,
# tarvex_cli-VERSION-N.unstripped (cmake/vib.cmake); VERSION-N is
# TARVEX_PACKAGE_VERSION, set by the top-level CMakeLists.txt. The tests'
# stand-in kit carries the file TARVEX-STAND-IN at its root; a package made
# against it says that it is a test build.
find_program(TARVEX_TAR NAMES gtar tar REQUIRED)
find_program(TARVEX_GZIP gzip REQUIRED)
execute_process(COMMAND ${TARVEX_TAR} --version OUTPUT_VARIABLE tar_version ERROR_QUIET)
if(NOT tar_version MATCHES "GNU tar")
  message(FATAL_ERROR "${TARVEX_TAR} is not GNU tar, which the package needs.")
endif()

# The package's program is stripped (cmake --install --strip), which takes
# the toolchain's strip; the unstripped one stays beside the VIB.
if(NOT CMAKE_STRIP)
  message(FATAL_ERROR "The kit build needs strip (binutils) for the package's program.")
endif()
set(TARVEX_VIB_FILE ${PROJECT_BINARY_DIR}/tarvex-${TARVEX_PACKAGE_VERSION}.vib)
set(TARVEX_VIB_UNSTRIPPED
    ${PROJECT_BINARY_DIR}/tarvex_cli-${TARVEX_PACKAGE_VERSION}.unstripped)
if(TARVEX_ESXI_KIT AND EXISTS "${TARVEX_ESXI_KIT}/TARVEX-STAND-IN")
  set(vib_summary "TEST BUILD against a stand-in kit, linked with the simulated library: never install it on a host")
else()
  set(vib_summary "esxcli tarvex: NIC register, EEPROM and SR-IOV VF privilege tool")
endif()
add_custom_target(vib
  COMMAND ${CMAKE_COMMAND}
          -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DBINARY_DIR=${PROJECT_BINARY_DIR}
          -DOUTPUT=${TARVEX_VIB_FILE} -DUNSTRIPPED=${TARVEX_VIB_UNSTRIPPED}
          -DVERSION=${TARVEX_PACKAGE_VERSION}
          -DSUMMARY=${vib_summary}
          -DTAR=${TARVEX_TAR} -DGZIP=${TARVEX_GZIP} -DAR=${CMAKE_AR}
          -DREADELF=${CMAKE_READELF} -DGLIBC=${TARVEX_ESXI_GLIBC}
          -P ${PROJECT_SOURCE_DIR}/cmake/vib.cmake
  BYPRODUCTS ${TARVEX_VIB_FILE} ${TARVEX_VIB_UNSTRIPPED}
  COMMENT "Packing ${TARVEX_VIB_FILE}"
  VERBATIM)
add_dependencies(vib tarvex_cli)

# The component offline bundle, beside the VIB (cmake/bundle.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/bundle.cmake)
