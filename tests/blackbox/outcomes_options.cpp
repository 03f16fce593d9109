// The words after the command name, read in order whatever the environment
// holds: options by letter or by their esxcli name, "--" ending the
// options, every other word a stray one. A problem refuses the command
// before the port lookup with one line, sends nothing and exits 2.
#include <gtest/gtest.h>

#include "outcomes.h"

using namespace tarvex_test;
using namespace tarvex_test::outcomes;

namespace {

// `args` doing what `same` does when it is run: the same output and requests.
Case sameAs(const std::string &name, const std::vector<std::string> &args, const Case &same) {
   // Starts from a full copy, so the host, output, requests, error text and status all stay those
   // of `same`; only the name and the words differ. The reference's own `args` are overwritten
   // here and never reach the program through this copy.
   Case c = same;
   c.name = name;
   c.args = args;
   return c;
}

// The test host with room for registers up to 0x1000 on pemrax.
json widePemrax() {
   // Only pemrax is widened, which is enough because the register references that use this host go
   // through vmnic2. Addresses such as 0x100 and 0x104 then lie inside the register range, so a
   // row fails on its options and not on its address.
   return hostWith([](json &h) { h["families"]["pemrax"]["regdumpLen"] = 0x1000; });
}

// Reference runs that the long-name rows must equal.
Case readTwoAt100() {
   // The address word is hexadecimal without a prefix and the count steps by four bytes: "100"
   // with a count of 2 expects 0x100 and then 0x104, in that order. The members left out at the
   // end keep the defaults of Case.
   return {"", widePemrax(), {REGISTER_READ, "-n", "vmnic2", "-a", "100", "-c", "2"},
           blockOf(REGISTER_READ, readBody(VMNIC2, {0x100, 0x104})), readRequests(VMNIC2, {0x100, 0x104})};
}
Case readOneAt(uint32_t address) {
   // Printed with %x because -a is read as hexadecimal: 0xc goes in as "c", where a decimal "12"
   // would name register 0x12.
   return {"", widePemrax(), {REGISTER_READ, "-n", "vmnic2", "-a", formatted("%x", address)},
           blockOf(REGISTER_READ, readBody(VMNIC2, {address})), readRequests(VMNIC2, {address})};
}
// Use this only through sameAs. The words held here write 0 to register 0 whatever the parameters
// are, while the expected request carries `address` and `value`, so the two agree only once a row
// has put in its own words.
Case write(uint32_t address, uint32_t value) {
   return {"", widePemrax(), {REGISTER_WRITE, "-n", "vmnic2", "-a", "0", "-v", "0"}, envelope(block(WRITTEN)),
           {registerRequest(VMNIC2, REG_WRITE, address, value)}};
}

std::string eepromTable(const Device &p, uint32_t offset, int length) {
   std::string s = EEPROM_HEADER;
   for (int l = 0; l < length; l++)
      s += (l & 0xf) == 0 ? formatted("\n0x%x\t%02x", offset + l, eepromFill(p.handle, offset + l))
                          : formatted("  %02x", eepromFill(p.handle, offset + l));
   return s;
}
Case eepromRead20At5() {
   return {"", testHost(), {EEPROM_READ, "-n", "vmnic0", "-o", "5", "-l", "20"},
           blockOf(EEPROM_READ, eepromTable(VMNIC0, 5, 20)), {eepromRequest(VMNIC0, 5, 20)}};
}
Case registerDumpOfVmnic0() {
   std::string body;
   std::vector<uint32_t> offsets;
   for (uint32_t i = 0; i < 64; i++) {
      const unsigned byte = registerFill(0x1000, i) & 0xff;
      body += i % 16 == 0 ? formatted("\n%x:\t%02x", i, byte) : formatted("   %02x", byte);
      offsets.push_back(i);
   }
   return {"", testHost(), {REGISTER_DUMP, "-n", "vmnic0"}, blockOf(REGISTER_DUMP, body), readRequests(VMNIC0, offsets)};
}
Case eepromDumpOfVmnic0() {
   std::string body;
   for (uint32_t k = 0; k < 4096; k++)
      body += k % 16 == 0 ? formatted("\n0x%x:\t%02x", k, eepromFill(0x1000, k))
                          : formatted("   %02x", eepromFill(0x1000, k));
   return {"", testHost(), {EEPROM_DUMP, "-n", "vmnic0"}, blockOf(EEPROM_DUMP, body),
           {driverInfoRequest(VMNIC0), eepromRequest(VMNIC0, 0, 4096), eepromRequest(VMNIC0, 0, 4096)}};
}
Case vfSet(int vf, bool trusted, bool spoof) {
   return {"", testHost(), {SRIOV_VF_SET}, blockOf(SRIOV_VF_SET, vfConfirmation(trusted, spoof)),
           {driverInfoRequest(VMNIC4), vfRequest(VMNIC4, VF_SET, vf, trusted, spoof)}};
}
std::string vfRows(const std::vector<int> &vfs) {
   std::string s = VF_HEADER;
   for (int vf : vfs) s += formatted("%d\t\tfalse\t\ttrue\n", vf);
   return s;
}
Case vfGet(const std::vector<int> &vfs) {
   std::vector<json> requests = {driverInfoRequest(VMNIC4)};
   for (int vf : vfs)
      for (const json &get : vfReadRequests(VMNIC4, vf)) requests.push_back(get);
   return {"", testHost(), {SRIOV_VF_GET}, blockOf(SRIOV_VF_GET, vfRows(vfs)), requests};
}

// ---------------------------------------------------------------------------
// Words that do not parse

class OptionRefusal : public testing::TestWithParam<Case> {};
TEST_P(OptionRefusal, RefusesBeforeAnything) { runCase(GetParam()); }

// Both the parameterized test and SameWithPosixlyCorrect go through these rows, so a row added
// here must hold with and without that variable.
std::vector<Case> refusalRows() {
   // Whether a short form is ambiguous depends on the command: "--v" fits vmnic and value on a
   // register write, vmnic and vfid on a VF set. Many rows hold more than one problem to fix which
   // is reported. With "-z 3 -v" the answer is "-z", although "-v" also lacks its value.
   return {
       // Options the command does not take, by letter or name.
       refusedRow("LetterOfNoOption", {REGISTER_WRITE, "-n", "vmnic2", "-a", "100", "-v", "1", "-x", "5"},
               unknownOption("-x")),
       refusedRow("LetterOfAnotherCommand", {REGISTER_DUMP, "-n", "vmnic0", "-a", "0"}, unknownOption("-a")),
       refusedRow("TrustOnVfGet", {SRIOV_VF_GET, "-n", "vmnic4", "-t", "true"}, unknownOption("-t")),
       refusedRow("MisspeltName", {REGISTER_READ, "-n", "vmnic2", "--adress", "100", "--count", "2"},
               unknownOption("--adress")),
       refusedRow("NameOfAnotherCommand", {REGISTER_WRITE, "-n", "vmnic2", "-a", "100", "-v", "1", "--count", "2"},
               unknownOption("--count")),
       refusedRow("NameOfAnotherCommandOnEepromRead",
               {EEPROM_READ, "-n", "vmnic0", "-o", "0", "--address", "3"},
               unknownOption("--address")),
       refusedRow("UnknownNameUpToTheEqualsSign", {REGISTER_READ, "--bogus=3", "-n", "vmnic2", "-a", "0"},
               unknownOption("--bogus")),
       refusedRow("AbbreviationOfTwoNames", {REGISTER_WRITE, "-n", "vmnic2", "--v", "1", "-a", "4"},
               ambiguous("--v", {"vmnic", "value"})),
       refusedRow("AbbreviationOfTwoNamesOnVfSet",
               {SRIOV_VF_SET, "-n", "vmnic4", "-v", "1", "-t", "true", "--v=2"},
               ambiguous("--v", {"vmnic", "vfid"})),
       refusedRow("FirstLetterOfAGroup", {REGISTER_READ, "-xn", "vmnic2", "-a", "0"}, unknownOption("-x")),
       // An option that is the last word.
       refusedRow("LetterWithoutItsValue", {REGISTER_READ, "-n", "vmnic2", "-a"}, needsValue("-a")),
       refusedRow("NameWithoutItsValue", {REGISTER_READ, "-n", "vmnic2", "--address"}, needsValue("--address")),
       refusedRow("AbbreviationWithoutItsValue", {REGISTER_READ, "-n", "vmnic2", "--addr"}, needsValue("--addr")),
       refusedRow("VmnicWithoutItsValue", {EEPROM_DUMP, "-n"}, needsValue("-n")),
       // Stray words.
       refusedRow("TwoWordsAfterTheOptions", {REGISTER_WRITE, "-n", "vmnic2", "-a", "100", "-v", "1", "extra", "junk"},
               unexpected("extra")),
       refusedRow("WordBetweenOptions", {REGISTER_READ, "-n", "vmnic2", "junk", "-a", "100"}, unexpected("junk")),
       refusedRow("WordOnEepromDump", {EEPROM_DUMP, "-n", "vmnic0", "extra"}, unexpected("extra")),
       refusedRow("Dash", {REGISTER_READ, "-n", "vmnic2", "-a", "100", "-"}, unexpected("-")),
       refusedRow("EmptyWord", {REGISTER_READ, "-n", "vmnic2", "-a", "100", ""}, unexpected("")),
       refusedRow("OptionAfterTheEnd", {REGISTER_READ, "-n", "vmnic2", "--", "-a", "100"}, unexpected("-a")),
       refusedRow("SecondEndOfOptions", {REGISTER_READ, "-n", "vmnic2", "-a", "0", "--", "--"}, unexpected("--")),
       // One line: the first option problem in order, else the first stray word.
       refusedRow("OptionProblemAfterAStrayWord", {REGISTER_READ, "junk", "-n", "vmnic2", "-x"},
               unknownOption("-x")),
       refusedRow("FirstOfTwoOptionProblems", {REGISTER_READ, "-q", "-n", "vmnic2", "-a"}, unknownOption("-q")),
       refusedRow("UnknownOptionBeforeMissingValue", {SRIOV_VF_GET, "-z", "3", "-v"}, unknownOption("-z")),
       refusedRow("OptionAfterTheEndIsAStrayWord", {REGISTER_READ, "-n", "vmnic2", "-a", "0", "--", "-x"},
               unexpected("-x")),
       refusedRow("FirstOfTwoStrayWords", {SRIOV_VF_GET, "-n", "vmnic4", "one", "two"}, unexpected("one")),
       // Before the port lookup and every check of the command.
       refusedRow("BeforeThePortLookup", {REGISTER_READ, "-n", "vmnic9", "-x"}, unknownOption("-x")),
       refusedRow("BeforeTheVfFamilyCheck", {SRIOV_VF_SET, "-n", "vmnic0", "-v", "1", "-t", "true", "-q"},
               unknownOption("-q")),
       refusedRow("BeforeTheValueCheck", {REGISTER_WRITE, "-n", "vmnic2", "-a", "zz", "stray"},
               unexpected("stray")),
   };
}

// Instantiated tests get the prefix "Rows/", which keeps them in a suite apart from the plain TEST
// below that uses the name OptionRefusal too.
INSTANTIATE_TEST_SUITE_P(Rows, OptionRefusal, testing::ValuesIn(refusalRows()), caseName);

// The same refusals whatever the environment holds: with POSIXLY_CORRECT
// set, options after a stray word are still read.
TEST(OptionRefusal, SameWithPosixlyCorrect) {
   // All rows share one test here, so the checks are EXPECT and the trace carries the row's name:
   // a failing row is identified and the rest still run.
   for (const Case &c : refusalRows()) {
      SCOPED_TRACE(c.name);
      Invocation inv = invocationOf(c);
      // Set before `inv` is used for a run. Under this variable, getopt by its usual rule stops at
      // the first word that is no option. For "junk -n vmnic2 -x" that would put the blame on
      // "junk", while the row expects "-x".
      inv.env = {"POSIXLY_CORRECT=1"};
      startupRequests(inv);
      const Result r = runBoth(inv);
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(commandRequests(inv, r), c.requests);
   }
}

// ---------------------------------------------------------------------------
// Words that parse

class OptionWords : public testing::TestWithParam<Case> {};
TEST_P(OptionWords, AreReadInOrder) { runCase(GetParam()); }

std::vector<Case> wordRows() {
   // An option that needs a value takes the next word even if it looks like an option. In "-n -a"
   // the port is named "-a", and the missing address goes unmentioned because the port is looked
   // up first. In "-n=vmnic2" the equals sign belongs to the value, so the name is "=vmnic2". A
   // value of "-1" is written as 0xffffffff.
   return {
       // The value is the rest of the word, else the next word, whatever it holds.
       sameAs("ValuesInTheirWords", {REGISTER_READ, "-nvmnic2", "-a100", "-c2"}, readTwoAt100()),
       {"DashValueIsAValue", testHost(), {REGISTER_WRITE, "-n", "vmnic2", "-a", "4", "-v", "-1"},
        envelope(block(WRITTEN)), {registerRequest(VMNIC2, REG_WRITE, 4, 0xffffffff)}},
       {"NegativeAddressIsAValue", testHost(), {REGISTER_READ, "-n", "vmnic2", "-a", "-4"},
        blockOf(REGISTER_READ, OUT_OF_RANGE), {}, "", EXIT_REFUSED},
       {"DoubleDashAsTheVmnic", testHost(), {SRIOV_VF_GET, "-n", "--"}, blockOf(SRIOV_VF_GET, NO_PORT), {}, "", EXIT_REFUSED},
       {"OptionAsTheVmnic", testHost(), {REGISTER_READ, "-n", "-a"}, blockOf(REGISTER_READ, NO_PORT), {}, "", EXIT_REFUSED},
       {"EqualsSignInALetterValue", testHost(), {REGISTER_READ, "-n=vmnic2", "-a", "0"},
        blockOf(REGISTER_READ, NO_PORT), {}, "", EXIT_REFUSED},
       // An empty name reaches no port.
       {"EmptyVmnicAfterEqualsSign", testHost(), {REGISTER_READ, "--vmnic=", "-a", "0"},
        blockOf(REGISTER_READ, NO_PORT), {}, "", EXIT_REFUSED},
       {"EmptyVmnicWord", testHost(), {REGISTER_READ, "-n", "", "-a", "0"}, blockOf(REGISTER_READ, NO_PORT), {}, "", EXIT_REFUSED},
       // "--" ends the options; nothing after it is fine too.
       sameAs("EndOfOptionsLast", {REGISTER_READ, "-n", "vmnic2", "-a", "100", "-c", "2", "--"}, readTwoAt100()),
       // The last value wins, by letter or by name.
       sameAs("NameAfterLetter", {REGISTER_READ, "-n", "vmnic2", "-a", "4", "--address", "8"}, readOneAt(8)),
       sameAs("LetterAfterName", {REGISTER_READ, "-n", "vmnic2", "--address=8", "-a", "c"}, readOneAt(0xc)),
   };
}

INSTANTIATE_TEST_SUITE_P(Rows, OptionWords, testing::ValuesIn(wordRows()), caseName);

// ---------------------------------------------------------------------------
// Every option under its esxcli name: "--name VALUE", "--name=VALUE" and
// the abbreviations that fit one name of the command.

class LongNames : public testing::TestWithParam<Case> {};
// Nothing is compared with a second run using the letters: each row is held to the output and
// requests its reference function builds.
TEST_P(LongNames, DoWhatTheLettersDo) { runCase(GetParam()); }

std::vector<Case> longNameRows() {
   // An abbreviation needs to be unique only within its command. "--v" is enough on an EEPROM
   // read, where vmnic alone starts with v, but a VF set needs "--vm" or "--vf". "--a=0x100" also
   // shows that the 0x prefix is accepted. The literal word "{vfid}" counts as no VF chosen and
   // lists VFs 0 to 3, whereas an empty "--count=" is refused.
   return {
       sameAs("RegisterRead", {REGISTER_READ, "--vmnic", "vmnic2", "--address", "100", "--count", "2"},
              readTwoAt100()),
       sameAs("RegisterReadWithEquals", {REGISTER_READ, "--vmnic=vmnic2", "--address=100", "--count=2"},
              readTwoAt100()),
       sameAs("RegisterReadAbbreviated", {REGISTER_READ, "--vm", "vmnic2", "--addr", "100", "--c=2"},
              readTwoAt100()),
       // The empty word after the equals sign is the count given, and not a valid one.
       refusedRow("RegisterReadEmptyCountNotValid",
               {REGISTER_READ, "--vmnic", "vmnic2", "--address", "c", "--count="}, COUNT_NOT_VALID),
       sameAs("RegisterWrite", {REGISTER_WRITE, "--vmnic", "vmnic2", "--address", "100", "--value", "1f"},
              write(0x100, 0x1f)),
       sameAs("RegisterWriteAbbreviated", {REGISTER_WRITE, "--vm=vmnic2", "--a=0x100", "--va", "-1"},
              write(0x100, 0xffffffff)),
       sameAs("RegisterDump", {REGISTER_DUMP, "--vmnic", "vmnic0"}, registerDumpOfVmnic0()),
       sameAs("EepromRead", {EEPROM_READ, "--vmnic", "vmnic0", "--offset", "5", "--length", "20"},
              eepromRead20At5()),
       sameAs("EepromReadAbbreviated", {EEPROM_READ, "--o=5", "--l=20", "--v", "vmnic0"},
              eepromRead20At5()),
       sameAs("EepromDump", {EEPROM_DUMP, "--vmnic=vmnic0"}, eepromDumpOfVmnic0()),
       sameAs("VfSet",
              {SRIOV_VF_SET, "--vmnic", "vmnic4", "--vfid", "1", "--trusted", "true", "--spoofchk", "false"},
              vfSet(1, true, false)),
       sameAs("VfSetAbbreviated", {SRIOV_VF_SET, "--vm=vmnic4", "--vf=2", "--t=false", "--s", "true"},
              vfSet(2, false, true)),
       sameAs("VfGet", {SRIOV_VF_GET, "--vmnic", "vmnic4", "--vfid", "2"}, vfGet({2})),
       sameAs("VfGetPlaceholder", {SRIOV_VF_GET, "--vfid={vfid}", "--vmnic=vmnic4"}, vfGet({0, 1, 2, 3})),
   };
}

INSTANTIATE_TEST_SUITE_P(Rows, LongNames, testing::ValuesIn(longNameRows()), caseName);

} // namespace
