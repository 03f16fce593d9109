// The exit status says whether the command did what was asked: 2 when the
// program refused what it was given and sent nothing that changes anything
// (an unknown or missing command name, a port that does not exist or does
// not take the command, a value not specified, not valid or out of range,
// the "Invalid VF ID" message); 1 when a request failed or was refused by
// the driver, no family opened, the register-dump length is not available,
// or output was not written; else 0. Start-up's own lines and the results
// of a family the command does not touch do not decide it.
#include <gtest/gtest.h>

#include "outcomes.h"

using namespace tarvex_test;
using namespace tarvex_test::outcomes;

namespace {

json withRegisterLength(const std::string &family, uint32_t length) {
   return hostWith([&](json &h) { h["families"][family]["regdumpLen"] = length; });
}
json oneGigClosed() {
   return hostWith([](json &h) { h["families"]["urvo"]["open"] = false; });
}
// The 1G family-wide length query of start-up fails.
json oneGigLengthFails() {
   return hostWithFaults({{{"family", "urvo"}, {"callback", 17}, {"handle", 0}, {"rc", 3}}});
}

// The register dump of `length` bytes from offset 0, with "--" in place of
// the byte at `failed` (past the end for none) and the error line after
// the last row.
std::string dumpBody(const Device &p, uint32_t length, uint32_t failed) {
   std::string s;
   for (uint32_t i = 0; i < length; i++) {
      const std::string byte = i == failed ? "--" : formatted("%02x", registerFill(p.handle, i) & 0xff);
      s += (i % 16 == 0 ? formatted("\n%x:\t", i) : "   ") + byte;
   }
   return failed < length ? s + "\n" + GET_FAILED : s;
}
std::vector<json> dumpRequests(const Device &p, uint32_t length, uint32_t failed) {
   std::vector<json> lines;
   for (uint32_t i = 0; i < length; i++)
      lines.push_back(registerRequest(p, REG_READ, i, 0, i == failed ? 1 : 0));
   return lines;
}

std::string vfRow(int vf, bool trusted, bool spoof) {
   return formatted("%d\t\t%s\t\t%s\n", vf, trusted ? "true" : "false", spoof ? "true" : "false");
}

class ExitStatus : public testing::TestWithParam<Case> {};
TEST_P(ExitStatus, FollowsTheOutcome) { runCase(GetParam()); }

std::vector<Case> exitStatusRows() {
   const uint32_t NONE = UINT32_MAX;
   const std::string readOk = readBody(VMNIC0, {8});
   return {
       // Success, with nothing to report: 0.
       {"ReadSucceeds", testHost(), {REGISTER_READ, "-n", "vmnic0", "-a", "8"}, blockOf(REGISTER_READ, readOk),
        readRequests(VMNIC0, {8}), "", EXIT_DONE},
       {"WriteSucceeds", testHost(), {REGISTER_WRITE, "-n", "vmnic2", "-a", "4", "-v", "1"},
        envelope(block(WRITTEN)), {registerRequest(VMNIC2, REG_WRITE, 4, 1)}, "", EXIT_DONE},
       {"EepromReadOfNoBytes", testHost(), {EEPROM_READ, "-n", "vmnic0", "-o", "0"},
        blockOf(EEPROM_READ, EEPROM_HEADER), {eepromRequest(VMNIC0, 0, 0)}, "", EXIT_DONE},
       // An empty EEPROM: the first chunk is refused, nothing is printed.
       {"EepromDumpOfEmptyEeprom",
        hostWith([](json &h) { device(h, "zormi", 0)["eepromLen"] = 0; }),
        {EEPROM_DUMP, "-n", "vmnic4"}, blockOf(EEPROM_DUMP, ""),
        {driverInfoRequest(VMNIC4), eepromRequest(VMNIC4, 0, 4096, 1)}, "", EXIT_DONE},
       {"RegisterDumpOfSixteenBytes", withRegisterLength("urvo", 16), {REGISTER_DUMP, "-n", "vmnic0"},
        blockOf(REGISTER_DUMP, dumpBody(VMNIC0, 16, NONE)), dumpRequests(VMNIC0, 16, NONE), "", EXIT_DONE},
       {"VfSetSucceeds", testHost(), {SRIOV_VF_SET, "-n", "vmnic4", "-v", "1", "-t", "true", "-s", "false"},
        blockOf(SRIOV_VF_SET, vfConfirmation(true, false)),
        {driverInfoRequest(VMNIC4), vfRequest(VMNIC4, VF_SET, 1, true, false)}, "", EXIT_DONE},
       {"VfGetOfNoVfs", hostWith([](json &h) { device(h, "zormi", 0)["numVfs"] = 0; }),
        {SRIOV_VF_GET, "-n", "vmnic4"}, blockOf(SRIOV_VF_GET, VF_HEADER), {driverInfoRequest(VMNIC4)}, "", EXIT_DONE},

       // An "ERROR: " line or the "Invalid VF ID" message that refuses
       // what was typed, nothing sent that changes anything: 2.
       {"NoSuchPortOnRead", testHost(), {REGISTER_READ, "-n", "vmnic9", "-a", "0"},
        blockOf(REGISTER_READ, NO_PORT), {}, "", EXIT_REFUSED},
       {"NoSuchPortOnWrite", testHost(), {REGISTER_WRITE, "-n", "vmnic9", "-a", "4", "-v", "1"},
        blockOf(REGISTER_WRITE, NO_PORT), {}, "", EXIT_REFUSED},
       {"NoOptionsAtAll", testHost(), {EEPROM_DUMP}, blockOf(EEPROM_DUMP, NO_VMNIC), {}, "",
        EXIT_REFUSED},
       {"ReadOutOfRange", testHost(), {REGISTER_READ, "-n", "vmnic0", "-a", "40"},
        blockOf(REGISTER_READ, OUT_OF_RANGE), {}, "", EXIT_REFUSED},
       {"WriteNotValid", testHost(), {REGISTER_WRITE, "-n", "vmnic2", "-a", "4", "-v", "zz"},
        blockOf(REGISTER_WRITE, VALUE_NOT_VALID), {}, "", EXIT_REFUSED},
       {"EepromReadTooLong", testHost(), {EEPROM_READ, "-n", "vmnic0", "-o", "0", "-l", "4097"},
        blockOf(EEPROM_READ, LENGTH_OUT_OF_RANGE), {}, "", EXIT_REFUSED},
       // Past the end of the EEPROM whose length the driver gave.
       {"EepromReadPastItsLength", testHost(), {EEPROM_READ, "-n", "vmnic0", "-o", "fff", "-l", "2"},
        blockOf(EEPROM_READ, LENGTH_OUT_OF_RANGE), {}, "", EXIT_REFUSED},
       {"InvalidVfIdOnGet", testHost(), {SRIOV_VF_GET, "-n", "vmnic4", "-v", "4"},
        blockOf(SRIOV_VF_GET, invalidVf(4, 3)), {driverInfoRequest(VMNIC4)}, "", EXIT_REFUSED},
       {"InvalidVfIdOnSet", testHost(), {SRIOV_VF_SET, "-n", "vmnic4", "-v", "-1", "-t", "true"},
        blockOf(SRIOV_VF_SET, invalidVf(-1, 3)), {driverInfoRequest(VMNIC4)}, "", EXIT_REFUSED},
       {"VfCommandOnOneGigPort", testHost(), {SRIOV_VF_GET, "-n", "vmnic0"},
        blockOf(SRIOV_VF_GET, NO_VF_PRIVILEGES), {}, "", EXIT_REFUSED},

       // An "ERROR: " line of a request that failed or that the driver
       // refused: 1.
       {"OneOfThreeReadsFails",
        hostWithFaults({{{"callback", 16}, {"address", 0xc}, {"rc", 1}}}),
        {REGISTER_READ, "-n", "vmnic0", "-a", "8", "-c", "3"},
        blockOf(REGISTER_READ, readBody(VMNIC0, {8}) + "\n0xc\t--" +
                                   formatted("\n0x10\t0x%x\n", registerFill(0x1000, 0x10)) +
                                   GET_FAILED),
        {registerRequest(VMNIC0, REG_READ, 8), registerRequest(VMNIC0, REG_READ, 0xc, 0, 1),
         registerRequest(VMNIC0, REG_READ, 0x10)},
        "", EXIT_FAILED},
       // In a dump "--" stands for the byte, the error line after the rows.
       {"DumpByteFails",
        hostWith([](json &h) {
           h["families"]["urvo"]["regdumpLen"] = 16;
           addFault(h, {{"callback", 16}, {"address", 5}, {"rc", 1}});
        }),
        {REGISTER_DUMP, "-n", "vmnic0"}, blockOf(REGISTER_DUMP, dumpBody(VMNIC0, 16, 5)),
        dumpRequests(VMNIC0, 16, 5), "", EXIT_FAILED},
       {"WriteRefusedByTheDriver", hostWithFaults({{{"callback", 16}, {"status", 5}}}),
        {REGISTER_WRITE, "-n", "vmnic2", "-a", "4", "-v", "1"}, blockOf(REGISTER_WRITE, SET_FAILED),
        {registerRequest(VMNIC2, REG_WRITE, 4, 1)}, "", EXIT_FAILED},
       // Past the end of an EEPROM whose length the driver did not give:
       // sent, and the driver fails it.
       {"EepromReadPastTheEnd", hostWith([](json &h) { device(h, "urvo", 0)["eepromLen"] = 0; }),
        {EEPROM_READ, "-n", "vmnic0", "-o", "fff", "-l", "2"},
        blockOf(EEPROM_READ, EEPROM_HEADER + "\n0xfff\t--  --\n" + GET_FAILED),
        {eepromRequest(VMNIC0, 0xfff, 2, 1)}, "", EXIT_FAILED},
       {"OneVfOfFourFails", hostWithFaults({{{"family", "zormi"}, {"callback", 19}, {"vf", 2}, {"rc", 1}}}),
        {SRIOV_VF_GET, "-n", "vmnic4"},
        blockOf(SRIOV_VF_GET, VF_HEADER + vfRow(0, false, true) + vfRow(1, false, true) +
                                  "2\t\t--\t\t--\n" + vfRow(3, false, true) + GET_FAILED),
        chained({{driverInfoRequest(VMNIC4)}, vfReadRequests(VMNIC4, 0), vfReadRequests(VMNIC4, 1),
                 vfReadRequests(VMNIC4, 2, 1, 0, 1), vfReadRequests(VMNIC4, 3)}),
        "", EXIT_FAILED},

       // A register dump without a register-dump length: 1, the reason
       // said, nothing sent (not even the zormi dump's preliminary read).
       {"DumpLengthZeroOn1G", withRegisterLength("urvo", 0), {REGISTER_DUMP, "-n", "vmnic0"},
        blockOf(REGISTER_DUMP, NO_REGISTER_LENGTH), {}, "", EXIT_FAILED},
       {"DumpLengthZeroOn10G", withRegisterLength("pemrax", 0), {REGISTER_DUMP, "-n", "vmnic3"},
        blockOf(REGISTER_DUMP, NO_REGISTER_LENGTH), {}, "", EXIT_FAILED},
       {"DumpLengthZeroOn40G", withRegisterLength("zormi", 0), {REGISTER_DUMP, "-n", "vmnic4"},
        blockOf(REGISTER_DUMP, NO_REGISTER_LENGTH), {}, "", EXIT_FAILED},

       // No result of a family the command does not touch decides the
       // status, nor start-up's own lines.
       {"OneGigClosedCommandSucceeds", oneGigClosed(), {REGISTER_READ, "-n", "vmnic2", "-a", "0"},
        blockOf(REGISTER_READ, readBody(VMNIC2, {0})), readRequests(VMNIC2, {0}), INIT_1G, EXIT_DONE},
       // A port of the family that did not open does not exist: refused.
       {"OneGigClosedCommandRefused", oneGigClosed(), {REGISTER_READ, "-n", "vmnic0", "-a", "0"},
        blockOf(REGISTER_READ, NO_PORT), {}, INIT_1G, EXIT_REFUSED},
       {"OnlyFortyGigLoadedVfSet",
        hostWith([](json &h) {
           h["families"].erase("urvo");
           h["families"].erase("pemrax");
        }),
        {SRIOV_VF_SET, "-n", "vmnic4", "-v", "0", "-t", "true", "-s", "true"},
        blockOf(SRIOV_VF_SET, vfConfirmation(true, true)),
        {driverInfoRequest(VMNIC4), vfRequest(VMNIC4, VF_SET, 0, true, true)}, INIT_1G + INIT_10G, EXIT_DONE},
       {"OneGigLengthQueryFailedOtherFamilyReads", oneGigLengthFails(),
        {REGISTER_READ, "-n", "vmnic4", "-a", "0"},
        blockOf(REGISTER_READ, readBody(VMNIC4, {0})), readRequests(VMNIC4, {0}),
        lengthNotAvailable("urvo"), EXIT_DONE},
       {"OneGigLengthQueryFailedPemraxEepromRead", oneGigLengthFails(),
        {EEPROM_READ, "-n", "vmnic2", "-o", "0", "-l", "0"},
        blockOf(EEPROM_READ, EEPROM_HEADER), {eepromRequest(VMNIC2, 0, 0)},
        lengthNotAvailable("urvo"), EXIT_DONE},
       // Its family has no length then: no register read of it is sent.
       {"OneGigLengthQueryFailedUrvoRead", oneGigLengthFails(), {REGISTER_READ, "-n", "vmnic0", "-a", "0"},
        blockOf(REGISTER_READ, NO_REGISTER_LENGTH), {}, lengthNotAvailable("urvo"),
        EXIT_FAILED},
       // The first driver-information request of 0x1000 is discovery's.
       {"UrvoEepromDumpLengthQueryFails",
        hostWithFaults({{{"family", "urvo"}, {"callback", 17}, {"handle", 0x1000}, {"nth", 2}, {"rc", 3}}}),
        {EEPROM_DUMP, "-n", "vmnic0"}, blockOf(EEPROM_DUMP, GET_FAILED),
        {driverInfoRequest(VMNIC0, 3), eepromRequest(VMNIC0, 0, 4096)}, "", EXIT_FAILED},

       // No family opened: no command runs.
       {"NoFamilyOpened", json{{"families", json::object()}}, {REGISTER_READ, "-n", "vmnic0", "-a", "0"},
        HEADER + TRAILER, {}, NONE_OPENED, EXIT_FAILED},

       // Output that was not written: 1 whatever else holds.
       {"OutputFailsOnSuccess", testHost(), {REGISTER_READ, "-n", "vmnic0", "-a", "8"}, "",
        readRequests(VMNIC0, {8}), CANNOT_WRITE + "No space left on device\n", EXIT_FAILED,
        Stdout::DevFull},
       {"OutputFailsOneGigClosed", oneGigClosed(), {REGISTER_READ, "-n", "vmnic2", "-a", "0"}, "",
        readRequests(VMNIC2, {0}), INIT_1G + CANNOT_WRITE + "No space left on device\n", EXIT_FAILED,
        Stdout::DevFull},
       // Also over a refusal.
       {"OutputFailsAfterAnError", testHost(), {REGISTER_READ, "-n", "vmnic9", "-a", "0"}, "", {},
        CANNOT_WRITE + "Broken pipe\n", EXIT_FAILED, Stdout::PipeNoReaderSigpipeIgnored},
   };
}

INSTANTIATE_TEST_SUITE_P(Rows, ExitStatus, testing::ValuesIn(exitStatusRows()), caseName);

// ---------------------------------------------------------------------------
// A command name that no row matches, or none at all: the bare envelope on
// standard output, the name and the usage on standard error, status 2.

class UnknownCommand : public testing::TestWithParam<Case> {};
TEST_P(UnknownCommand, PrintsTheUsage) { runCase(GetParam()); }

std::string unknown(const std::string &name) { return usageAfter(unknownCommand(name)); }
const std::string NO_COMMAND = usageAfter(NO_COMMAND_GIVEN);

std::vector<Case> unknownCommandRows() {
   const json pemraxLengthFails =
       hostWithFaults({{{"family", "pemrax"}, {"callback", 17}, {"handle", 0}, {"rc", 1}}});
   const json closed = noFamilyOpens();
   std::vector<Case> rows = {
       {"Typo", testHost(), {"tarvex.registr.write", "-n", "vmnic2", "-a", "100", "-v", "1"},
        envelope(""), {}, unknown("tarvex.registr.write"), EXIT_REFUSED},
       {"LongerName", testHost(), {"tarvex.register.readx", "-n", "vmnic0", "-a", "0"},
        envelope(""), {}, unknown("tarvex.register.readx"), EXIT_REFUSED},
       {"Prefix", testHost(), {"tarvex.register.rea"}, envelope(""), {},
        unknown("tarvex.register.rea"), EXIT_REFUSED},
       {"OtherCase", testHost(), {"TARVEX.REGISTER.READ", "-n", "vmnic0", "-a", "0"}, envelope(""),
        {}, unknown("TARVEX.REGISTER.READ"), EXIT_REFUSED},
       {"TrailingBlank", testHost(), {"tarvex.register.read ", "-n", "vmnic0"}, envelope(""), {},
        unknown("tarvex.register.read "), EXIT_REFUSED},
       {"EmptyName", testHost(), {"", "-n", "vmnic0"}, envelope(""), {}, unknown(""), EXIT_REFUSED},
       {"OptionInPlaceOfTheName", testHost(), {"-n", "vmnic0"}, envelope(""), {}, unknown("-n"), EXIT_REFUSED},
       {"NoCommandName", testHost(), {}, envelope(""), {}, NO_COMMAND, EXIT_REFUSED},
       // Start-up's own lines stay where they are, before the usage.
       {"AfterAFamilyFailedToOpen", oneGigClosed(), {"tarvex.register.peek"}, envelope(""), {},
        INIT_1G + unknown("tarvex.register.peek"), EXIT_REFUSED},
       {"AfterAFailedLengthQuery", pemraxLengthFails, {"tarvex.register.peek"},
        envelope(""), {}, lengthNotAvailable("pemrax") + unknown("tarvex.register.peek"), EXIT_REFUSED},
       // With no family open no command is looked up: no usage.
       {"NoFamilyOpenedUnknownName", closed, {"tarvex.register.peek"}, HEADER + TRAILER, {},
        NONE_OPENED, EXIT_FAILED},
       {"NoFamilyOpenedNoName", closed, {}, HEADER + TRAILER, {}, NONE_OPENED, EXIT_FAILED},
   };
   Case argv1Only{"NameOnlyInTheIgnoredFirstArgument", testHost(), {}, envelope(""), {},
                  NO_COMMAND, EXIT_REFUSED};
   argv1Only.argv1 = REGISTER_READ;
   rows.push_back(argv1Only);
   return rows;
}

INSTANTIATE_TEST_SUITE_P(Rows, UnknownCommand, testing::ValuesIn(unknownCommandRows()), caseName);

} // namespace
