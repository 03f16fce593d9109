// Every number a command takes is one whole number: -a and -o hexadecimal
// (0x optional) within -80000000 to ffffffff, -c, -l and -v decimal within
// a signed 32-bit value, nothing before or after. Any other text is
// refused with its "not valid" line and nothing is sent. The checks keep
// their places: the port checks first, "not specified" before validity,
// validity in option order and before the register-dump length, the
// window, the length range and the VF count query.
#include <gtest/gtest.h>

#include "outcomes.h"

using namespace tarvex_test;
using namespace tarvex_test::outcomes;

namespace {

// `args` (the command name first) refused with `line`: nothing sent.
// The test host whose zormi family did not give its register-dump length.
json zormiWithoutLength() {
   return hostWith([](json &h) {
      addFault(h, {{"family", "zormi"}, {"callback", 17}, {"handle", 0}, {"rc", 1}});
   });
}

// vmnic4's VF count query (the second driver-information request of its
// handle) fails.
json vmnic4CountFails() {
   return hostWith([](json &h) {
      addFault(h, {{"callback", 17}, {"handle", 0x3000}, {"nth", 2}, {"rc", 1}});
   });
}

Case readOf(const std::string &name, const std::vector<std::string> &args, const Device &p,
            const std::vector<uint32_t> &addresses) {
   return {name, testHost(), args, blockOf(REGISTER_READ, readBody(p, addresses)),
           readRequests(p, addresses)};
}

// Every VF of vmnic4 on the test host: untrusted, spoof checking on. Each
// VF is read with 0 and then 1 in its answer bytes.
Case everyVfOfVmnic4(const std::string &name, const std::vector<std::string> &args) {
   std::string table = VF_HEADER;
   std::vector<json> requests = {driverInfoRequest(VMNIC4)};
   for (int vf = 0; vf < 4; vf++) {
      table += formatted("%d\t\tfalse\t\ttrue\n", vf);
      for (const json &get : vfReadRequests(VMNIC4, vf)) requests.push_back(get);
   }
   return {name, testHost(), args, blockOf(SRIOV_VF_GET, table), requests};
}

// A VF number that is a number but no VF of vmnic4: the count query, then
// the message.
Case outsideTheVfs(const std::string &name, const std::vector<std::string> &args, long long vf) {
   return {name, testHost(), args, blockOf(args[0], invalidVf(vf, 3)), {driverInfoRequest(VMNIC4)},
           "", EXIT_REFUSED};
}

const std::vector<std::string> READ = {REGISTER_READ, "-n", "vmnic0"};
const std::vector<std::string> EEPROM = {EEPROM_READ, "-n", "vmnic0"};
const std::vector<std::string> GET = {SRIOV_VF_GET, "-n", "vmnic4"};
const std::vector<std::string> SET = {SRIOV_VF_SET, "-n", "vmnic4", "-t", "true"};

std::vector<std::string> with(const std::vector<std::string> &head,
                              const std::vector<std::string> &more) {
   std::vector<std::string> args = head;
   args.insert(args.end(), more.begin(), more.end());
   return args;
}

class WholeNumbers : public testing::TestWithParam<Case> {};
TEST_P(WholeNumbers, OrNothingIsSent) { runCase(GetParam()); }

std::vector<Case> registerReadRows() {
   return {
       refusedRow("ReadAddressWord", with(READ, {"-a", "zz"}), ADDRESS_NOT_VALID),
       refusedRow("ReadAddressPlaceholder", with(READ, {"-a", "{address}"}), ADDRESS_NOT_VALID),
       refusedRow("ReadAddressPrefixAlone", with(READ, {"-a", "0x"}), ADDRESS_NOT_VALID),
       refusedRow("ReadAddressEmpty", with(READ, {"-a", ""}), ADDRESS_NOT_VALID),
       refusedRow("ReadAddressLetterAfter", with(READ, {"-a", "1g"}), ADDRESS_NOT_VALID),
       refusedRow("ReadAddressBlankAfter", with(READ, {"-a", "10 "}), ADDRESS_NOT_VALID),
       refusedRow("ReadAddressBeyond32Bits", with(READ, {"-a", "100000000"}), ADDRESS_NOT_VALID),
       refusedRow("ReadAddressBelowRange", with(READ, {"-a", "-80000001"}), ADDRESS_NOT_VALID),
       // The ends of the range are numbers: the window refuses them.
       refusedRow("ReadAddressTopOfRange", with(READ, {"-a", "ffffffff"}), OUT_OF_RANGE),
       refusedRow("ReadAddressBottomOfRange", with(READ, {"-a", "-80000000"}), OUT_OF_RANGE),
       readOf("ReadAddressWithPrefix", with(READ, {"-a", "0x3c"}), VMNIC0, {0x3c}),
       refusedRow("ReadCountWord", with(READ, {"-a", "0", "-c", "3x"}), COUNT_NOT_VALID),
       refusedRow("ReadCountEmpty", with(READ, {"-a", "0", "--count="}), COUNT_NOT_VALID),
       refusedRow("ReadCountHex", with(READ, {"-a", "0", "-c", "0x2"}), COUNT_NOT_VALID),
       refusedRow("ReadCountBeyond32Bits", with(READ, {"-a", "0", "-c", "2147483648"}), COUNT_NOT_VALID),
       refusedRow("ReadCountFarBeyond", with(READ, {"-a", "0", "-c", "99999999999"}), COUNT_NOT_VALID),
       refusedRow("ReadCountBelowRange", with(READ, {"-a", "0", "-c", "-2147483649"}), COUNT_NOT_VALID),
       refusedRow("ReadCountTopOfRange", with(READ, {"-a", "0", "-c", "2147483647"}), OUT_OF_RANGE),
       readOf("ReadCountBottomOfRangeIsOne", with(READ, {"-a", "0", "-c", "-2147483648"}), VMNIC0,
              {0}),
       readOf("ReadCountPlaceholderIsNotGiven", with(READ, {"-a", "8", "-c", "{count}"}), VMNIC0,
              {8}),
       readOf("ReadCountThree", with(READ, {"-a", "8", "-c", "3"}), VMNIC0, {8, 0xc, 0x10}),
       // Option order, whatever the order typed.
       refusedRow("ReadAddressBeforeCount", with(READ, {"-c", "3x", "-a", "zz"}), ADDRESS_NOT_VALID),
       refusedRow("ReadNotSpecifiedBeforeValidity", with(READ, {"-c", "3x"}), NO_ADDRESS),
       refusedRow("ReadPortLookupFirst", {REGISTER_READ, "-n", "vmnic9", "-a", "zz"}, NO_PORT),
       refusedRow("ReadValidityBeforeTheWindow", with(READ, {"-a", "40", "-c", "3x"}), COUNT_NOT_VALID),
       refusedRow("ReadAddressBeforeTheDumpLength", {REGISTER_READ, "-n", "vmnic4", "-a", "zz"},
               ADDRESS_NOT_VALID, zormiWithoutLength(), lengthNotAvailable("zormi")),
       refusedRow("ReadCountBeforeTheDumpLength", {REGISTER_READ, "-n", "vmnic4", "-a", "0", "-c", "1x"},
               COUNT_NOT_VALID, zormiWithoutLength(), lengthNotAvailable("zormi")),
       // The write's address takes the same range.
       refusedRow("WriteAddressTopOfRange", {REGISTER_WRITE, "-n", "vmnic0", "-a", "ffffffff", "-v", "1"},
               OUT_OF_RANGE),
   };
}

std::vector<Case> eepromReadRows() {
   return {
       refusedRow("EepromOffsetWord", with(EEPROM, {"-o", "zz"}), OFFSET_NOT_VALID),
       refusedRow("EepromOffsetPlaceholder", with(EEPROM, {"-o", "{offset}"}), OFFSET_NOT_VALID),
       refusedRow("EepromOffsetEmpty", with(EEPROM, {"-o", ""}), OFFSET_NOT_VALID),
       refusedRow("EepromOffsetLetterAfter", with(EEPROM, {"-o", "5h"}), OFFSET_NOT_VALID),
       refusedRow("EepromOffsetBeyond32Bits", with(EEPROM, {"-o", "100000000"}), OFFSET_NOT_VALID),
       refusedRow("EepromLengthWord", with(EEPROM, {"-o", "5", "-l", "20x"}), LENGTH_NOT_VALID),
       refusedRow("EepromLengthEmpty", with(EEPROM, {"-o", "5", "-l", ""}), LENGTH_NOT_VALID),
       refusedRow("EepromLengthHex", with(EEPROM, {"-o", "5", "-l", "0x14"}), LENGTH_NOT_VALID),
       // Beyond 32 bits is not valid, not out of range.
       refusedRow("EepromLengthBeyond32Bits", with(EEPROM, {"-o", "5", "-l", "99999999999"}),
               LENGTH_NOT_VALID),
       refusedRow("EepromLengthBelowRange", with(EEPROM, {"-o", "5", "-l", "-2147483649"}),
               LENGTH_NOT_VALID),
       refusedRow("EepromLengthAboveTheAnswer", with(EEPROM, {"-o", "5", "-l", "4097"}),
               LENGTH_OUT_OF_RANGE),
       refusedRow("EepromLengthNegative", with(EEPROM, {"-o", "5", "-l", "-1"}), LENGTH_OUT_OF_RANGE),
       {"EepromLengthPlaceholderIsNotGiven", testHost(), with(EEPROM, {"-o", "5", "-l", "{length}"}),
        blockOf(EEPROM_READ, EEPROM_HEADER), {eepromRequest(VMNIC0, 5, 0)}},
       refusedRow("EepromOffsetBeforeLength", with(EEPROM, {"-l", "20x", "-o", "zz"}), OFFSET_NOT_VALID),
       refusedRow("EepromOffsetBeforeLengthRange", with(EEPROM, {"-o", "zz", "-l", "4097"}),
               OFFSET_NOT_VALID),
       refusedRow("EepromNotSpecifiedBeforeValidity", with(EEPROM, {"-l", "20x"}), NO_OFFSET),
   };
}

std::vector<Case> vfRows() {
   return {
       refusedRow("GetVfWord", with(GET, {"-v", "abc"}), VF_ID_NOT_VALID),
       refusedRow("GetVfDigitThenLetter", with(GET, {"-v", "3x"}), VF_ID_NOT_VALID),
       refusedRow("GetVfEmpty", with(GET, {"-v", ""}), VF_ID_NOT_VALID),
       refusedRow("GetVfHex", with(GET, {"-v", "0x1"}), VF_ID_NOT_VALID),
       refusedRow("GetVfBeyond32Bits", with(GET, {"-v", "2147483648"}), VF_ID_NOT_VALID),
       refusedRow("GetVfFarBeyond", with(GET, {"-v", "99999999999"}), VF_ID_NOT_VALID),
       refusedRow("GetVfBelowRange", with(GET, {"-v", "-2147483649"}), VF_ID_NOT_VALID),
       outsideTheVfs("GetVfTopOfRange", with(GET, {"-v", "2147483647"}), 2147483647),
       outsideTheVfs("GetVfBottomOfRange", with(GET, {"-v", "-2147483648"}), -2147483648LL),
       everyVfOfVmnic4("GetVfPlaceholderIsNotGiven", with(GET, {"-v", "{vfid}"})),
       refusedRow("GetPortFamilyFirst", {SRIOV_VF_GET, "-n", "vmnic0", "-v", "abc"}, NO_VF_PRIVILEGES),
       refusedRow("GetPortLookupFirst", {SRIOV_VF_GET, "-n", "vmnic9", "-v", "abc"}, NO_PORT),
       // Before the VF count query: a failing one is never sent.
       refusedRow("GetVfBeforeTheCountQuery", with(GET, {"-v", "abc"}), VF_ID_NOT_VALID,
               vmnic4CountFails()),
       refusedRow("SetVfBeyond32Bits", with(SET, {"-v", "99999999999"}), VF_ID_NOT_VALID),
       refusedRow("SetVfJustBeyond32Bits", with(SET, {"-v", "2147483648"}), VF_ID_NOT_VALID),
       refusedRow("SetVfBelowRange", with(SET, {"-v", "-2147483649"}), VF_ID_NOT_VALID),
       refusedRow("SetVfPlaceholderOfARequiredOption", with(SET, {"-v", "{vfid}"}), VF_ID_NOT_VALID),
       outsideTheVfs("SetVfTopOfRange", with(SET, {"-v", "2147483647"}), 2147483647),
   };
}

INSTANTIATE_TEST_SUITE_P(RegisterRead, WholeNumbers, testing::ValuesIn(registerReadRows()),
                         caseName);
INSTANTIATE_TEST_SUITE_P(EepromRead, WholeNumbers, testing::ValuesIn(eepromReadRows()), caseName);
INSTANTIATE_TEST_SUITE_P(Vf, WholeNumbers, testing::ValuesIn(vfRows()), caseName);

} // namespace
