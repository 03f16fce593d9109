# Packs a kit build into a VIB (run by the `vib` target of cmake/esxi.cmake):
#   cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DOUTPUT=.../tarvex-V-N.vib
#         -DUNSTRIPPED=.../tarvex_cli-V-N.unstripped
#         -DVERSION=V-N -DSUMMARY=... -DTAR=... -DGZIP=... -DAR=...
#         -DREADELF=... -DGLIBC=2.17 -P vib.cmake
#
# The VIB is an ar archive of three members, in this order: descriptor.xml,
# an empty sig.pkcs7 (an unsigned community package) and the payload
# `tarvex`, a gzip-compressed GNU tar of the files `cmake --install --strip`
# lays out below /: the program carries no symbol table. The same program
# with its symbols, from a plain `cmake --install`, is written to
# UNSTRIPPED, for debugging. Everything is made by the standard tools; the
# bytes depend only on the sources, the tools and the time T:
# SOURCE_DATE_EPOCH, else the time of the source tree's last commit.
cmake_minimum_required(VERSION 3.25)

set(name tarvex)
set(vendor tarvex)
set(description "tarvex_cli, the back end of the esxcli tarvex namespace: reads and writes NIC registers, dumps registers and EEPROM, and sets and shows the SR-IOV trust and spoof-check privileges of virtual functions of the urvo, pemrax and zormi driver families.")

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(T "$ENV{SOURCE_DATE_EPOCH}")
else()
  execute_process(COMMAND git -C ${SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE T OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE git_rc ERROR_QUIET)
  if(NOT git_rc EQUAL 0)
    message(FATAL_ERROR "The package's time comes from SOURCE_DATE_EPOCH or the last "
                        "commit of ${SOURCE_DIR}; set SOURCE_DATE_EPOCH outside a git tree.")
  endif()
endif()
if(NOT T MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH must be seconds since 1970, not '${T}'.")
endif()
# string(TIMESTAMP) reads the time from SOURCE_DATE_EPOCH when it is set.
set(ENV{SOURCE_DATE_EPOCH} ${T})
string(TIMESTAMP release_date "%Y-%m-%dT%H:%M:%S+00:00" UTC)
# Options from the environment would change the bytes.
unset(ENV{TAR_OPTIONS})
unset(ENV{GZIP})

set(work ${BINARY_DIR}/vib)
set(stage ${work}/stage)
set(unstripped_stage ${work}/unstripped)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${stage} ${unstripped_stage})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${stage}
                        ${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix / --strip
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${unstripped_stage}
                        ${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix /
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
# Removed first: the copy keeps the installed mode, which has no write bit.
file(REMOVE ${UNSTRIPPED})
file(COPY_FILE ${unstripped_stage}/opt/tarvex/bin/tarvex_cli ${UNSTRIPPED})

# The folders `cmake --install` makes on the way take the umask; the
# package's are 0755 whatever it is.
file(GLOB_RECURSE folders LIST_DIRECTORIES true ${stage}/*)
foreach(folder ${folders})
  if(IS_DIRECTORY ${folder})
    file(CHMOD ${folder} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
               GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()

# What the package installs must start on a host, whatever was linked when.
include(${CMAKE_CURRENT_LIST_DIR}/glibc_gate.cmake)
tarvex_glibc_gate(${stage}/opt/tarvex/bin/tarvex_cli "${GLIBC}" "${READELF}")

# The payload: directories and files below /, in name order, owned by root,
# every entry with time T. It takes every top folder the install laid out
# (etc, opt, usr), as the descriptor's file list below does.
file(GLOB top_folders RELATIVE ${stage} ${stage}/*)
list(SORT top_folders)
execute_process(COMMAND ${TAR} --format=gnu --sort=name --mtime=@${T}
                        --owner=0 --group=0 --numeric-owner -cf ${work}/payload.tar ${top_folders}
                WORKING_DIRECTORY ${stage} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${GZIP} -n -9 -c ${work}/payload.tar
                OUTPUT_FILE ${work}/${name} COMMAND_ERROR_IS_FATAL ANY)

file(SIZE ${work}/${name} payload_size)
file(SHA256 ${work}/${name} sha256_gz)
file(SHA256 ${work}/payload.tar sha256_tar)
file(SHA1 ${work}/payload.tar sha1_tar)

file(GLOB_RECURSE files RELATIVE ${stage} ${stage}/*)
list(SORT files)
set(file_list "")
foreach(f ${files})
  string(APPEND file_list "    <file>${f}</file>\n")
endforeach()

# The payload's checksums in the order of the vendor's own VIBs (gunzip
# sha-256, sha-256, gunzip sha-1): hosts have refused VIBs whose plain
# sha-256 came first.
file(WRITE ${work}/descriptor.xml "\
<vib version=\"5.0\">
  <type>bootbank</type>
  <name>${name}</name>
  <version>${VERSION}</version>
  <vendor>${vendor}</vendor>
  <summary>${SUMMARY}</summary>
  <description>${description}</description>
  <release-date>${release_date}</release-date>
  <urls></urls>
  <relationships>
    <depends></depends>
    <conflicts></conflicts>
    <replaces></replaces>
    <provides></provides>
    <compatibleWith></compatibleWith>
  </relationships>
  <software-tags></software-tags>
  <system-requires>
    <maintenance-mode>false</maintenance-mode>
  </system-requires>
  <file-list>
${file_list}  </file-list>
  <acceptance-level>community</acceptance-level>
  <live-install-allowed>true</live-install-allowed>
  <live-remove-allowed>true</live-remove-allowed>
  <cimom-restart>false</cimom-restart>
  <stateless-ready>true</stateless-ready>
  <overlay>false</overlay>
  <payloads>
    <payload name=\"${name}\" type=\"tgz\" size=\"${payload_size}\">
      <checksum checksum-type=\"sha-256\" verify-process=\"gunzip\">${sha256_tar}</checksum>
      <checksum checksum-type=\"sha-256\">${sha256_gz}</checksum>
      <checksum checksum-type=\"sha-1\" verify-process=\"gunzip\">${sha1_tar}</checksum>
    </payload>
  </payloads>
</vib>
")
file(WRITE ${work}/sig.pkcs7 "")

# D: deterministic members (uid, gid and time 0, mode 0644).
file(REMOVE ${OUTPUT})
execute_process(COMMAND ${AR} rcD ${OUTPUT} descriptor.xml sig.pkcs7 ${name}
                WORKING_DIRECTORY ${work} COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "${OUTPUT}: ${payload_size} bytes of payload, release date ${release_date}")
