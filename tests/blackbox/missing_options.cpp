// Each missing option is named: "Vmnic not specified" for a command that
// needs -n, before the port lookup; "VF ID not specified" for a VF set
// without -v, before -t, -s and the "Neither" check; and an abbreviation of
// several long names is named with them, in the command's option order.
// Each refuses the command: nothing is sent, and the status is 2.
#include <gtest/gtest.h>

#include "outcomes.h"

using namespace tarvex_test;
using namespace tarvex_test::outcomes;

namespace {

class MissingOptions : public testing::TestWithParam<Case> {};
TEST_P(MissingOptions, AreNamed) { runCase(GetParam()); }

std::vector<Case> vmnicRows() {
   return {
       refusedRow("RegisterWrite", {REGISTER_WRITE, "-a", "0", "-v", "0"}, NO_VMNIC),
       refusedRow("RegisterRead", {REGISTER_READ, "-a", "0"}, NO_VMNIC),
       refusedRow("EepromRead", {EEPROM_READ, "-o", "0", "-l", "4"}, NO_VMNIC),
       refusedRow("RegisterDump", {REGISTER_DUMP}, NO_VMNIC),
       refusedRow("EepromDump", {EEPROM_DUMP}, NO_VMNIC),
       refusedRow("VfSet", {SRIOV_VF_SET, "-v", "1", "-t", "true"}, NO_VMNIC),
       refusedRow("VfGet", {SRIOV_VF_GET, "-v", "1"}, NO_VMNIC),
       // Before every other check of the command.
       refusedRow("BeforeTheOtherMissingOptions", {REGISTER_WRITE}, NO_VMNIC),
       refusedRow("BeforeValidity", {REGISTER_READ, "-a", "zz", "-c", "3x"}, NO_VMNIC),
       refusedRow("BeforeTheMissingVfId", {SRIOV_VF_SET}, NO_VMNIC),
       refusedRow("AfterTheEndOfOptions", {REGISTER_DUMP, "--"}, NO_VMNIC),
       // A word problem comes first.
       refusedRow("AfterAnUnknownOption", {REGISTER_DUMP, "-x", "1"}, unknownOption("-x")),
       // Given, though it names no port.
       refusedRow("EmptyVmnicIsGiven", {REGISTER_READ, "-n", "", "-a", "zz"}, NO_PORT),
       refusedRow("EmptyVmnicAfterEqualsSignIsGiven", {REGISTER_DUMP, "--vmnic="}, NO_PORT),
   };
}

std::vector<Case> vfIdRows() {
   return {
       refusedRow("WithTrusted", {SRIOV_VF_SET, "-n", "vmnic4", "-t", "true"}, NO_VF_ID),
       refusedRow("WithSpoofchk", {SRIOV_VF_SET, "-n", "vmnic4", "-s", "false"}, NO_VF_ID),
       refusedRow("BeforeNeither", {SRIOV_VF_SET, "-n", "vmnic4"}, NO_VF_ID),
       refusedRow("BeforeTrustedValidity", {SRIOV_VF_SET, "-n", "vmnic4", "-t", "yes"}, NO_VF_ID),
       refusedRow("BeforeSpoofchkValidity", {SRIOV_VF_SET, "-n", "vmnic4", "-s", "on", "-t", "true"},
               NO_VF_ID),
       // After the port checks.
       refusedRow("AfterThePortLookup", {SRIOV_VF_SET, "-n", "vmnic9", "-t", "true"}, NO_PORT),
       refusedRow("AfterThePortFamily", {SRIOV_VF_SET, "-n", "vmnic0", "-t", "true"}, NO_VF_PRIVILEGES),
       // The other "not specified" lines stay.
       refusedRow("AddressOfAWrite", {REGISTER_WRITE, "-n", "vmnic2", "-v", "1"}, NO_ADDRESS),
       refusedRow("ValueOfAWrite", {REGISTER_WRITE, "-n", "vmnic2", "-a", "0"}, NO_VALUE),
       refusedRow("AddressOfARead", {REGISTER_READ, "-n", "vmnic2", "-c", "2"}, NO_ADDRESS),
       refusedRow("OffsetOfAnEepromRead", {EEPROM_READ, "-n", "vmnic0", "-l", "4"}, NO_OFFSET),
   };
}

std::vector<Case> ambiguityRows() {
   return {
       refusedRow("RegisterWrite", {REGISTER_WRITE, "-n", "vmnic2", "--v", "1", "-a", "4"},
               ambiguous("--v", {"vmnic", "value"})),
       refusedRow("RegisterWriteWithEqualsSign", {REGISTER_WRITE, "--v=1", "-n", "vmnic2", "-a", "4"},
               ambiguous("--v", {"vmnic", "value"})),
       refusedRow("VfSet", {SRIOV_VF_SET, "-n", "vmnic4", "-v", "1", "-t", "true", "--v=2"},
               ambiguous("--v", {"vmnic", "vfid"})),
       refusedRow("VfGet", {SRIOV_VF_GET, "--v", "vmnic4"}, ambiguous("--v", {"vmnic", "vfid"})),
       // Ambiguous before it could need a value.
       refusedRow("AsTheLastWord", {SRIOV_VF_SET, "-n", "vmnic4", "--v"},
               ambiguous("--v", {"vmnic", "vfid"})),
       // An empty name fits every name of the command.
       refusedRow("EmptyName", {REGISTER_READ, "--=0", "-n", "vmnic2"},
               ambiguous("--", {"vmnic", "address", "count"})),
       // The first word problem is the one reported.
       refusedRow("AfterAnUnknownOption", {REGISTER_WRITE, "-x", "--v", "1"}, unknownOption("-x")),
       refusedRow("BeforeAnUnknownOption", {REGISTER_WRITE, "--v", "1", "-x"},
               ambiguous("--v", {"vmnic", "value"})),
       refusedRow("BeforeAStrayWord", {SRIOV_VF_GET, "stray", "--v", "1"},
               ambiguous("--v", {"vmnic", "vfid"})),
       // Where the abbreviation fits one name it is that option.
       refusedRow("FitsOneNameOnAnEepromRead", {EEPROM_READ, "--v", "vmnic9", "-o", "0"}, NO_PORT),
   };
}

INSTANTIATE_TEST_SUITE_P(Vmnic, MissingOptions, testing::ValuesIn(vmnicRows()), caseName);
INSTANTIATE_TEST_SUITE_P(VfId, MissingOptions, testing::ValuesIn(vfIdRows()), caseName);
INSTANTIATE_TEST_SUITE_P(Ambiguous, MissingOptions, testing::ValuesIn(ambiguityRows()), caseName);

} // namespace
