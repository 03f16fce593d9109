# The vm-support manifest (support/tarvex.mfx.in): vm-support runs the
# program's support report into a host's support bundle. Installed as
# etc/vmware/vm-support/tarvex.mfx, so the package carries it.
#
# TARVEX_SUPPORT_TIMEOUT, the manifest's TIMEOUT in seconds, is twice the
# report's time on the largest host the program serves, rounded up: 255
# ports in each family, each the size of the built-in default host's
# ports (platform/sim/default_host.json), times one request's cost on a
# host. docs/development.md (The package) has the reasoning.

# Requests per port of each family in the report: its driver information;
# its register dump, one read per byte (zormi: and a first read whose
# answer is not used); its EEPROM dump, the length query, a first read
# whose answer is not used and one read per 4096 bytes begun; on zormi the
# VF get, the count query and at most four reads per VF.
math(EXPR support_urvo "1 + 0x2e0 + 1 + 1 + (4096 + 4095) / 4096")
math(EXPR support_pemrax "1 + 0x1000 + 1 + 1 + (16384 + 4095) / 4096")
math(EXPR support_zormi "1 + 0x800 + 1 + 1 + 1 + (6000 + 4095) / 4096 + 1 + 4 * 8")
set(support_ports_per_family 255)
# Start-up, per family: the device list twice, each port's name, the
# family's register-dump length.
math(EXPR support_startup "3 * (2 + ${support_ports_per_family} + 1)")
math(EXPR TARVEX_SUPPORT_REQUESTS
     "${support_startup} + ${support_ports_per_family} * (${support_urvo} + ${support_pemrax} + ${support_zormi})")
# One request on a host, in microseconds: an ioctl into the vmkernel's
# management callback and back, with the driver's work (a PCI register
# read) and room for a hand-over to a kernel helper world.
set(TARVEX_SUPPORT_REQUEST_MICROSECONDS 50)
math(EXPR TARVEX_SUPPORT_TIMEOUT
     "(2 * ${TARVEX_SUPPORT_REQUESTS} * ${TARVEX_SUPPORT_REQUEST_MICROSECONDS} + 999999) / 1000000")

set(TARVEX_SUPPORT_MANIFEST ${PROJECT_BINARY_DIR}/support/tarvex.mfx)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tarvex.mfx.in ${TARVEX_SUPPORT_MANIFEST} @ONLY)
install(FILES ${TARVEX_SUPPORT_MANIFEST} DESTINATION etc/vmware/vm-support
        PERMISSIONS OWNER_READ GROUP_READ WORLD_READ)
