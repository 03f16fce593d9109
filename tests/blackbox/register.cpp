// Register read, register write and register dump, run on both builds.
//
// Each case is a row: the shared test host with one change, the command line,
// the text expected between the header and the trailer, and the register
// requests expected in the trace after start-up. Values that the simulated
// drivers return are predicted from the host (explicit registers, else the
// fill), so long outputs are built by helpers that mirror the output formats.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "fixture.h"

using namespace tarvex_test;

namespace {

// Where a vmnic lives on a host, and what its registers hold.
struct Port : Device {
   json registers = json::object();

   uint32_t valueAt(uint32_t address) const {
      for (auto it = registers.begin(); it != registers.end(); ++it)
         if (std::stoull(it.key(), nullptr, 0) == address)
            return static_cast<uint32_t>(hostNumber(it.value()));
      return registerFill(handle, address);
   }
};

Port portOf(const json &host, const std::string &vmnic) {
   for (auto fam = host["families"].begin(); fam != host["families"].end(); ++fam) {
      if (!fam.value().contains("devices")) continue;
      for (const json &d : fam.value()["devices"]) {
         if (d.value("vmnic", "") != vmnic) continue;
         Port p;
         p.family = fam.key();
         p.handle = hostNumber(d["handle"]);
         if (d.contains("registers")) p.registers = d["registers"];
         return p;
      }
   }
   ADD_FAILURE() << "no port " << vmnic << " on the host";
   return {};
}

// The register reads of one run, in order. Every read sends its value as
// 0, whatever the call before answered, so that only the driver's answer
// is ever shown.
std::vector<json> readChain(const Port &p, const std::vector<uint32_t> &addresses,
                            const std::set<size_t> &failedCalls = {}) {
   std::vector<json> out;
   for (size_t k = 0; k < addresses.size(); k++)
      out.push_back(registerRequest(p, REG_READ, addresses[k], 0, failedCalls.count(k) ? 1 : 0));
   return out;
}

std::vector<uint32_t> stride(uint32_t first, uint32_t count, uint32_t step) {
   std::vector<uint32_t> out;
   for (uint32_t i = 0; i < count; i++) out.push_back(first + step * i);
   return out;
}

// The string block of a register read of `addresses` (the failed ones by
// position), in the family's line formats: "--" for a value that could not
// be read, and the one error line after the last line.
std::string readBlock(const Port &p, const std::vector<uint32_t> &addresses,
                      const std::set<size_t> &failedCalls = {}) {
   std::string s = "<string>" + REGISTER_HEADER;
   for (size_t k = 0; k < addresses.size(); k++)
      s += registerReadLine(familyOf(p), k, addresses[k], p.valueAt(addresses[k]),
                            failedCalls.count(k) == 0);
   if (!failedCalls.empty()) s += "\n" + GET_FAILED;
   return s + "</string>\n";
}

// The string block of a register dump of `length` bytes: "--" for a byte
// that could not be read, and the one error line after the last row.
std::string dumpBlock(const Port &p, uint32_t length, const std::set<uint32_t> &failedOffsets = {}) {
   std::string s = "<string>";
   for (uint32_t i = 0; i < length; i++) {
      const std::string byte =
          failedOffsets.count(i) ? "--" : formatted("%02x", p.valueAt(i) & 0xff);
      s += (i % 16 == 0 ? formatted("\n%x:\t", i) : "   ") + byte;
   }
   if (!failedOffsets.empty()) s += "\n" + GET_FAILED;
   return s + "</string>\n";
}

// The dump's requests: a family with the preliminary read (40G) first
// reads address 0 once.
std::vector<json> dumpChain(const Port &p, uint32_t length, const std::set<uint32_t> &failedOffsets,
                            bool preliminaryFails = false) {
   std::vector<uint32_t> addresses;
   std::set<size_t> failedCalls;
   if (familyOf(p).dumpPreliminaryRead) addresses.push_back(0);
   if (preliminaryFails) failedCalls.insert(0);
   for (uint32_t i = 0; i < length; i++) {
      if (failedOffsets.count(i)) failedCalls.insert(addresses.size());
      addresses.push_back(i);
   }
   return readChain(p, addresses, failedCalls);
}

// The rows below give the text between the header and the trailer.
std::vector<Case> enveloped(std::vector<Case> rows) {
   for (Case &c : rows) c.out = envelope(c.out);
   return rows;
}

class RegisterCommand : public ::testing::TestWithParam<Case> {};

TEST_P(RegisterCommand, PrintsAndSends) { runCase(GetParam()); }

// ---------------------------------------------------------------- read

// Hosts for the read cases.
const json plain = testHost();
// The worked example: a 10-gigabit port with room for 0x108 and three known values.
const json example = hostWith([](json &h) {
   h["families"]["pemrax"]["regdumpLen"] = 0x1000;
   device(h, "pemrax", 0)["registers"] = {{"0x100", 0x5}, {"0x104", 0x2a0}, {"0x108", 0x7f1}};
});
const json known = hostWith([](json &h) {
   device(h, "urvo", 0)["registers"] = {{"8", 0x3}, {"0xc", 0xabc}, {"0x10", 0x7}};
   device(h, "pemrax", 0)["registers"] = {{"0x20", 0x1234}, {"0x24", 0xa}};
   device(h, "zormi", 0)["registers"] = {{"0x10", 0x7}, {"0x14", 0xdeadbeef}, {"0x18", 0}};
});
const json urvoLen0 = hostWith([](json &h) { h["families"]["urvo"]["regdumpLen"] = 0; });
const json pemraxQueryFails = hostWith([](json &h) {
   addFault(h, {{"family", "pemrax"}, {"callback", 17}, {"handle", 0}, {"rc", 1}});
});
const json readFailsAt8 = hostWith([](json &h) {
   device(h, "urvo", 0)["registers"] = {{"8", 0x3}, {"0xc", 0xabc}, {"0x10", 0x7}};
   addFault(h, {{"callback", 16}, {"address", 8}, {"rc", 1}});
});
const json readFailsAtC = hostWith([](json &h) {
   device(h, "urvo", 0)["registers"] = {{"8", 0x3}, {"0xc", 0xabc}, {"0x10", 0x7}};
   addFault(h, {{"callback", 16}, {"address", 0xc}, {"rc", 1}});
});
const json pemraxClosed = hostWith([](json &h) { h["families"]["pemrax"]["open"] = false; });

const Port ex2 = portOf(example, "vmnic2");
const Port k0 = portOf(known, "vmnic0"), k2 = portOf(known, "vmnic2"), k4 = portOf(known, "vmnic4");
const Port p0 = portOf(plain, "vmnic0"), p3 = portOf(plain, "vmnic3"), p5 = portOf(plain, "vmnic5");
const Port f0 = portOf(readFailsAt8, "vmnic0");

const std::string RANGE_BLOCK = block(OUT_OF_RANGE);
const std::string NO_LENGTH_BLOCK = block(NO_REGISTER_LENGTH);

std::vector<Case> readCases() {
   const std::vector<std::string> rd = {REGISTER_READ};
   auto args = [&](std::vector<std::string> more) {
      std::vector<std::string> a = rd;
      a.insert(a.end(), more.begin(), more.end());
      return a;
   };
   return enveloped({
       // The worked example, written out literally.
       {"WorkedExample10G", example, args({"-n", "vmnic2", "-a", "100", "-c", "3"}),
        "<string>\nAddress \t Value\n0x100\t\t05\n0x104\t2a0\n0x108\t7f1</string>\n",
        {registerRequest(ex2, REG_READ, 0x100), registerRequest(ex2, REG_READ, 0x104),
         registerRequest(ex2, REG_READ, 0x108)}},
       // One register whatever -c says while it is at most 1.
       {"CountAbsent", known, args({"-n", "vmnic0", "-a", "8"}),
        "<string>\nAddress \t Value\n0x8\t\t03</string>\n", {registerRequest(k0, REG_READ, 8)}},
       {"CountZero", known, args({"-n", "vmnic0", "-a", "8", "-c", "0"}),
        "<string>\nAddress \t Value\n0x8\t\t03</string>\n", {registerRequest(k0, REG_READ, 8)}},
       {"CountOne", known, args({"-n", "vmnic0", "-a", "8", "-c", "1"}),
        "<string>\nAddress \t Value\n0x8\t\t03</string>\n", {registerRequest(k0, REG_READ, 8)}},
       // A count is decimal: hexadecimal text is not valid, not taken as 0.
       {"CountHexTextNotValid", known, args({"-n", "vmnic0", "-a", "8", "-c", "0x10"}),
        block(COUNT_NOT_VALID), {}, "", EXIT_REFUSED},
       {"CountNegativeSumNotNegative", known, args({"-n", "vmnic0", "-a", "8", "-c", "-1"}),
        "<string>\nAddress \t Value\n0x8\t\t03</string>\n", {registerRequest(k0, REG_READ, 8)}},
       // Line formats per family.
       {"TwoOn1G", known, args({"-n", "vmnic0", "-a", "8", "-c", "2"}),
        "<string>\nAddress \t Value\n0x8\t\t03\n0xc\t0xabc</string>\n",
        {registerRequest(k0, REG_READ, 8), registerRequest(k0, REG_READ, 0xc)}},
       {"TwoOn10G", known, args({"-n", "vmnic2", "-a", "20", "-c", "2"}),
        "<string>\nAddress \t Value\n0x20\t\t1234\n0x24\t0a</string>\n",
        {registerRequest(k2, REG_READ, 0x20),
         registerRequest(k2, REG_READ, 0x24)}},
       {"ThreeOn40G", known, args({"-n", "vmnic4", "-a", "10", "-c", "3"}),
        "<string>\nAddress \t Value\n0x10\t\t0x7\n0x14\t0xdeadbeef\n0x18\t0x0</string>\n",
        {registerRequest(k4, REG_READ, 0x10), registerRequest(k4, REG_READ, 0x14),
         registerRequest(k4, REG_READ, 0x18)}},
       {"OneOn40G", plain, args({"-n", "vmnic5", "-a", "0x1c"}), readBlock(p5, {0x1c}),
        readChain(p5, {0x1c})},
       // Hexadecimal address with or without 0x.
       {"AddressHex", known, args({"-n", "vmnic0", "-a", "10"}),
        "<string>\nAddress \t Value\n0x10\t\t07</string>\n", {registerRequest(k0, REG_READ, 0x10)}},
       {"AddressHexPrefixed", known, args({"-n", "vmnic0", "-a", "0x10"}),
        "<string>\nAddress \t Value\n0x10\t\t07</string>\n", {registerRequest(k0, REG_READ, 0x10)}},
       // Window test on the 1G length 0x40: 0 <= A <= L and 4 x max(1, count) <= L - A.
       {"LastRegister", plain, args({"-n", "vmnic0", "-a", "3c"}), readBlock(p0, {0x3c}),
        readChain(p0, {0x3c})},
       {"AddressAtLength", plain, args({"-n", "vmnic0", "-a", "40"}), RANGE_BLOCK, {}, "", EXIT_REFUSED},
       {"AddressAtLengthCountZero", plain, args({"-n", "vmnic0", "-a", "40", "-c", "0"}),
        RANGE_BLOCK, {}, "", EXIT_REFUSED},
       {"AddressAtLengthCountOne", plain, args({"-n", "vmnic0", "-a", "40", "-c", "1"}),
        RANGE_BLOCK, {}, "", EXIT_REFUSED},
       {"AddressPastLength", plain, args({"-n", "vmnic0", "-a", "41"}), RANGE_BLOCK, {}, "", EXIT_REFUSED},
       {"RegisterAcrossTheEnd", plain, args({"-n", "vmnic0", "-a", "3f", "-c", "1"}), RANGE_BLOCK,
        {}, "", EXIT_REFUSED},
       {"TwoAcrossTheEnd", plain, args({"-n", "vmnic0", "-a", "3c", "-c", "2"}), RANGE_BLOCK, {},
        "", EXIT_REFUSED},
       {"NegativeAddress", plain, args({"-n", "vmnic0", "-a", "-4"}), RANGE_BLOCK, {}, "", EXIT_REFUSED},
       {"AddressWiderThan32Bits", plain, args({"-n", "vmnic0", "-a", "100000000"}),
        block(ADDRESS_NOT_VALID), {}, "", EXIT_REFUSED},
       // The count is of 4-byte registers: 16 of them fill 0x40.
       {"WholeLengthFromZero", plain, args({"-n", "vmnic0", "-a", "0", "-c", "16"}),
        readBlock(p0, stride(0, 16, 4)), readChain(p0, stride(0, 16, 4))},
       {"WholeLengthPlusOne", plain, args({"-n", "vmnic0", "-a", "0", "-c", "17"}), RANGE_BLOCK,
        {}, "", EXIT_REFUSED},
       {"CountOfTheLength", plain, args({"-n", "vmnic0", "-a", "0", "-c", "64"}), RANGE_BLOCK, {},
        "", EXIT_REFUSED},
       {"WholeLengthOn10G", plain, args({"-n", "vmnic3", "-a", "0", "-c", "32"}),
        readBlock(p3, stride(0, 32, 4)), readChain(p3, stride(0, 32, 4))},
       // Counts beyond 32 bits are not valid, not clamped; a count of 0 or
       // less reads one register.
       {"CountBeyond32BitsHigh", plain, args({"-n", "vmnic0", "-a", "0", "-c", "99999999999"}),
        block(COUNT_NOT_VALID), {}, "", EXIT_REFUSED},
       {"CountJustPastInt32", plain, args({"-n", "vmnic0", "-a", "0", "-c", "2147483648"}),
        block(COUNT_NOT_VALID), {}, "", EXIT_REFUSED},
       {"CountBeyond32BitsLow", plain, args({"-n", "vmnic0", "-a", "8", "-c", "-99999999999"}),
        block(COUNT_NOT_VALID), {}, "", EXIT_REFUSED},
       {"NegativeCountAtZero", plain, args({"-n", "vmnic0", "-a", "0", "-c", "-1"}),
        readBlock(p0, {0}), readChain(p0, {0})},
       // A negative count brings no address past the length back inside.
       {"PastLengthCountBackInside", plain, args({"-n", "vmnic0", "-a", "44", "-c", "-4"}),
        RANGE_BLOCK, {}, "", EXIT_REFUSED},
       {"PastLengthCountBackToLength", plain, args({"-n", "vmnic0", "-a", "41", "-c", "-1"}),
        RANGE_BLOCK, {}, "", EXIT_REFUSED},
       // Length 0: no window, nothing sent, and the reason said.
       {"LengthZeroAddressZero", urvoLen0, args({"-n", "vmnic0", "-a", "0"}), NO_LENGTH_BLOCK, {},
        "", EXIT_FAILED},
       {"LengthZeroCountZero", urvoLen0, args({"-n", "vmnic0", "-a", "0", "-c", "0"}),
        NO_LENGTH_BLOCK, {}, "", EXIT_FAILED},
       {"LengthZeroCountOne", urvoLen0, args({"-n", "vmnic0", "-a", "0", "-c", "1"}),
        NO_LENGTH_BLOCK, {}, "", EXIT_FAILED},
       {"LengthZeroAddressFour", urvoLen0, args({"-n", "vmnic0", "-a", "4"}), NO_LENGTH_BLOCK, {},
        "", EXIT_FAILED},
       {"LengthQueryFailedAddressZero", pemraxQueryFails, args({"-n", "vmnic2", "-a", "0"}),
        NO_LENGTH_BLOCK, {}, lengthNotAvailable("pemrax"), EXIT_FAILED},
       {"LengthQueryFailedAddressFour", pemraxQueryFails, args({"-n", "vmnic2", "-a", "4"}),
        NO_LENGTH_BLOCK, {}, lengthNotAvailable("pemrax"), EXIT_FAILED},
       // Failed calls: "--" in the register's place, every address kept,
       // and the error line after the last.
       {"FirstCallFails", readFailsAt8, args({"-n", "vmnic0", "-a", "8", "-c", "2"}),
        "<string>\nAddress \t Value\n0x8\t\t--\n0xc\t0xabc\n" + GET_FAILED + "</string>\n",
        {registerRequest(f0, REG_READ, 8, 0, 1), registerRequest(f0, REG_READ, 0xc)}, "",
        EXIT_FAILED},
       {"MiddleCallFails", readFailsAtC, args({"-n", "vmnic0", "-a", "8", "-c", "3"}),
        "<string>\nAddress \t Value\n0x8\t\t03\n0xc\t--\n0x10\t0x7\n" + GET_FAILED +
            "</string>\n",
        {registerRequest(f0, REG_READ, 8), registerRequest(f0, REG_READ, 0xc, 0, 1),
         registerRequest(f0, REG_READ, 0x10)}, "", EXIT_FAILED},
       {"AddressGivenTwiceLastWins", known, args({"-n", "vmnic0", "-a", "4", "-a", "8"}),
        "<string>\nAddress \t Value\n0x8\t\t03</string>\n", {registerRequest(k0, REG_READ, 8)}},
       // Port lookup and missing options.
       {"NoSuchPort", plain, args({"-n", "vmnic9", "-a", "0"}), block(NO_PORT),
        {}, "", EXIT_REFUSED},
       {"PortOfClosedFamily", pemraxClosed, args({"-n", "vmnic2", "-a", "0"}),
        block(NO_PORT), {}, INIT_10G, EXIT_REFUSED},
       {"NoAddress", plain, args({"-n", "vmnic0", "-c", "2"}),
        block(NO_ADDRESS), {}, "", EXIT_REFUSED},
       {"NoAddressNoSuchPort", plain, args({"-n", "vmnic9"}), block(NO_PORT),
        {}, "", EXIT_REFUSED},
   });
}

INSTANTIATE_TEST_SUITE_P(Read, RegisterCommand, ::testing::ValuesIn(readCases()), caseName);

// ---------------------------------------------------------------- write

const json writeFails = hostWith([](json &h) { addFault(h, {{"callback", 16}, {"rc", 1}}); });
const json writeRefused = hostWith([](json &h) { addFault(h, {{"callback", 16}, {"status", 5}}); });

std::vector<Case> writeCases() {
   auto args = [](std::vector<std::string> more) {
      std::vector<std::string> a = {REGISTER_WRITE};
      a.insert(a.end(), more.begin(), more.end());
      return a;
   };
   const Port w0 = portOf(plain, "vmnic0"), w2 = portOf(plain, "vmnic2"),
              w4 = portOf(plain, "vmnic4");
   const std::string WRITTEN_BLOCK = block(WRITTEN);
   const std::string SET_BLOCK = block("\n" + SET_FAILED);
   return enveloped({
       {"Written10G", plain, args({"-n", "vmnic2", "-a", "20", "-v", "1234"}), WRITTEN_BLOCK,
        {registerRequest(w2, REG_WRITE, 0x20, 0x1234)}},
       {"Written1G", plain, args({"-n", "vmnic0", "-a", "8", "-v", "5"}), WRITTEN_BLOCK,
        {registerRequest(w0, REG_WRITE, 8, 5)}},
       {"Written40G", plain, args({"-n", "vmnic4", "-a", "0x30", "-v", "0xabcdef"}), WRITTEN_BLOCK,
        {registerRequest(w4, REG_WRITE, 0x30, 0xabcdef)}},
       {"AllBitsSet", plain, args({"-n", "vmnic2", "-a", "4", "-v", "ffffffff"}), WRITTEN_BLOCK,
        {registerRequest(w2, REG_WRITE, 4, 4294967295u)}},
       {"ValueHexPrefixed", plain, args({"-n", "vmnic2", "-a", "4", "-v", "0x1f"}), WRITTEN_BLOCK,
        {registerRequest(w2, REG_WRITE, 4, 0x1f)}},
       {"ValueHexPlain", plain, args({"-n", "vmnic2", "-a", "4", "-v", "1f"}), WRITTEN_BLOCK,
        {registerRequest(w2, REG_WRITE, 4, 0x1f)}},
       // A number wider than 32 bits would be cut: it is refused instead.
       {"WideNumbersRefused", plain, args({"-n", "vmnic2", "-a", "100000010", "-v", "123456789"}),
        block("\n" + ADDRESS_NOT_VALID), {}, "", EXIT_REFUSED},
       // The window holds for the write too: 0x1000 is far past the 1G length 0x40.
       {"AddressPastLength", plain, args({"-n", "vmnic0", "-a", "1000", "-v", "1"}),
        block("\n" + OUT_OF_RANGE), {}, "", EXIT_REFUSED},
       {"CallFails", writeFails, args({"-n", "vmnic2", "-a", "4", "-v", "1"}), SET_BLOCK,
        {registerRequest(w2, REG_WRITE, 4, 1, 1)}, "", EXIT_FAILED},
       {"DriverRefuses", writeRefused, args({"-n", "vmnic2", "-a", "4", "-v", "1"}), SET_BLOCK,
        {registerRequest(w2, REG_WRITE, 4, 1, 0)}, "", EXIT_FAILED},
       {"NoSuchPort", plain, args({"-n", "vmnic9", "-a", "4", "-v", "1"}),
        block("\n" + NO_PORT), {}, "", EXIT_REFUSED},
       {"PortOfClosedFamily", pemraxClosed, args({"-n", "vmnic3", "-a", "4", "-v", "1"}),
        block("\n" + NO_PORT), {}, INIT_10G, EXIT_REFUSED},
       {"NoAddress", plain, args({"-n", "vmnic2", "-v", "1"}),
        block("\n" + NO_ADDRESS), {}, "", EXIT_REFUSED},
       {"NoValue", plain, args({"-n", "vmnic2", "-a", "4"}), block("\n" + NO_VALUE),
        {}, "", EXIT_REFUSED},
       {"NoAddressNoValue", plain, args({"-n", "vmnic2"}), block("\n" + NO_ADDRESS),
        {}, "", EXIT_REFUSED},
       {"NoValueNoSuchPort", plain, args({"-n", "vmnic9", "-a", "4"}),
        block("\n" + NO_PORT), {}, "", EXIT_REFUSED},
   });
}

INSTANTIATE_TEST_SUITE_P(Write, RegisterCommand, ::testing::ValuesIn(writeCases()), caseName);

// The write sends the address and the value that were typed, or nothing:
// each must be one whole hexadecimal number from -80000000 to ffffffff, and
// the address must lie in the register window (0x80 bytes). Every text is
// tried as the value (at address 0x10) and as the address (with value 5) on
// the 10G port vmnic2.
std::vector<Case> writeNumberCases() {
   const Port w2 = portOf(plain, "vmnic2");
   const struct {
      std::string text;
      uint32_t sent;
      bool inWindow; // as an address
   } accepted[] = {{"1f", 0x1f, true},          {"0x1F", 0x1f, true},
                   {" 1f", 0x1f, true},         {"\t+0X1f", 0x1f, true},
                   {"ffffffff", 0xffffffff, false}, {"-1", 0xffffffff, false},
                   {"+7", 7, true},             {"-80000000", 0x80000000, false},
                   {"-0x80000000", 0x80000000, false}, {"0000000000001f", 0x1f, true},
                   {"0", 0, true}};
   const std::string refused[] = {"",    "zz",        "0x",        "1g",
                                  "1f ", "100000000", "-80000001", "99999999999999999999",
                                  "+",   "0x-1",      "- 1",       "{value}"};
   std::vector<Case> cases;
   auto write = [](const std::string &name, const std::string &a, const std::string &v,
                   const std::string &body, std::vector<json> requests) {
      return Case{name, plain, {REGISTER_WRITE, "-n", "vmnic2", "-a", a, "-v", v},
                  envelope(block(body)), requests, "", requests.empty() ? EXIT_REFUSED : EXIT_DONE};
   };
   int n = 0;
   for (const auto &[text, sent, inWindow] : accepted) {
      const std::string id = std::to_string(n++) + " [" + text + "]";
      cases.push_back(write("ValueAccepted" + id, "10", text, WRITTEN,
                            {registerRequest(w2, REG_WRITE, 0x10, sent)}));
      if (inWindow)
         cases.push_back(write("AddressAccepted" + id, text, "5", WRITTEN,
                               {registerRequest(w2, REG_WRITE, sent, 5)}));
      else
         cases.push_back(write("AddressOutsideTheWindow" + id, text, "5", "\n" + OUT_OF_RANGE, {}));
   }
   for (const std::string &text : refused) {
      const std::string id = std::to_string(n++) + " [" + text + "]";
      cases.push_back(write("ValueRefused" + id, "10", text, "\n" + VALUE_NOT_VALID, {}));
      cases.push_back(write("AddressRefused" + id, text, "5", "\n" + ADDRESS_NOT_VALID, {}));
   }
   // The order of the checks after the port lookup: missing -a, missing -v,
   // -a not valid, -v not valid, -a out of range; only the first failing one
   // is printed, and a run that sends nothing exits with 2.
   auto rows = [&](const std::string &name, std::vector<std::string> options,
                   const std::string &body, std::vector<json> requests = {}) {
      options.insert(options.begin(), REGISTER_WRITE);
      const int status = requests.empty() ? EXIT_REFUSED : EXIT_DONE;
      cases.push_back({name, plain, options, envelope(block(body)), std::move(requests), "", status});
   };
   rows("NoPortBeforeEverything", {"-n", "vmnic9", "-a", "zz", "-v", "zz"}, "\n" + NO_PORT);
   rows("NoAddressBeforeInvalidValue", {"-n", "vmnic2", "-v", "zz"}, "\n" + NO_ADDRESS);
   rows("NoValueBeforeInvalidAddress", {"-n", "vmnic2", "-a", "zz"}, "\n" + NO_VALUE);
   rows("InvalidAddressBeforeInvalidValue", {"-n", "vmnic2", "-a", "zz", "-v", "1g"},
        "\n" + ADDRESS_NOT_VALID);
   rows("InvalidValueBeforeRange", {"-n", "vmnic2", "-a", "80", "-v", "1g"}, "\n" + VALUE_NOT_VALID);
   // A repeated option is judged by its last value, the one that is used.
   rows("LastValueValid", {"-n", "vmnic2", "-a", "8", "-v", "zz", "-v", "1f"}, WRITTEN,
        {registerRequest(w2, REG_WRITE, 8, 0x1f)});
   rows("LastValueNotValid", {"-n", "vmnic2", "-a", "8", "-v", "1f", "-v", "zz"},
        "\n" + VALUE_NOT_VALID);
   rows("LastAddressValid", {"-n", "vmnic2", "-a", "zz", "-a", "8", "-v", "1"}, WRITTEN,
        {registerRequest(w2, REG_WRITE, 8, 1)});
   rows("LastAddressNotValid", {"-n", "vmnic2", "-a", "8", "-a", "1 ", "-v", "1"},
        "\n" + ADDRESS_NOT_VALID);
   return cases;
}

INSTANTIATE_TEST_SUITE_P(WriteNumbers, RegisterCommand, ::testing::ValuesIn(writeNumberCases()),
                         caseName);

// ---------------------------------------------------------------- dump

json withLength(const std::string &family, uint32_t length,
                const std::function<void(json &)> &more = [](json &) {}) {
   return hostWith([&](json &h) {
      h["families"][family]["regdumpLen"] = length;
      more(h);
   });
}

std::vector<Case> dumpCases() {
   struct Row {
      std::string name;
      json host;
      std::string vmnic;
      uint32_t length;
      std::set<uint32_t> failed = {};
      int status = EXIT_DONE;
      bool preliminaryFails = false;
   };
   const auto failAt = [](uint32_t offset) {
      return [offset](json &h) { addFault(h, {{"callback", 16}, {"address", offset}, {"rc", 1}}); };
   };
   const std::vector<Row> rows = {
       {"Length16", withLength("urvo", 16), "vmnic1", 16},
       {"Length17", withLength("pemrax", 17), "vmnic2", 17},
       {"Length4On40G", withLength("zormi", 4), "vmnic5", 4},
       {"TestHost1G", plain, "vmnic0", 64},
       {"TestHost40G", plain, "vmnic4", 256},
       {"HeadsPast100", withLength("zormi", 0x111), "vmnic4", 0x111},
       {"FailAt5", withLength("pemrax", 20, failAt(5)), "vmnic2", 20, {5}, EXIT_FAILED},
       {"FailAt16", withLength("pemrax", 20, failAt(16)), "vmnic2", 20, {16}, EXIT_FAILED},
       // Only the first read of address 0 fails: the preliminary one, ignored.
       {"PreliminaryFailsOn40G",
        withLength("zormi", 20,
                   [](json &h) {
                      addFault(h, {{"callback", 16}, {"address", 0}, {"nth", 1}, {"rc", 1}});
                   }),
        "vmnic4", 20, {}, EXIT_DONE, true},
       {"FailAt0On40G", withLength("zormi", 20, failAt(0)), "vmnic4", 20, {0}, EXIT_FAILED, true},
       {"OnlyLowByteShown",
        withLength("urvo", 16,
                   [](json &h) {
                      device(h, "urvo", 0)["registers"] = {{"3", 0x1234}, {"4", 0xff}, {"5", 0x7}};
                   }),
        "vmnic0", 16},
   };
   std::vector<Case> cases;
   for (const Row &row : rows) {
      const Port p = portOf(row.host, row.vmnic);
      Case c{row.name, row.host, {REGISTER_DUMP, "-n", row.vmnic},
             dumpBlock(p, row.length, row.failed),
             dumpChain(p, row.length, row.failed, row.preliminaryFails)};
      c.status = row.status;
      cases.push_back(c);
   }
   // Nothing to dump: nothing sent (on 40G not even the preliminary read),
   // the reason said, exit 1.
   const std::string dump = REGISTER_DUMP;
   cases.push_back({"Length0On1G", withLength("urvo", 0), {dump, "-n", "vmnic0"}, NO_LENGTH_BLOCK,
                    {}, "", EXIT_FAILED});
   cases.push_back({"Length0On10G", withLength("pemrax", 0), {dump, "-n", "vmnic3"},
                    NO_LENGTH_BLOCK, {}, "", EXIT_FAILED});
   cases.push_back({"Length0On40G", withLength("zormi", 0), {dump, "-n", "vmnic4"},
                    NO_LENGTH_BLOCK, {}, "", EXIT_FAILED});
   cases.push_back({"LengthQueryFailed1G", hostWith([](json &h) {
                       addFault(h, {{"family", "urvo"}, {"callback", 17}, {"handle", 0}, {"rc", 1}});
                    }),
                    {dump, "-n", "vmnic0"}, NO_LENGTH_BLOCK, {}, lengthNotAvailable("urvo"), EXIT_FAILED});
   cases.push_back({"NoSuchPort", plain, {REGISTER_DUMP, "-n", "vmnic6"},
                    block(NO_PORT), {}, "", EXIT_REFUSED});
   cases.push_back({"PortOfClosedFamily",
                    hostWith([](json &h) { h["families"]["zormi"]["open"] = false; }),
                    {REGISTER_DUMP, "-n", "vmnic4"}, block(NO_PORT),
                    {}, INIT_40G, EXIT_REFUSED});
   return enveloped(cases);
}

INSTANTIATE_TEST_SUITE_P(Dump, RegisterCommand, ::testing::ValuesIn(dumpCases()), caseName);

// About 42 KiB printed: the output buffer fills and is written out twice.
// Its 8,193 requests are built when it runs: every test process of this
// suite builds the tables above, and this row would cost each of them most
// of its start.
TEST(RegisterDump, Length2000PastTheOutputBuffer) {
   const json host = withLength("pemrax", 0x2000);
   const Port p = portOf(host, "vmnic3");
   runCase({"Length2000PastTheOutputBuffer", host, {REGISTER_DUMP, "-n", "vmnic3"},
            envelope(dumpBlock(p, 0x2000)), dumpChain(p, 0x2000, {})});
}

// The helpers above mirror the formats; pin a few dump texts literally so
// that a fault shared by helper and program cannot hide.
TEST(RegisterDumpText, LiteralLayouts) {
   const json h = withLength("zormi", 4, [](json &host) {
      device(host, "zormi", 0)["registers"] = {{"0", 0x1234}, {"1", 0xab}, {"2", 0x5}, {"3", 0}};
   });
   Invocation inv;
   inv.host = h;
   inv.args = {REGISTER_DUMP, "-n", "vmnic4"};
   Result r = runBoth(inv);
   EXPECT_EQ(r.out, envelope("<string>\n0:\t34   ab   05   00</string>\n"));
   std::vector<uint32_t> sent;
   for (const json &q : commandRequests(inv, r)) sent.push_back(q["address"].get<uint32_t>());
   EXPECT_EQ(sent, (std::vector<uint32_t>{0, 0, 1, 2, 3}));

   const json f = withLength("urvo", 18, [](json &host) {
      json regs = json::object();
      for (int i = 0; i < 18; i++) regs[std::to_string(i)] = i;
      device(host, "urvo", 0)["registers"] = regs;
      addFault(host, {{"callback", 16}, {"address", 5}, {"rc", 1}});
      addFault(host, {{"callback", 16}, {"address", 16}, {"rc", 1}});
   });
   r = runBoth(f, {REGISTER_DUMP, "-n", "vmnic0"});
   EXPECT_EQ(r.out, envelope("<string>\n0:\t00   01   02   03   04   --   06   07   08   09   0a"
                             "   0b   0c   0d   0e   0f\n10:\t--   11\n" +
                             GET_FAILED + "</string>\n"));
}

} // namespace
