# The vm-support manifest (support/tarvex.mfx.in): vm-support runs the
# program's support report into a host's support bundle. Installed as
# etc/vmware/vm-support/tarvex.mfx, so the package carries it.
#
# TARVEX_SUPPORT_TIMEOUT, the manifest's TIMEOUT in seconds, is twice the
# report's time on the largest host the program serves, rounded up: 255
# ports in each family, each the size of the built-in default host's
# ports (platform/sim/default_host.json), times one request's cost on a
# host. docs/development.md (The package) has the reasoning.

# The requests the report sends on that host, start-up's included, as
# bench/run counts them in a traced run of the simulated platform (its
# support report table); bench/run fails when this is not its count.
# Per port: urvo 740 (its driver information, 736 register reads, the
# EEPROM dump's length query, first read and one chunk), pemrax 4103
# (1 + 4096 + 1 + 1 + 4 chunks), zormi 2071 (1 + a first read and 2048
# register reads + 1 + 1 + a chunk and the tail + the VF count query and
# two reads of each of its 8 VFs); start-up 774 (per family the device
# list twice, each port's name, the register-dump length):
# 774 + 255 * (740 + 4103 + 2071).
set(TARVEX_SUPPORT_REQUESTS 1763844)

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
