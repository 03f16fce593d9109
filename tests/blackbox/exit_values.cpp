// Three exit values: 2 when the program refused what it was given and
// changed nothing, 1 when a request failed or was refused by the driver,
// no family opened, a register-dump length was not available or the
// output could not be written, else 0. A name that finds no port after
// start-up lost ports fails, since it may name one of them; an output
// failure holds over all.
#include <gtest/gtest.h>

#include "files.h"
#include "outcomes.h"

using namespace tarvex_test;
using namespace tarvex_test::outcomes;

namespace {

// The assignment replaces pemrax's whole entry, not just its open flag, and leaves the other
// families as they were. Commands on vmnic0 therefore still run, with one start-up line on
// standard error.
json pemraxClosed() {
   return hostWith([](json &h) { h["families"]["pemrax"] = {{"open", false}}; });
}

const json NO_FAMILY = noFamilyOpens();
const std::string DISK_FULL = CANNOT_WRITE + "No space left on device\n";

// vmnic4's VF count query fails.
json countFails() {
   return hostWithFaults({{{"callback", 17}, {"handle", 0x3000}, {"nth", 2}, {"rc", 1}}});
}

class ExitValues : public testing::TestWithParam<Case> {};
TEST_P(ExitValues, SayWhatHappened) { runCase(GetParam()); }

std::vector<Case> refusedRows() {
   return {
       {"UnknownCommand", testHost(), {"tarvex.register.peek", "-n", "vmnic0"}, envelope(""), {},
        usageAfter(unknownCommand("tarvex.register.peek")), EXIT_REFUSED},
       {"NoCommand", testHost(), {}, envelope(""), {}, usageAfter(NO_COMMAND_GIVEN), EXIT_REFUSED},
       {"UnknownCommandAfterAFamilyFailedToOpen", pemraxClosed(), {"tarvex.nic.lst"}, envelope(""),
        {}, INIT_10G + usageAfter(unknownCommand("tarvex.nic.lst")), EXIT_REFUSED},
       refusedRow("UnknownOption", {REGISTER_READ, "-n", "vmnic0", "-a", "0", "-q"}, unknownOption("-q")),
       refusedRow("OptionWithoutValue", {REGISTER_READ, "-n", "vmnic0", "-a"}, needsValue("-a")),
       refusedRow("StrayWord", {EEPROM_DUMP, "-n", "vmnic0", "all"}, unexpected("all")),
       refusedRow("ValueNotValid", {REGISTER_WRITE, "-n", "vmnic2", "-a", "0", "-v", "zz"},
                  VALUE_NOT_VALID),
       refusedRow("ValueNotSpecified", {REGISTER_WRITE, "-n", "vmnic2", "-a", "0"}, NO_VALUE),
       refusedRow("VmnicNotSpecified", {REGISTER_DUMP}, NO_VMNIC),
       refusedRow("AddressOutOfRange", {REGISTER_WRITE, "-n", "vmnic0", "-a", "40", "-v", "1"},
                  OUT_OF_RANGE),
       refusedRow("LengthOutOfRange", {EEPROM_READ, "-n", "vmnic0", "-o", "0", "-l", "5000"},
                  LENGTH_OUT_OF_RANGE),
       refusedRow("NoSuchPort", {REGISTER_DUMP, "-n", "vmnic9"}, NO_PORT),
       refusedRow("FamilyDoesNotTakeTheCommand", {SRIOV_VF_GET, "-n", "vmnic2"}, NO_VF_PRIVILEGES),
       refusedRow("NeitherPrivilege", {SRIOV_VF_SET, "-n", "vmnic4", "-v", "1"}, NEITHER_GIVEN),
       {"VfIdOutOfRange", testHost(), {SRIOV_VF_SET, "-n", "vmnic4", "-v", "4", "-t", "true"},
        blockOf(SRIOV_VF_SET, invalidVf(4, 3)), {driverInfoRequest(VMNIC4)}, "", EXIT_REFUSED},
       {"VfIdOutOfRangeOnAGet", testHost(), {SRIOV_VF_GET, "-n", "vmnic4", "-v", "-1"},
        blockOf(SRIOV_VF_GET, invalidVf(-1, 3)), {driverInfoRequest(VMNIC4)}, "", EXIT_REFUSED},
       refusedRow("AfterAFamilyFailedToOpen", {REGISTER_READ, "-n", "vmnic0", "-a", "zz"},
                  ADDRESS_NOT_VALID, pemraxClosed(), INIT_10G),
   };
}

std::vector<Case> failedRows() {
   return {
       {"ReadFails", hostWithFaults({{{"callback", 16}, {"address", 8}, {"rc", 1}}}),
        {REGISTER_READ, "-n", "vmnic0", "-a", "8"},
        blockOf(REGISTER_READ, REGISTER_HEADER + "\n0x8\t\t--\n" + GET_FAILED),
        {registerRequest(VMNIC0, REG_READ, 8, 0, 1)}, "", EXIT_FAILED},
       {"DriverRefusesAWrite", hostWithFaults({{{"callback", 16}, {"address", 8}, {"status", -5}}}),
        {REGISTER_WRITE, "-n", "vmnic0", "-a", "8", "-v", "1"}, blockOf(REGISTER_WRITE, SET_FAILED),
        {registerRequest(VMNIC0, REG_WRITE, 8, 1)}, "", EXIT_FAILED},
       {"RegisterDumpLengthNotAvailable",
        hostWithFaults({{{"family", "zormi"}, {"callback", 17}, {"handle", 0}, {"status", -5}}}),
        {REGISTER_READ, "-n", "vmnic4", "-a", "0"}, blockOf(REGISTER_READ, NO_REGISTER_LENGTH),
        {}, lengthNotAvailable("zormi"), EXIT_FAILED},
       // The start-up line says why the port is missing: a failure.
       {"NoSuchPortAfterAFailedEnumeration",
        hostWithFaults({{{"family", "zormi"}, {"callback", 18}, {"rc", 1}}}),
        {SRIOV_VF_GET, "-n", "vmnic4"}, blockOf(SRIOV_VF_GET, NO_PORT), {},
        deviceListNotAvailable("zormi"), EXIT_FAILED},
       // After a failed count query no VF number is judged: the error line
       // alone.
       {"FailedCountQueryJudgesNoVfId", countFails(),
        {SRIOV_VF_SET, "-n", "vmnic4", "-v", "1", "-t", "true"},
        blockOf(SRIOV_VF_SET, GET_FAILED), {driverInfoRequest(VMNIC4, 1)}, "", EXIT_FAILED},
       {"FailedCountQueryJudgesNoVfIdOnAGet", countFails(), {SRIOV_VF_GET, "-n", "vmnic4", "-v", "0"},
        blockOf(SRIOV_VF_GET, GET_FAILED), {driverInfoRequest(VMNIC4, 1)}, "", EXIT_FAILED},
       {"NoFamilyOpened", NO_FAMILY, {REGISTER_READ, "-n", "vmnic0", "-a", "0"}, HEADER + TRAILER,
        {}, NONE_OPENED, EXIT_FAILED},
       // No command runs, so nothing is refused either.
       {"NoFamilyOpenedForAnUnknownCommand", NO_FAMILY, {"tarvex.register.peek"}, HEADER + TRAILER,
        {}, NONE_OPENED, EXIT_FAILED},
       {"NoFamilyOpenedForAWordRefused", NO_FAMILY, {REGISTER_READ, "-x"}, HEADER + TRAILER, {},
        NONE_OPENED, EXIT_FAILED},
       // Output not written: 1 whatever else holds.
       {"OutputNotWrittenAfterARefusal", testHost(), {REGISTER_READ, "-n", "vmnic0", "-a", "zz"}, "",
        {}, DISK_FULL, EXIT_FAILED, Stdout::DevFull},
       {"OutputNotWrittenForAnUnknownCommand", testHost(), {"tarvex.register.peek"}, "", {},
        usageAfter(unknownCommand("tarvex.register.peek")) + DISK_FULL, EXIT_FAILED,
        Stdout::DevFull},
       {"OutputNotWrittenAfterAWrite", testHost(), {REGISTER_WRITE, "-n", "vmnic0", "-a", "8", "-v", "1"},
        "", {registerRequest(VMNIC0, REG_WRITE, 8, 1)}, DISK_FULL, EXIT_FAILED, Stdout::DevFull},
   };
}

std::vector<Case> doneRows() {
   return {
       {"Read", testHost(), {REGISTER_READ, "-n", "vmnic0", "-a", "8"},
        blockOf(REGISTER_READ, readBody(VMNIC0, {8})), readRequests(VMNIC0, {8}), "", EXIT_DONE},
       // Start-up lines alone change nothing.
       {"ReadAfterAFamilyFailedToOpen", pemraxClosed(), {REGISTER_READ, "-n", "vmnic0", "-a", "8"},
        blockOf(REGISTER_READ, readBody(VMNIC0, {8})), readRequests(VMNIC0, {8}), INIT_10G,
        EXIT_DONE},
       {"ReadAfterAnotherFamilysLengthFailed",
        hostWithFaults({{{"family", "zormi"}, {"callback", 17}, {"handle", 0}, {"rc", 1}}}),
        {REGISTER_READ, "-n", "vmnic0", "-a", "8"}, blockOf(REGISTER_READ, readBody(VMNIC0, {8})),
        readRequests(VMNIC0, {8}), lengthNotAvailable("zormi"), EXIT_DONE},
   };
}

// Row names become part of the test names, so they must be unique within each suite and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Refused, ExitValues, testing::ValuesIn(refusedRows()), caseName);
INSTANTIATE_TEST_SUITE_P(Failed, ExitValues, testing::ValuesIn(failedRows()), caseName);
INSTANTIATE_TEST_SUITE_P(Done, ExitValues, testing::ValuesIn(doneRows()), caseName);

// After an output failure the change may have been made: a read shows it.
TEST(ExitValuesAfterOutputFailure, AReadShowsWhetherTheWriteWasMade) {
   TempDir dir("tarvex-exit");
   // The state file is the only link between the two runs, as each is given a fresh standard host.
   const std::string state = (dir.path / "state.json").string();
   // The request must carry 0x5a even though the run ends with 1: the failure concerns the output,
   // not the write.
   Case write{"Write", testHost(), {REGISTER_WRITE, "-n", "vmnic0", "-a", "8", "-v", "5a"}, "",
              {registerRequest(VMNIC0, REG_WRITE, 8, 0x5a)}, DISK_FULL, EXIT_FAILED, Stdout::DevFull};
   write.statePath = state;
   runCase(write);
   // Seeing 5a here shows that the value reached the register. This port's values print without
   // the 0x that zormi's have.
   Case read{"ReadBack", testHost(), {REGISTER_READ, "-n", "vmnic0", "-a", "8"},
             blockOf(REGISTER_READ, REGISTER_HEADER + "\n0x8\t\t5a"),
             {registerRequest(VMNIC0, REG_READ, 8)}, "", EXIT_DONE};
   read.statePath = state;
   // Must follow the write's run, which leaves the state this one reads.
   runCase(read);
}

} // namespace
