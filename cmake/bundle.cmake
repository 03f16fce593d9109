# The component offline bundle: the VIB as the component `tarvex`, in the zip
# a vSphere Lifecycle Manager depot imports and `esxcli software component
# apply -d` installs. Included by cmake/esxi.cmake, it adds the `bundle`
# target, which writes tarvex-V-offline-bundle.zip beside the VIB; run as a
# script, it packs that VIB:
#   cmake -DVIB=.../tarvex-V.vib -DOUTPUT=.../tarvex-V-offline-bundle.zip
#         -DWORK=... -DZIP=zip -DAR=ar -P bundle.cmake
#
# Zip members, in this order, no folder entries: index.xml, vendor-index.xml,
# metadata.zip and vib20/tarvex/tarvex_bootbank_tarvex_V.vib (the VIB as it
# is); metadata.zip holds vendor-index.xml (the same bytes), vmware.xml,
# vibs/tarvex_bootbank_tarvex_V.xml and bulletins/tarvex_V.xml. Every value
# the VIB has (version, summary, description, release date) is read from the
# VIB's own descriptor. Both zips are stored, not compressed (the VIB is
# compressed already), and reproducible: members in a fixed order, mode
# 0644, no extra fields, and each member's time the package's time in UTC
# (to the two seconds a zip time counts in).

if(NOT CMAKE_SCRIPT_MODE_FILE)
  find_program(TARVEX_ZIP zip REQUIRED)
  cmake_path(GET TARVEX_VIB_FILE PARENT_PATH bundle_dir)
  set(TARVEX_BUNDLE_FILE
      ${bundle_dir}/tarvex-${TARVEX_PACKAGE_VERSION}-offline-bundle.zip)
  add_custom_target(bundle
    COMMAND ${CMAKE_COMMAND} -DVIB=${TARVEX_VIB_FILE} -DOUTPUT=${TARVEX_BUNDLE_FILE}
            -DWORK=${PROJECT_BINARY_DIR}/bundle -DZIP=${TARVEX_ZIP} -DAR=${CMAKE_AR}
            -P ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "Packing ${TARVEX_BUNDLE_FILE}"
    VERBATIM)
  add_dependencies(bundle vib)
  return()
endif()

cmake_minimum_required(VERSION 3.25)
set(name tarvex)
set(vendor tarvex)
set(vendor_code TVX)
# The ESXi release lines the component is for.
set(release_lines 7.0.0 8.0.0)

# The VIB's descriptor, from the VIB itself.
execute_process(COMMAND ${AR} p ${VIB} descriptor.xml OUTPUT_VARIABLE descriptor
                COMMAND_ERROR_IS_FATAL ANY)
foreach(element version summary description release-date maintenance-mode)
  if(NOT descriptor MATCHES "<${element}>([^<]*)</${element}>")
    message(FATAL_ERROR "${VIB}: its descriptor has no <${element}>.")
  endif()
  string(MAKE_C_IDENTIFIER ${element} variable)
  set(${variable} "${CMAKE_MATCH_1}")
endforeach()
# Its relationships as they stand, for vmware.xml, six blanks further in.
if(NOT descriptor MATCHES "\n(  <relationships>.*\n  </relationships>)\n")
  message(FATAL_ERROR "${VIB}: its descriptor has no <relationships>.")
endif()
string(REPLACE "\n" "\n      " relationships "      ${CMAKE_MATCH_1}")
string(APPEND relationships "\n")
set(vib_id ${vendor}_bootbank_${name}_${version})
set(bulletin_id ${name}_${version})
set(vib_path vib20/${name}/${vib_id}.vib)
file(SIZE ${VIB} vib_size)
file(SHA256 ${VIB} vib_sha256)

# The package's time is the VIB's release date, "YYYY-MM-DDTHH:MM:SS+00:00".
if(NOT release_date MATCHES "^([0-9-]+)T([0-9][0-9]:[0-9][0-9]):([0-9][0-9])\\+00:00$")
  message(FATAL_ERROR "${VIB}: release date '${release_date}' is not in UTC.")
endif()
# A zip time is local time to two seconds: the members take the package's
# time rounded down to two seconds, and zip runs under TZ=UTC.
math(EXPR seconds "${CMAKE_MATCH_3} / 2 * 2" OUTPUT_FORMAT DECIMAL)
if(seconds LESS 10)
  set(seconds 0${seconds})
endif()
set(member_time "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}:${seconds} UTC")

set(work ${WORK})
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/outer/vib20/${name} ${work}/metadata/vibs ${work}/metadata/bulletins)

set(declaration "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n")
set(platforms "")
set(sw_platforms "")
set(vendor_index "${declaration}<metaList>\n")
foreach(line ${release_lines})
  string(APPEND platforms
         "    <softwarePlatform locale=\"\" version=\"${line}\" productLineID=\"embeddedEsx\"/>\n")
  string(APPEND sw_platforms
         "          <swPlatform locale=\"\" version=\"${line}\" productLineID=\"embeddedEsx\"/>\n")
  string(APPEND vendor_index "\
  <metadata>
    <productId>embeddedEsx</productId>
    <version>${line}</version>
    <locale></locale>
    <url>metadata.zip</url>
    <channelName>default</channelName>
  </metadata>
")
endforeach()
string(APPEND vendor_index "</metaList>\n")

file(WRITE ${work}/outer/index.xml "${declaration}\
<vendorList>
  <vendor>
    <name>${vendor}</name>
    <code>${vendor_code}</code>
    <indexfile>vendor-index.xml</indexfile>
    <patchUrl></patchUrl>
    <relativePath></relativePath>
    <content>
      <name>VMware ESX</name>
      <type>http://www.vmware.com/depotmanagement/esx</type>
    </content>
  </vendor>
</vendorList>
")
file(WRITE ${work}/outer/vendor-index.xml "${vendor_index}")
file(WRITE ${work}/metadata/vendor-index.xml "${vendor_index}")

# The bulletin's elements up to its platforms; the bulletin file and
# vmware.xml differ only in their vibList. Tools know a component by its
# componentNameSpec and componentVersionSpec.
set(bulletin_head "\
  <id>${bulletin_id}</id>
  <vendor>${vendor}</vendor>
  <summary>${summary}</summary>
  <severity>general</severity>
  <category>enhancement</category>
  <urgency>important</urgency>
  <releaseType>extension</releaseType>
  <description>${description}</description>
  <kbUrl></kbUrl>
  <contact></contact>
  <componentNameSpec name=\"${name}\" uiString=\"${name}\"/>
  <componentVersionSpec version=\"${version}\" uiString=\"${version}\"/>
  <releaseDate>${release_date}</releaseDate>
  <platforms>
${platforms}  </platforms>
")
file(WRITE ${work}/metadata/bulletins/${bulletin_id}.xml "${declaration}\
<bulletin>
${bulletin_head}\
  <vibList>
    <vibID>${vib_id}</vibID>
  </vibList>
</bulletin>
")

# hostdRestart: esxcli reads the new plug-in file only after hostd restarts.
string(REPLACE "\n  " "\n    " bulletin_in_response "  ${bulletin_head}")
file(WRITE ${work}/metadata/vmware.xml "${declaration}\
<metadataResponse>
  <version>3.0</version>
  <timestamp>${release_date}</timestamp>
  <bulletin>
${bulletin_in_response}\
    <vibList>
      <vib>
        <vibVersion>1.4.5</vibVersion>
        <vibID>${vib_id}</vibID>
        <name>${name}</name>
        <version>${version}</version>
        <vendor>${vendor}</vendor>
        <vibType>bootbank</vibType>
        <summary>${summary}</summary>
        <systemReqs>
          <maintenanceMode>${maintenance_mode}</maintenanceMode>
${sw_platforms}\
        </systemReqs>
${relationships}        <postInstall>
          <rebootRequired>false</rebootRequired>
          <hostdRestart>true</hostdRestart>
        </postInstall>
        <softwareTags></softwareTags>
        <vibFile>
          <sourceUrl></sourceUrl>
          <relativePath>${vib_path}</relativePath>
          <packedSize>${vib_size}</packedSize>
          <checksum>
            <checksumType>sha-256</checksumType>
            <checksum>${vib_sha256}</checksum>
          </checksum>
        </vibFile>
      </vib>
    </vibList>
  </bulletin>
</metadataResponse>
")

# The VIB's descriptor, with its place, size and checksum in the bundle
# after software-tags.
set(tags "  <software-tags></software-tags>\n")
string(FIND "${descriptor}" "${tags}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${VIB}: its descriptor has no empty <software-tags> line.")
endif()
string(REPLACE "${tags}" "${tags}\
  <relative-path>${vib_path}</relative-path>
  <packed-size>${vib_size}</packed-size>
  <checksum checksum-type=\"sha-256\">${vib_sha256}</checksum>
" vib_xml "${descriptor}")
file(WRITE ${work}/metadata/vibs/${vib_id}.xml "${vib_xml}")
file(COPY_FILE ${VIB} ${work}/outer/${vib_path})

unset(ENV{ZIPOPT})
function(pack dir output)
  foreach(member ${ARGN})
    file(CHMOD ${dir}/${member} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    execute_process(COMMAND touch -d ${member_time} ${dir}/${member} COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  file(REMOVE ${output})
  # -0 stored, -X no extra fields (times, owners), -D no folder entries.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${ZIP} -q -0 -X -D ${output} ${ARGN}
                  WORKING_DIRECTORY ${dir} COMMAND_ERROR_IS_FATAL ANY)
endfunction()
pack(${work}/metadata ${work}/outer/metadata.zip
     vendor-index.xml vmware.xml vibs/${vib_id}.xml bulletins/${bulletin_id}.xml)
pack(${work}/outer ${OUTPUT} index.xml vendor-index.xml metadata.zip ${vib_path})
file(SIZE ${OUTPUT} size)
message(STATUS "${OUTPUT}: ${size} bytes, component ${name} ${version}")
