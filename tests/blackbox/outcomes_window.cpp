// Every register read and write stays inside the family's register window
// of L bytes (its register-dump length), compared so that nothing wraps,
// and an EEPROM read never asks for a negative length. Out of range: the
// error line, no request, exit status 2. A family without a window (its
// length 0, or its length query failed) says so, sends nothing, and exits 1.
#include <gtest/gtest.h>

#include "outcomes.h"

using namespace tarvex_test;
using namespace tarvex_test::outcomes;

namespace {

// Register windows of the test host: urvo 0x40, pemrax 0x80, zormi 0x100.
json withWindow(const std::string &family, uint32_t length) {
   return hostWith([&](json &h) { h["families"][family]["regdumpLen"] = length; });
}

class RegisterWindow : public testing::TestWithParam<Case> {};
TEST_P(RegisterWindow, KeepsEveryAccessInside) { runCase(GetParam()); }

// The command with `options` on a family without a window: `err` is what
// start-up said of it.
Case windowless(const std::string &name, const json &host, const std::string &command,
                std::vector<std::string> options, const std::string &err = "") {
   options.insert(options.begin(), command);
   return {name, host, options, blockOf(command, NO_REGISTER_LENGTH), {}, err, EXIT_FAILED};
}

// A read of `count` registers from `first` on the port, in range.
Case reads(const std::string &name, const json &host, const std::vector<std::string> &options,
           const Device &p, uint32_t first, uint32_t count) {
   std::vector<std::string> args = {REGISTER_READ};
   args.insert(args.end(), options.begin(), options.end());
   const std::vector<uint32_t> addresses = registersFrom(first, count);
   return {name, host, args, blockOf(REGISTER_READ, readBody(p, addresses)), readRequests(p, addresses)};
}

// The command with `options`, out of range: refused before any request.
Case outside(const std::string &name, const json &host, const std::string &command,
             std::vector<std::string> options) {
   options.insert(options.begin(), command);
   return refusedRow(name, options, OUT_OF_RANGE, host);
}

std::vector<Case> readRows() {
   const json plain = testHost(), builtIn = nullptr;
   const json top = withWindow("zormi", 0xffffffff);
   const Device &u = VMNIC0;
   return {
       // 0 <= address <= L and 4 x max(1, count) <= L - address.
       reads("LastRegister", plain, {"-n", "vmnic0", "-a", "3c"}, u, 0x3c, 1),
       reads("LastRegisterCountOne", plain, {"-n", "vmnic0", "-a", "3c", "-c", "1"}, u, 0x3c, 1),
       outside("RegisterPartlyPastTheEnd", plain, REGISTER_READ, {"-n", "vmnic0", "-a", "3d"}),
       outside("AddressAtTheEnd", plain, REGISTER_READ, {"-n", "vmnic0", "-a", "40"}),
       outside("AddressAtTheEndCountZero", plain, REGISTER_READ, {"-n", "vmnic0", "-a", "40", "-c", "0"}),
       outside("AddressPastTheEnd", plain, REGISTER_READ, {"-n", "vmnic0", "-a", "44"}),
       reads("WholeWindow", plain, {"-n", "vmnic0", "-a", "0", "-c", "16"}, u, 0, 16),
       outside("OneRegisterPastTheWindow", plain, REGISTER_READ, {"-n", "vmnic0", "-a", "0", "-c", "17"}),
       reads("FromFourToTheEnd", plain, {"-n", "vmnic0", "-a", "4", "-c", "15"}, u, 4, 15),
       outside("FromFourOnePast", plain, REGISTER_READ, {"-n", "vmnic0", "-a", "4", "-c", "16"}),
       // The count is registers of 4 bytes, not bytes (the old sum allowed 0x40).
       outside("CountOfTheWindowLength", plain, REGISTER_READ, {"-n", "vmnic0", "-a", "0", "-c", "64"}),
       // A count of 0 or less reads one register.
       reads("CountZero", plain, {"-n", "vmnic0", "-a", "8", "-c", "0"}, u, 8, 1),
       reads("CountMinusOne", plain, {"-n", "vmnic0", "-a", "0", "-c", "-1"}, u, 0, 1),
       reads("NegativeCountAtTheLastRegister", plain, {"-n", "vmnic0", "-a", "3c", "-c", "-5"}, u,
             0x3c, 1),
       // Beyond 32 bits a count is not valid, not clamped to one register.
       refusedRow("CountBeyond32BitsLow", {REGISTER_READ, "-n", "vmnic0", "-a", "8", "-c", "-99999999999"},
                  COUNT_NOT_VALID),
       outside("NegativeCountDoesNotBringAnAddressBack", plain, REGISTER_READ,
               {"-n", "vmnic0", "-a", "44", "-c", "-4"}),
       // Nothing wraps: not the address plus the registers, not four times the
       // count (whose fault would read 2^30 registers, so it is not tried).
       outside("LargestCount", plain, REGISTER_READ, {"-n", "vmnic0", "-a", "0", "-c", "2147483647"}),
       refusedRow("CountBeyond32BitsHigh", {REGISTER_READ, "-n", "vmnic0", "-a", "0", "-c", "99999999999"},
                  COUNT_NOT_VALID),
       outside("AddressWhosePlusFourWraps", plain, REGISTER_READ, {"-n", "vmnic0", "-a", "fffffffc"}),
       outside("HighestAddress", plain, REGISTER_READ, {"-n", "vmnic0", "-a", "ffffffff", "-c", "1"}),
       outside("NegativeAddress", plain, REGISTER_READ, {"-n", "vmnic0", "-a", "-4"}),
       outside("MinusOne", plain, REGISTER_READ, {"-n", "vmnic0", "-a", "-1", "-c", "0"}),
       // An address wider than 32 bits is not valid, not cut to one inside.
       refusedRow("AddressWiderThan32Bits", {REGISTER_READ, "-n", "vmnic0", "-a", "10000003c"},
                  ADDRESS_NOT_VALID),
       // The other families' windows.
       reads("LastRegisterOn10G", plain, {"-n", "vmnic3", "-a", "7c"}, VMNIC3, 0x7c, 1),
       outside("AddressAtTheEndOn10G", plain, REGISTER_READ, {"-n", "vmnic3", "-a", "80"}),
       reads("LastRegistersOn40G", plain, {"-n", "vmnic5", "-a", "f8", "-c", "2"}, VMNIC5, 0xf8, 2),
       outside("AddressAtTheEndOn40G", plain, REGISTER_READ, {"-n", "vmnic5", "-a", "100"}),
       // A window of 0 bytes, given or after a failed length query: nothing.
       windowless("WindowZero", withWindow("urvo", 0), REGISTER_READ, {"-n", "vmnic0", "-a", "0"}),
       windowless("WindowZeroCountZero", withWindow("urvo", 0), REGISTER_READ,
                  {"-n", "vmnic0", "-a", "0", "-c", "0"}),
       windowless("WindowOfAFailedLengthQuery", hostWith([](json &h) {
                     addFault(h, {{"family", "pemrax"}, {"callback", 17}, {"handle", 0}, {"rc", 1}});
                  }),
                  REGISTER_READ, {"-n", "vmnic2", "-a", "0"}, lengthNotAvailable("pemrax")),
       // A window that ends at 2^32 - 1: the last whole register starts at
       // fffffff8, and nothing wraps around its end.
       reads("LastRegisterOfTheLargestWindow", top, {"-n", "vmnic4", "-a", "fffffff8"}, VMNIC4,
             0xfffffff8, 1),
       outside("PastTheLargestWindow", top, REGISTER_READ, {"-n", "vmnic4", "-a", "fffffffc"}),
       outside("TwoPastTheLargestWindow", top, REGISTER_READ, {"-n", "vmnic4", "-a", "fffffff8", "-c", "2"}),
       // The built-in host's 10G window of 0x1000 bytes.
       outside("BuiltIn4096Registers", builtIn, REGISTER_READ, {"-n", "vmnic2", "-a", "0", "-c", "4096"}),
       outside("BuiltInAtTheEnd", builtIn, REGISTER_READ, {"-n", "vmnic2", "-a", "1000"}),
       reads("BuiltInLastRegister", builtIn, {"-n", "vmnic2", "-a", "ffc"}, VMNIC2, 0xffc, 1),
       reads("BuiltInLast64", builtIn, {"-n", "vmnic2", "-a", "f00", "-c", "64"}, VMNIC2, 0xf00, 64),
       outside("BuiltInLast64AndOne", builtIn, REGISTER_READ, {"-n", "vmnic2", "-a", "f00", "-c", "65"}),
   };
}

INSTANTIATE_TEST_SUITE_P(Read, RegisterWindow, testing::ValuesIn(readRows()), caseName);

// A write of `value` at `address` through `options`, in range.
Case writes(const std::string &name, const json &host, const std::vector<std::string> &options,
            const Device &p, uint32_t address, uint32_t value) {
   std::vector<std::string> args = {REGISTER_WRITE};
   args.insert(args.end(), options.begin(), options.end());
   return {name, host, args, envelope(block(WRITTEN)), {registerRequest(p, REG_WRITE, address, value)}};
}

std::vector<Case> writeRows() {
   const json plain = testHost(), builtIn = nullptr;
   const Device &u = VMNIC0;
   return {
       // 0 <= address and address + 4 <= L.
       writes("LastRegister", plain, {"-n", "vmnic0", "-a", "3c", "-v", "1"}, u, 0x3c, 1),
       writes("FirstRegister", plain, {"-n", "vmnic0", "-a", "0", "-v", "1"}, u, 0, 1),
       outside("RegisterPartlyPastTheEnd", plain, REGISTER_WRITE, {"-n", "vmnic0", "-a", "3d", "-v", "1"}),
       outside("AddressAtTheEnd", plain, REGISTER_WRITE, {"-n", "vmnic0", "-a", "40", "-v", "1"}),
       outside("FarPastTheEnd", plain, REGISTER_WRITE, {"-n", "vmnic0", "-a", "10000", "-v", "1"}),
       outside("AddressWhosePlusFourWraps", plain, REGISTER_WRITE, {"-n", "vmnic0", "-a", "fffffffc", "-v", "1"}),
       outside("HighestAddress", plain, REGISTER_WRITE, {"-n", "vmnic0", "-a", "ffffffff", "-v", "1"}),
       // A negative address is out of range; a negative value is still its
       // 32-bit two's complement.
       outside("NegativeAddress", plain, REGISTER_WRITE, {"-n", "vmnic0", "-a", "-4", "-v", "1"}),
       outside("LowestAddress", plain, REGISTER_WRITE, {"-n", "vmnic0", "-a", "-80000000", "-v", "1"}),
       writes("NegativeValue", plain, {"-n", "vmnic0", "-a", "3c", "-v", "-1"}, u, 0x3c, 0xffffffff),
       // The other families' windows.
       writes("LastRegisterOn10G", plain, {"-n", "vmnic2", "-a", "7c", "-v", "5"}, VMNIC2, 0x7c, 5),
       outside("AddressAtTheEndOn10G", plain, REGISTER_WRITE, {"-n", "vmnic2", "-a", "80", "-v", "5"}),
       writes("LastRegisterOn40G", plain, {"-n", "vmnic4", "-a", "fc", "-v", "5"}, VMNIC4, 0xfc, 5),
       outside("AddressAtTheEndOn40G", plain, REGISTER_WRITE, {"-n", "vmnic4", "-a", "100", "-v", "5"}),
       windowless("WindowZero", withWindow("urvo", 0), REGISTER_WRITE,
                  {"-n", "vmnic0", "-a", "0", "-v", "1"}),
       // The built-in host's 1G window of 0x2e0 bytes.
       writes("BuiltInLastRegister", builtIn, {"-n", "vmnic0", "-a", "2dc", "-v", "1"}, u, 0x2dc, 1),
       outside("BuiltInFarPastTheEnd", builtIn, REGISTER_WRITE, {"-n", "vmnic0", "-a", "10000", "-v", "1"}),
       outside("BuiltInNegative", builtIn, REGISTER_WRITE, {"-n", "vmnic0", "-a", "-4", "-v", "1"}),
       // The range test comes after the checks of the texts.
       refusedRow("PortBeforeRange", {REGISTER_WRITE, "-n", "vmnic9", "-a", "10000", "-v", "1"}, NO_PORT),
       refusedRow("MissingValueBeforeRange", {REGISTER_WRITE, "-n", "vmnic0", "-a", "10000"}, NO_VALUE),
       refusedRow("InvalidValueBeforeRange", {REGISTER_WRITE, "-n", "vmnic0", "-a", "10000", "-v", "zz"},
                  VALUE_NOT_VALID),
       refusedRow("WiderThan32BitsIsNotValid", {REGISTER_WRITE, "-n", "vmnic0", "-a", "100000000", "-v", "1"},
                  ADDRESS_NOT_VALID),
       refusedRow("MissingAddress", {REGISTER_WRITE, "-n", "vmnic0", "-v", "1"}, NO_ADDRESS),
   };
}

INSTANTIATE_TEST_SUITE_P(Write, RegisterWindow, testing::ValuesIn(writeRows()), caseName);

// ---------------------------------------------------------------------------
// EEPROM read: a negative length is out of range like one above 4096.

class EepromLength : public testing::TestWithParam<Case> {};
TEST_P(EepromLength, IsRefusedOutsideZeroTo4096) { runCase(GetParam()); }

std::vector<Case> eepromRows() {
   auto read = [](const std::string &name, std::vector<std::string> options,
                  const std::string &body, std::vector<json> requests) {
      options.insert(options.begin(), EEPROM_READ);
      return Case{name, testHost(), options, blockOf(EEPROM_READ, body), std::move(requests)};
   };
   auto outOfRange = [](const std::string &name, const std::string &length) {
      return refusedRow(name, {EEPROM_READ, "-n", "vmnic0", "-o", "0", "-l", length}, LENGTH_OUT_OF_RANGE);
   };
   std::string oneByte = EEPROM_HEADER + formatted("\n0x10\t%02x", eepromFill(0x1000, 0x10));
   return {
       outOfRange("MinusOne", "-1"),
       outOfRange("MinusThree", "-3"),
       outOfRange("LowestInt32", "-2147483648"),
       // Beyond 32 bits a length is not valid, not clamped.
       refusedRow("Beyond32BitsLow", {EEPROM_READ, "-n", "vmnic0", "-o", "0", "-l", "-99999999999"},
                  LENGTH_NOT_VALID),
       outOfRange("OneAbove4096", "4097"),
       // No -l and -l 0 still ask for no byte.
       read("NoLength", {"-n", "vmnic0", "-o", "0"}, EEPROM_HEADER, {eepromRequest(VMNIC0, 0, 0)}),
       read("LengthZero", {"-n", "vmnic0", "-o", "0", "-l", "0"}, EEPROM_HEADER,
            {eepromRequest(VMNIC0, 0, 0)}),
       read("MinusZeroIsZero", {"-n", "vmnic0", "-o", "0", "-l", "-0"}, EEPROM_HEADER,
            {eepromRequest(VMNIC0, 0, 0)}),
       read("OneByte", {"-n", "vmnic0", "-o", "10", "-l", "1"}, oneByte, {eepromRequest(VMNIC0, 0x10, 1)}),
       // The checks before it keep their place.
       refusedRow("NoOffsetFirst", {EEPROM_READ, "-n", "vmnic0", "-l", "-1"}, NO_OFFSET),
       refusedRow("NoPortFirst", {EEPROM_READ, "-n", "vmnic9", "-o", "0", "-l", "-1"}, NO_PORT),
   };
}

INSTANTIATE_TEST_SUITE_P(Rows, EepromLength, testing::ValuesIn(eepromRows()), caseName);

} // namespace
