// EEPROM read and EEPROM dump, run on both builds with the request trace.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fixture.h"

using namespace tarvex_test;

namespace {

// The first EEPROM bytes of vmnic0 in the hosts below; the rest is the fill.
const std::string VMNIC0_EEPROM = "00112233445566778899aabbccddeeff10e1";

// One device as the tests see it: its family, handle and the host's
// "eeprom" text.
// (A constructor, not aggregate initialisation, which GCC 12 at -O3 takes
// for a read of the base's members before they are set.)
struct EepromDevice : Device {
   EepromDevice(const char *familyName, uint64_t deviceHandle, std::string text)
       : Device{familyName, deviceHandle}, eeprom(std::move(text)) {}
   std::string eeprom;
};

const EepromDevice URVO0{"urvo", 0x1000, VMNIC0_EEPROM};
const EepromDevice PEMRAX2{"pemrax", 0x2000, ""};
const EepromDevice ZORMI4{"zormi", 0x3000, ""};

uint8_t eepromByte(const EepromDevice &d, uint64_t k) {
   if (2 * k < d.eeprom.size())
      return static_cast<uint8_t>(std::stoul(d.eeprom.substr(2 * k, 2), nullptr, 16));
   return eepromFill(d.handle, k);
}

// A byte as the tables print it: "%02x", or "--" for one whose request
// failed.
std::string cell(const EepromDevice &d, uint64_t k, bool answered) {
   return answered ? formatted("%02x", eepromByte(d, k)) : "--";
}

// The read command's table: header, then `length` bytes from `offset` in
// rows of 16 counted from the start of the read; each "--" when the read
// failed.
std::string readTable(const EepromDevice &d, uint32_t offset, int length, bool answered = true) {
   std::string s = EEPROM_HEADER;
   for (int l = 0; l < length; l++) {
      const std::string b = cell(d, uint64_t(offset) + l, answered);
      s += (l & 0xf) == 0 ? formatted("\n0x%x\t", static_cast<unsigned>(offset + l)) + b
                          : "  " + b;
   }
   return s;
}

// A read whose request failed: its rows of "--", then the error line.
std::string failedReadTable(uint32_t offset, int length) {
   return readTable(URVO0, offset, length, false) + "\n" + GET_FAILED;
}

// The dump command's rows for EEPROM bytes `from` to `from` + `count` - 1,
// labelled with their absolute offset; each byte "--" when its chunk's
// request failed.
std::string dumpRows(const EepromDevice &d, uint32_t from, uint32_t count, bool answered = true) {
   std::string s;
   for (uint32_t k = from; k < from + count; k++)
      s += (k & 0xf) == 0 ? formatted("\n0x%x:\t", static_cast<unsigned>(k)) + cell(d, k, answered)
                          : "   " + cell(d, k, answered);
   return s;
}

// The end of a dump in which a chunk failed: the error line on its own.
const std::string DUMP_FAILED = "\n" + GET_FAILED;

// Whole standard output of a run whose start-up printed nothing.
std::string readOut(const std::string &body) {
   return envelope("<string>\n" + body + "</string>\n");
}
std::string dumpOut(const std::string &body) {
   return envelope("<string>" + body + "</string>\n");
}

// The test host with vmnic0's first EEPROM bytes given.
json eepromHost() {
   json h = testHost();
   h["families"]["urvo"]["devices"][0]["eeprom"] = VMNIC0_EEPROM;
   return h;
}

// vmnic4 (zormi, handle 0x3000) with another EEPROM length.
json zormiLength(uint64_t len) {
   json h = eepromHost();
   h["families"]["zormi"]["devices"][0]["eepromLen"] = len;
   return h;
}

// A dump of vmnic4 with an EEPROM of `len` bytes, all printed: the length
// query, then `reads`.
Case zormiDump(const char *name, uint64_t len, std::vector<json> reads) {
   reads.insert(reads.begin(), driverInfoRequest(ZORMI4, 0));
   return {name, zormiLength(len), {EEPROM_DUMP, "-n", "vmnic4"},
           dumpOut(dumpRows(ZORMI4, 0, static_cast<uint32_t>(len))), reads};
}

// Rows of runs whose request failed: each exits with 1.
std::vector<Case> failed(std::vector<Case> rows) {
   for (Case &c : rows) c.status = EXIT_FAILED;
   return rows;
}

} // namespace

TEST(EepromRead, PrintsTheBytesTheDriverAnswers) {
   const json host = eepromHost();
   const json anyAnswer = hostWithFaults({{{"callback", 19}, {"answer", json::object()}}}, eepromHost());
   runCases({
      {"without -l only the header", host, {EEPROM_READ, "-n", "vmnic0", "-o", "0"},
       envelope("<string>\n\nOffset \t Value</string>\n"), {eepromRequest(URVO0, 0, 0, 0)}},
      {"-l 0 only the header", host, {EEPROM_READ, "-n", "vmnic0", "-o", "0", "-l", "0"},
       readOut(EEPROM_HEADER), {eepromRequest(URVO0, 0, 0, 0)}},
      // A length is decimal: hexadecimal text is not valid, not length 0.
      {"-l 0x10 not valid", host, {EEPROM_READ, "-n", "vmnic0", "-o", "0", "-l", "0x10"},
       readOut(LENGTH_NOT_VALID), {}, "", EXIT_REFUSED},
      {"-l 16 one row", host, {EEPROM_READ, "-n", "vmnic0", "-o", "0", "-l", "16"},
       readOut(readTable(URVO0, 0, 16)), {eepromRequest(URVO0, 0, 16, 0)}},
      {"-l 16abc not valid", host, {EEPROM_READ, "-n", "vmnic0", "-o", "0", "-l", "16abc"},
       readOut(LENGTH_NOT_VALID), {}, "", EXIT_REFUSED},
      {"-l 17 second row of one byte", host, {EEPROM_READ, "-n", "vmnic0", "-l", "17", "-o", "0"},
       readOut(EEPROM_HEADER +
               "\n0x0\t00  11  22  33  44  55  66  77  88  99  aa  bb  cc  dd  ee  ff"
               "\n0x10\t10"),
       {eepromRequest(URVO0, 0, 17, 0)}},
      {"-o 5 -l 20 rows 0x5 and 0x15", host, {EEPROM_READ, "-n", "vmnic0", "-o", "5", "-l", "20"},
       readOut(EEPROM_HEADER +
               "\n0x5\t55  66  77  88  99  aa  bb  cc  dd  ee  ff  10  e1  2e  4d  6c"
               "\n0x15\t8b  aa  c9  e8"),
       {eepromRequest(URVO0, 5, 20, 0)}},
      {"-o 7 -l 40 rows from the start of the read", host,
       {EEPROM_READ, "-n", "vmnic0", "-o", "7", "-l", "40"}, readOut(readTable(URVO0, 7, 40)),
       {eepromRequest(URVO0, 7, 40, 0)}},
      {"-o 1f0 on a zormi port", host, {EEPROM_READ, "-n", "vmnic4", "-o", "1f0", "-l", "20"},
       readOut(readTable(ZORMI4, 0x1f0, 20)), {eepromRequest(ZORMI4, 496, 20, 0)}},
      {"-o 0x1f0", host, {EEPROM_READ, "-n", "vmnic4", "-o", "0x1f0", "-l", "20"},
       readOut(readTable(ZORMI4, 0x1f0, 20)), {eepromRequest(ZORMI4, 496, 20, 0)}},
      {"-o 0X1F0", host, {EEPROM_READ, "-n", "vmnic4", "-o", "0X1F0", "-l", "20"},
       readOut(readTable(ZORMI4, 0x1f0, 20)), {eepromRequest(ZORMI4, 496, 20, 0)}},
      {"pemrax port at the EEPROM end", host, {EEPROM_READ, "-n", "vmnic2", "-o", "1ff0", "-l", "16"},
       readOut(readTable(PEMRAX2, 0x1ff0, 16)), {eepromRequest(PEMRAX2, 0x1ff0, 16, 0)}},
      {"-l 4096 is allowed", host, {EEPROM_READ, "-n", "vmnic0", "-o", "0", "-l", "4096"},
       readOut(readTable(URVO0, 0, 4096)), {eepromRequest(URVO0, 0, 4096, 0)}},
      // An offset wider than 32 bits is not valid, not cut; one without hex
      // digits is not valid, not 0.
      {"offset wider than 32 bits not valid", host,
       {EEPROM_READ, "-n", "vmnic0", "-o", "100000005", "-l", "4"}, readOut(OFFSET_NOT_VALID), {},
       "", EXIT_REFUSED},
      {"offset without hex digits not valid", host, {EEPROM_READ, "-n", "vmnic0", "-o", "zz", "-l", "2"},
       readOut(OFFSET_NOT_VALID), {}, "", EXIT_REFUSED},
      {"repeated options keep the last", host,
       {EEPROM_READ, "-n", "vmnic9", "-o", "10", "-l", "3", "-n", "vmnic0", "-o", "20", "-l", "2"},
       readOut(readTable(URVO0, 0x20, 2)), {eepromRequest(URVO0, 0x20, 2, 0)}},
      // A negative length is out of range, even for a driver that would answer.
      {"negative length refused", anyAnswer, {EEPROM_READ, "-n", "vmnic0", "-o", "0", "-l", "-3"},
       readOut(LENGTH_OUT_OF_RANGE), {}, "", EXIT_REFUSED},
      {"length below the 32-bit range not valid", anyAnswer,
       {EEPROM_READ, "-n", "vmnic0", "-o", "0", "-l", "-99999999999"}, readOut(LENGTH_NOT_VALID), {},
       "", EXIT_REFUSED},
   });
}

TEST(EepromRead, FailedRequestKeepsItsRowsAndPrintsTheGetError) {
   // Start-up's name requests of vmnic0 and vmnic2 give no EEPROM length,
   // so the program checks no range and the driver judges it.
   const json lengthNotGiven = hostWithFaults(
       {{{"callback", 17}, {"handle", URVO0.handle}, {"nth", 1}, {"answer", {{"eepromLen", 0}}}},
        {{"callback", 17}, {"handle", PEMRAX2.handle}, {"nth", 1}, {"answer", {{"eepromLen", 0}}}}},
       eepromHost());
   runCases(failed({
      {"read past the EEPROM end", lengthNotGiven, {EEPROM_READ, "-n", "vmnic0", "-o", "fff", "-l", "2"},
       readOut(failedReadTable(0xfff, 2)), {eepromRequest(URVO0, 0xfff, 2, 1)}},
      {"negative offset", lengthNotGiven, {EEPROM_READ, "-n", "vmnic2", "-o", "-1", "-l", "1"},
       readOut(failedReadTable(0xffffffff, 1)), {eepromRequest(PEMRAX2, 4294967295u, 1, 1)}},
      {"fault rule on the offset",
       hostWithFaults({{{"callback", 19}, {"offset", 16}, {"rc", 5}}}, eepromHost()),
       {EEPROM_READ, "-n", "vmnic4", "-o", "10", "-l", "4"}, readOut(failedReadTable(0x10, 4)),
       {eepromRequest(ZORMI4, 16, 4, 5)}},
   }));
}

TEST(EepromRead, RefusedBeforeAnyRequest) {
   const json host = eepromHost();
   runCases({
      refusedRow("unknown port", {EEPROM_READ, "-n", "vmnic9", "-o", "0", "-l", "4"}, NO_PORT, host),
      refusedRow("no options", {EEPROM_READ}, NO_VMNIC, host),
      refusedRow("name is matched whole", {EEPROM_READ, "-n", "vmnic", "-o", "0"}, NO_PORT, host),
      refusedRow("no -o", {EEPROM_READ, "-n", "vmnic0", "-l", "4"}, NO_OFFSET, host),
      refusedRow("no -o, unknown port", {EEPROM_READ, "-n", "vmnic9", "-l", "4"}, NO_PORT, host),
      refusedRow("-l 4097", {EEPROM_READ, "-n", "vmnic0", "-o", "0", "-l", "4097"},
                 LENGTH_OUT_OF_RANGE, host),
      refusedRow("length above the 32-bit range not valid",
                 {EEPROM_READ, "-n", "vmnic0", "-o", "0", "-l", "99999999999"}, LENGTH_NOT_VALID, host),
      refusedRow("-l 4097 without -o", {EEPROM_READ, "-n", "vmnic0", "-l", "4097"}, NO_OFFSET, host),
      refusedRow("-l 4097, unknown port", {EEPROM_READ, "-n", "vmnic9", "-o", "0", "-l", "4097"},
                 NO_PORT, host),
      // Outside the EEPROM whose length start-up learnt.
      refusedRow("read past the EEPROM end", {EEPROM_READ, "-n", "vmnic0", "-o", "fff", "-l", "2"},
                 LENGTH_OUT_OF_RANGE, host),
      refusedRow("negative offset", {EEPROM_READ, "-n", "vmnic2", "-o", "-1", "-l", "1"},
                 OFFSET_OUT_OF_RANGE, host),
   });
}

TEST(EepromDump, PrintsTheWholeEeprom) {
   const json host = eepromHost();
   runCases({
      {"one chunk", host, {EEPROM_DUMP, "-n", "vmnic0"}, dumpOut(dumpRows(URVO0, 0, 4096)),
       {driverInfoRequest(URVO0, 0), eepromRequest(URVO0, 0, 4096, 0),
        eepromRequest(URVO0, 0, 4096, 0)}},
      {"two chunks", host, {EEPROM_DUMP, "-n", "vmnic2"}, dumpOut(dumpRows(PEMRAX2, 0, 8192)),
       {driverInfoRequest(PEMRAX2, 0), eepromRequest(PEMRAX2, 0, 4096, 0),
        eepromRequest(PEMRAX2, 0, 4096, 0),
        eepromRequest(PEMRAX2, 4096, 4096, 0)}},
      zormiDump("three chunks", 12288,
                {eepromRequest(ZORMI4, 0, 4096, 0), eepromRequest(ZORMI4, 0, 4096, 0),
                 eepromRequest(ZORMI4, 4096, 4096, 0), eepromRequest(ZORMI4, 8192, 4096, 0)}),
      zormiDump("6000 bytes: a chunk and the rest", 6000,
                {eepromRequest(ZORMI4, 0, 4096, 0), eepromRequest(ZORMI4, 0, 4096, 0),
                 eepromRequest(ZORMI4, 4096, 1904, 0)}),
      zormiDump("2048 bytes", 2048,
                {eepromRequest(ZORMI4, 0, 4096, 1), eepromRequest(ZORMI4, 0, 2048, 0)}),
      zormiDump("4095 bytes", 4095,
                {eepromRequest(ZORMI4, 0, 4096, 1), eepromRequest(ZORMI4, 0, 4095, 0)}),
      // A tail of one byte after no, one and two whole chunks.
      zormiDump("1 byte", 1, {eepromRequest(ZORMI4, 0, 4096, 1), eepromRequest(ZORMI4, 0, 1, 0)}),
      zormiDump("4097 bytes", 4097,
                {eepromRequest(ZORMI4, 0, 4096, 0), eepromRequest(ZORMI4, 0, 4096, 0),
                 eepromRequest(ZORMI4, 4096, 1, 0)}),
      zormiDump("8193 bytes", 8193,
                {eepromRequest(ZORMI4, 0, 4096, 0), eepromRequest(ZORMI4, 0, 4096, 0),
                 eepromRequest(ZORMI4, 4096, 4096, 0), eepromRequest(ZORMI4, 8192, 1, 0)}),
      {"empty EEPROM", zormiLength(0), {EEPROM_DUMP, "-n", "vmnic4"},
       envelope("<string></string>\n"),
       {driverInfoRequest(ZORMI4, 0), eepromRequest(ZORMI4, 0, 4096, 1)}},
      {"default host vmnic4", nullptr, {EEPROM_DUMP, "-n", "vmnic4"}, dumpOut(dumpRows(ZORMI4, 0, 6000)),
       {driverInfoRequest(ZORMI4, 0), eepromRequest(ZORMI4, 0, 4096, 0),
        eepromRequest(ZORMI4, 0, 4096, 0),
        eepromRequest(ZORMI4, 4096, 1904, 0)}},
   });
}

// The row layout itself, checked against literal text, so that a fault
// shared by the program and the row helper cannot hide.
TEST(EepromDump, RowLayout) {
   Result one = runBoth(eepromHost(), {EEPROM_DUMP, "-n", "vmnic0"});
   const std::string start =
      HEADER + "<string>\n0x0:\t00   11   22   33   44   55   66   77   88   99   aa   bb"
               "   cc   dd   ee   ff\n0x10:\t10   e1   ";
   EXPECT_EQ(one.out.substr(0, start.size()), start);
   const std::string end = dumpRows(URVO0, 0xff0, 16) + "</string>\n" + TRAILER;
   ASSERT_GE(one.out.size(), end.size());
   EXPECT_EQ(one.out.substr(one.out.size() - end.size()), end);
   size_t rows = 0;
   for (size_t at = one.out.find("\n0x"); at != std::string::npos;
        at = one.out.find("\n0x", at + 1))
      rows++;
   EXPECT_EQ(rows, 256u);

   Result two = runBoth(eepromHost(), {EEPROM_DUMP, "-n", "vmnic2"});
   EXPECT_NE(two.out.find("\n0xff0:\t"), std::string::npos);
   EXPECT_NE(two.out.find("\n0x1000:\t"), std::string::npos);
   EXPECT_NE(two.out.find("\n0x1ff0:\t"), std::string::npos);

   // 6000 = 0x1770 bytes: 375 rows, the last at 0x1760 with 16 bytes.
   Result tail = runBoth(zormiLength(6000), {EEPROM_DUMP, "-n", "vmnic4"});
   std::string last16;
   for (uint64_t k = 0x1760; k < 0x1770; k++)
      last16 += formatted(k == 0x1760 ? "%02x" : "   %02x", eepromFill(0x3000, k));
   const std::string tailEnd = "\n0x1760:\t" + last16 + "</string>\n" + TRAILER;
   ASSERT_GE(tail.out.size(), tailEnd.size());
   EXPECT_EQ(tail.out.substr(tail.out.size() - tailEnd.size()), tailEnd);
   EXPECT_EQ(tail.out.find("0x1770:"), std::string::npos);
}

TEST(EepromDump, FailedRequests) {
   // The start-up per-device query uses the same handle, so the dump's
   // length query is the second such call.
   auto queryFails = [](const char *family, uint64_t handle, int rc) {
      return hostWithFaults(
          {{{"family", family}, {"callback", 17}, {"handle", handle}, {"nth", 2}, {"rc", rc}}},
          eepromHost());
   };
   runCases(failed({
      {"pemrax length query fails", queryFails("pemrax", 0x2000, 3), {EEPROM_DUMP, "-n", "vmnic2"},
       dumpOut(GET_FAILED),
       {driverInfoRequest(PEMRAX2, 3), eepromRequest(PEMRAX2, 0, 4096, 0)}},
      {"zormi length query fails", queryFails("zormi", 0x3000, 3), {EEPROM_DUMP, "-n", "vmnic4"},
       dumpOut(GET_FAILED), {driverInfoRequest(ZORMI4, 3), eepromRequest(ZORMI4, 0, 4096, 0)}},
      {"urvo length query fails", queryFails("urvo", 0x1000, 7),
       {EEPROM_DUMP, "-n", "vmnic0"}, dumpOut(GET_FAILED),
       {driverInfoRequest(URVO0, 7), eepromRequest(URVO0, 0, 4096, 0)}},
      {"urvo negative result", queryFails("urvo", 0x1000, -2), {EEPROM_DUMP, "-n", "vmnic0"},
       dumpOut(GET_FAILED), {driverInfoRequest(URVO0, -2),
                             eepromRequest(URVO0, 0, 4096, 0)}},
      {"first chunk fails",
       hostWithFaults({{{"callback", 19}, {"offset", 0}, {"nth", 2}, {"rc", 5}}}, eepromHost()),
       {EEPROM_DUMP, "-n", "vmnic2"},
       dumpOut(dumpRows(PEMRAX2, 0, 4096, false) + dumpRows(PEMRAX2, 4096, 4096) + DUMP_FAILED),
       {driverInfoRequest(PEMRAX2, 0), eepromRequest(PEMRAX2, 0, 4096, 0),
        eepromRequest(PEMRAX2, 0, 4096, 5),
        eepromRequest(PEMRAX2, 4096, 4096, 0)}},
      {"middle chunk fails",
       hostWithFaults({{{"callback", 19}, {"offset", 4096}, {"rc", 5}}}, zormiLength(12288)),
       {EEPROM_DUMP, "-n", "vmnic4"},
       dumpOut(dumpRows(ZORMI4, 0, 4096) + dumpRows(ZORMI4, 4096, 4096, false) +
               dumpRows(ZORMI4, 8192, 4096) + DUMP_FAILED),
       {driverInfoRequest(ZORMI4, 0), eepromRequest(ZORMI4, 0, 4096, 0),
        eepromRequest(ZORMI4, 0, 4096, 0),
        eepromRequest(ZORMI4, 4096, 4096, 5), eepromRequest(ZORMI4, 8192, 4096, 0)}},
      {"last chunk fails",
       hostWithFaults({{{"callback", 19}, {"offset", 4096}, {"rc", 5}}}, eepromHost()),
       {EEPROM_DUMP, "-n", "vmnic2"},
       dumpOut(dumpRows(PEMRAX2, 0, 4096) + dumpRows(PEMRAX2, 4096, 4096, false) + DUMP_FAILED),
       {driverInfoRequest(PEMRAX2, 0), eepromRequest(PEMRAX2, 0, 4096, 0),
        eepromRequest(PEMRAX2, 0, 4096, 0),
        eepromRequest(PEMRAX2, 4096, 4096, 5)}},
      {"the rest after the chunks fails",
       hostWithFaults({{{"callback", 19}, {"offset", 4096}, {"rc", 5}}}, zormiLength(6000)),
       {EEPROM_DUMP, "-n", "vmnic4"},
       dumpOut(dumpRows(ZORMI4, 0, 4096) + dumpRows(ZORMI4, 4096, 1904, false) + DUMP_FAILED),
       {driverInfoRequest(ZORMI4, 0), eepromRequest(ZORMI4, 0, 4096, 0),
        eepromRequest(ZORMI4, 0, 4096, 0),
        eepromRequest(ZORMI4, 4096, 1904, 5)}},
   }));
   runCases({
      refusedRow("unknown port", {EEPROM_DUMP, "-n", "vmnic9"}, NO_PORT, eepromHost()),
      refusedRow("no -n", {EEPROM_DUMP}, NO_VMNIC, eepromHost()),
   });
}

// A failed start-up length query of the 1G family does not decide the exit
// status: the EEPROM commands that succeed after it exit with 0. It is
// reported on standard error, and nothing of it stands in the output.
TEST(EepromDump, ExitStatusAfterFailedStartUp) {
   const json host =
      hostWithFaults({{{"family", "urvo"}, {"callback", 17}, {"handle", 0}, {"rc", 9}}}, eepromHost());
   const std::string reported = lengthNotAvailable("urvo");
   runCases({
      {"urvo dump", host, {EEPROM_DUMP, "-n", "vmnic0"},
       dumpOut(dumpRows(URVO0, 0, 4096)),
       {driverInfoRequest(URVO0, 0), eepromRequest(URVO0, 0, 4096, 0),
        eepromRequest(URVO0, 0, 4096, 0)}, reported, 0},
      {"pemrax dump", host, {EEPROM_DUMP, "-n", "vmnic2"},
       dumpOut(dumpRows(PEMRAX2, 0, 8192)),
       {driverInfoRequest(PEMRAX2, 0), eepromRequest(PEMRAX2, 0, 4096, 0),
        eepromRequest(PEMRAX2, 0, 4096, 0),
        eepromRequest(PEMRAX2, 4096, 4096, 0)},
       reported, 0},
      {"read", host, {EEPROM_READ, "-n", "vmnic0", "-o", "0", "-l", "2"},
       readOut(readTable(URVO0, 0, 2)),
       {eepromRequest(URVO0, 0, 2, 0)}, reported, 0},
   });
}
