// The port list, tarvex.nic.list: one typed record per port whose name
// start-up asked for (a port left unnamed too, with an empty name), built
// from one driver-information request per port after start-up.
//
// Expected outputs are built by `listOf`, which mirrors the record format;
// the values of each record are written out as the list must show them, so
// escaping and the replacement of bytes outside ASCII are stated here, not
// recomputed.
#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>
#include <utility>
#include <vector>

#include "fixture.h"
#include "xml.h"

using namespace tarvex_test;

namespace {

// One record as the list prints it; texts as printed (escaped).
struct Nic {
   std::string name, family, driver, version, fwVersion, busInfo;
   unsigned numVfs;
   bool vfPrivileges;
   uint32_t regLen, eepromLen;
};

// A port whose driver-information request failed: its name, family, VF
// privileges and register-dump length, nothing of the answer.
Nic unanswered(const std::string &name, const std::string &family, uint32_t regLen) {
   return {name, family, "", "", "", "", 0, familyNamed(family)->vfPrivileges, regLen, 0};
}

std::string listOf(const std::vector<Nic> &nics) {
   std::string out = NIC_LIST_OPEN;
   for (const Nic &n : nics) {
      const std::vector<std::string> values = {
          n.name, n.family, n.driver, n.version, n.fwVersion, n.busInfo,
          std::to_string(n.numVfs), n.vfPrivileges ? "true" : "false",
          std::to_string(n.regLen), std::to_string(n.eepromLen)};
      out += nicRecord(values) + "\n";
   }
   return out + NIC_LIST_CLOSE;
}

// The built-in default host: PCI locations 03:00.x, 04:00.x and 5e:00.x.
const std::vector<Nic> DEFAULT_NICS = {
    {"vmnic0", "urvo", "urvo", "1.0.0", "1.0", "0000:03:00.0", 0, false, 0x2e0, 4096},
    {"vmnic1", "urvo", "urvo", "1.0.0", "1.0", "0000:03:00.1", 0, false, 0x2e0, 2048},
    {"vmnic2", "pemrax", "pemrax", "1.0.0", "1.0", "0000:04:00.0", 0, false, 0x1000, 16384},
    {"vmnic3", "pemrax", "pemrax", "1.0.0", "1.0", "0000:04:00.1", 0, false, 0x1000, 16384},
    {"vmnic4", "zormi", "zormi", "1.0.0", "1.0", "0000:5e:00.0", 8, true, 0x800, 6000},
    {"vmnic5", "zormi", "zormi", "1.0.0", "1.0", "0000:5e:00.1", 8, true, 0x800, 6000},
};
const std::vector<json> DEFAULT_REQUESTS = {
    driverInfoRequest({"urvo", 0x1000}),   driverInfoRequest({"urvo", 0x1001}),
    driverInfoRequest({"pemrax", 0x2000}), driverInfoRequest({"pemrax", 0x2001}),
    driverInfoRequest({"zormi", 0x3000}),  driverInfoRequest({"zormi", 0x3001}),
};

// The shared test host (every PCI location 00:00.0).
Nic testNic(size_t port) {
   static const uint32_t regLens[] = {64, 128, 256};
   const size_t f = port / 2;
   return {"vmnic" + std::to_string(port), FAMILIES[f].name, FAMILIES[f].name, "1.0.0", "1.0",
           "0000:00:00.0", f == ZORMI ? 4u : 0u, FAMILIES[f].vfPrivileges, regLens[f],
           f == URVO ? 4096u : 8192u};
}

std::vector<Nic> testNics(const std::vector<size_t> &ports) {
   std::vector<Nic> nics;
   for (size_t p : ports) nics.push_back(testNic(p));
   return nics;
}

json testRequest(size_t port, int rc = 0) {
   return driverInfoRequest({FAMILIES[port / 2].name, 0x1000 * (port / 2 + 1) + port % 2}, rc);
}

std::vector<json> testRequests(const std::vector<size_t> &ports) {
   std::vector<json> lines;
   for (size_t p : ports) lines.push_back(testRequest(p));
   return lines;
}

const std::vector<size_t> ALL = {0, 1, 2, 3, 4, 5};

// vmnic0's texts: every character the list escapes, bytes just inside and
// outside 0x20 to 0x7e, and two-byte UTF-8 characters.
json escapingHost() {
   return hostWith([](json &h) {
      json &d = device(h, "urvo", 0);
      d["driver"] = "a&b<c>d\"e'f";
      d["version"] = "\x1f \x7f~\t";
      d["fwVersion"] = "fw\u00e9\u00ff";
      d["busInfo"] = "]]>&amp;";
      d["vmnic"] = "nic<&>";
   });
}

// 32-byte texts fill their fields without a NUL: each ends at its field.
json fullTextHost() {
   return hostWith([](json &h) {
      json &d = device(h, "zormi", 1);
      d["driver"] = std::string(32, 'D');
      d["version"] = std::string(32, 'V');
      d["fwVersion"] = std::string(32, 'F');
      std::string utf8;
      for (int i = 0; i < 16; i++) utf8 += "\u00e9"; // 32 bytes outside ASCII
      d["busInfo"] = utf8;
   });
}

// 255 zormi ports, handles 0x3000 + i, names vmnic<i>.
json manyPortsHost() {
   json devices = json::array();
   for (int i = 0; i < 255; i++)
      devices.push_back({{"handle", 0x3000 + i}, {"vmnic", "vmnic" + std::to_string(i)},
                         {"numVfs", i % 3}, {"eepromLen", i * 16}});
   return {{"families", {{"zormi", {{"regdumpLen", 256}, {"devices", devices}}}}}};
}

Case manyPorts() {
   std::vector<Nic> nics;
   std::vector<json> requests;
   for (unsigned i = 0; i < 255; i++) {
      nics.push_back({"vmnic" + std::to_string(i), "zormi", "zormi", "1.0.0", "1.0",
                      "0000:00:00.0", i % 3, true, 256, i * 16});
      requests.push_back(driverInfoRequest({"zormi", 0x3000 + i}));
   }
   // Only the 40G family is loaded: the other two fail to open.
   return {"TwoHundredFiftyFivePortsOfOneFamily", manyPortsHost(), {NIC_LIST},
           envelope(listOf(nics)), requests, INIT_1G + INIT_10G};
}

// 255 ports of each family, 765 in all: port k (family k / 255) has the
// handle 0x1000 * (k / 255 + 1) + k % 255, the name vmnic<k>, and a VF
// count and EEPROM length of its own, so that each record shows the answer
// of its own device.
Case mostPortsOfEveryFamily() {
   json host = {{"families", json::object()}};
   std::vector<Nic> nics;
   std::vector<json> requests;
   for (unsigned f = 0; f < FAMILY_COUNT; f++) {
      const Family &family = FAMILIES[f];
      json devices = json::array();
      for (unsigned i = 0; i < 255; i++) {
         const unsigned k = 255 * f + i;
         const std::string name = "vmnic" + std::to_string(k);
         devices.push_back({{"handle", 0x1000 * (f + 1) + i}, {"vmnic", name},
                            {"numVfs", k % 3}, {"eepromLen", k * 16}});
         nics.push_back({name, family.name, family.name, "1.0.0", "1.0", "0000:00:00.0", k % 3,
                         family.vfPrivileges, 64, k * 16});
         requests.push_back(driverInfoRequest({family.name, 0x1000 * (f + 1) + i}));
      }
      host["families"][family.name] = {{"regdumpLen", 64}, {"devices", devices}};
   }
   return {"TwoHundredFiftyFivePortsOfEachFamily", host, {NIC_LIST}, envelope(listOf(nics)),
           requests};
}

const std::string NOT_AVAILABLE_1 = notAvailable("vmnic1");
const std::string NOT_AVAILABLE_5 = notAvailable("vmnic5");

std::vector<Case> listCases() {
   return {
       {"DefaultHost", nullptr, {NIC_LIST}, envelope(listOf(DEFAULT_NICS)), DEFAULT_REQUESTS},
       {"TextsEscapedAndBytesOutsideAsciiReplaced", escapingHost(), {NIC_LIST},
        envelope(listOf([] {
           std::vector<Nic> nics = testNics(ALL);
           nics[0].name = "nic&lt;&amp;&gt;";
           nics[0].driver = "a&amp;b&lt;c&gt;d&quot;e&apos;f";
           nics[0].version = "? ?~?";
           nics[0].fwVersion = "fw????";
           nics[0].busInfo = "]]&gt;&amp;amp;";
           return nics;
        }())),
        testRequests(ALL)},
       {"ThirtyTwoByteTextsWithoutNul", fullTextHost(), {NIC_LIST}, envelope(listOf([] {
           std::vector<Nic> nics = testNics(ALL);
           nics[5].driver = std::string(32, 'D');
           nics[5].version = std::string(32, 'V');
           nics[5].fwVersion = std::string(32, 'F');
           nics[5].busInfo = std::string(32, '?');
           return nics;
        }())),
        testRequests(ALL)},
       {"FamilyThatDoesNotOpen", hostWith([](json &h) { h["families"]["pemrax"]["open"] = false; }),
        {NIC_LIST}, envelope(listOf(testNics({0, 1, 4, 5}))), testRequests({0, 1, 4, 5}),
        INIT_10G},
       // The length query is the only driver-information request with
       // handle 0. The list is then incomplete: said on standard error,
       // lengths 0, exit 1.
       {"FamilyLengthQueryFails", hostWith([](json &h) {
           addFault(h, {{"family", "zormi"}, {"callback", 17}, {"handle", 0}, {"rc", 1}});
        }),
        {NIC_LIST}, envelope(listOf([] {
           std::vector<Nic> nics = testNics(ALL);
           nics[4].regLen = nics[5].regLen = 0;
           return nics;
        }())),
        testRequests(ALL), lengthNotAvailable("zormi"), EXIT_FAILED},
       // Start-up asks each port once, so the list's request is the second.
       // Each failing port follows one whose answer the envelope still holds.
       {"PortRequestsFail",
        hostWith([](json &h) {
           addFault(h, {{"family", "urvo"}, {"callback", 17}, {"handle", 0x1001}, {"nth", 2},
                        {"rc", 1}});
           addFault(h, {{"family", "zormi"}, {"callback", 17}, {"handle", 0x3001}, {"nth", 2},
                        {"rc", 5}});
        }),
        {NIC_LIST}, envelope(listOf([] {
           std::vector<Nic> nics = testNics(ALL);
           nics[1] = unanswered("vmnic1", "urvo", 64);
           nics[5] = unanswered("vmnic5", "zormi", 256);
           return nics;
        }())),
        [] {
           std::vector<json> r = testRequests(ALL);
           r[1] = testRequest(1, 1);
           r[5] = testRequest(5, 5);
           return r;
        }(),
        NOT_AVAILABLE_1 + NOT_AVAILABLE_5, EXIT_FAILED},
       // A device list that names a handle the family has no device of:
       // its port is in the table, unnamed, and its driver information
       // fails, at start-up and in the list.
       {"DeviceListNamesAHandleOfNoDevice",
        hostWithFaults({{{"family", "pemrax"}, {"callback", 18},
                         {"answer", {{"devices", json::array({{{"handle", "0x2000"}}, {{"handle", "0x2abc"}}})}}}}}),
        {NIC_LIST}, envelope(listOf([] {
           std::vector<Nic> nics = testNics(ALL);
           nics[3] = unanswered("", "pemrax", 128);
           return nics;
        }())),
        [] {
           std::vector<json> r = testRequests(ALL);
           r[3] = driverInfoRequest({"pemrax", 0x2abc}, 1);
           return r;
        }(),
        notAvailable("pemrax device 1"), EXIT_FAILED},
       // A port the driver names with an empty name: its record with an
       // empty Name, said on standard error by its place in its family's
       // list, exit 1.
       {"UnnamedPortListedWithoutAName", hostWith([](json &h) { device(h, "pemrax", 0).erase("vmnic"); }),
        {NIC_LIST}, envelope(listOf([] {
           std::vector<Nic> nics = testNics(ALL);
           nics[2].name = "";
           return nics;
        }())),
        testRequests(ALL), nameNotValid("pemrax device 0"), EXIT_FAILED},
       {"HostWithoutPorts",
        hostWith([](json &h) {
           for (auto &f : h["families"]) f.erase("devices");
        }),
        {NIC_LIST}, envelope(listOf({})), {}},
       {"NoFamilyOpens", json{{"families", json::object()}}, {NIC_LIST}, envelope(""), {},
        NONE_OPENED, EXIT_FAILED},
       manyPorts(),
       mostPortsOfEveryFamily(),
       // Refused as every command is: the block, no request.
       refusedRow("OptionRefused", {NIC_LIST, "-n", "vmnic0"}, unknownOption("-n")),
       refusedRow("LongOptionRefused", {NIC_LIST, "--vmnic=vmnic0"}, unknownOption("--vmnic")),
       refusedRow("StrayWordRefused", {NIC_LIST, "vmnic0"}, unexpected("vmnic0")),
       refusedRow("WordAfterEndOfOptionsRefused", {NIC_LIST, "--", "-n"}, unexpected("-n")),
   };
}

// The output parses as XML, and each record of a list holds exactly the
// fields, in order and with their types. Returns the number of records.
size_t expectRecordsHoldTheFields(const std::string &out) {
   xmlDoc *doc = xmlReadMemory(out.data(), static_cast<int>(out.size()), nullptr, nullptr,
                               XML_PARSE_NONET);
   EXPECT_NE(doc, nullptr) << "not XML:\n" << out;
   if (!doc) return 0;
   size_t records = 0;
   for (xmlNode *list : elements(xmlDocGetRootElement(doc))) {
      if (nameOf(list) != "list") continue;
      EXPECT_EQ(attr(list, "type"), "structure");
      for (xmlNode *s : elements(list)) {
         records++;
         EXPECT_EQ(nameOf(s), "structure");
         EXPECT_EQ(attr(s, "typeName"), "Nic");
         std::vector<std::pair<std::string, std::string>> fields;
         for (xmlNode *f : elements(s)) {
            EXPECT_EQ(nameOf(f), "field");
            const std::vector<xmlNode *> value = elements(f);
            fields.emplace_back(attr(f, "name"), value.size() == 1 ? nameOf(value[0]) : "");
         }
         EXPECT_EQ(fields, NIC_FIELDS) << "record " << records;
      }
   }
   xmlFreeDoc(doc);
   return records;
}

class NicList : public testing::TestWithParam<Case> {};

TEST_P(NicList, PrintsOneRecordPerNamedPort) {
   const Result r = runCase(GetParam());
   EXPECT_EQ(expectRecordsHoldTheFields(r.out), occurrences(GetParam().out, "<structure "));
}

INSTANTIATE_TEST_SUITE_P(Cases, NicList, testing::ValuesIn(listCases()), caseName);

} // namespace
