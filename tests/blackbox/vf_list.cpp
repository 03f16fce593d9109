// The VF list, tarvex.sriovnic.vf.list: one typed record per VF of every
// named zormi port in port-table order, or of the port -n names, from the
// requests the VF get sends: the VF count query, then one read per VF. A
// VF whose read fails, a port whose count query fails, and a zormi port
// start-up left unnamed, get no record, a line on standard error, and
// exit 1; start-up failures of other families do not count.
#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "outcomes.h"
#include "plugin.h"
#include "xml.h"

using namespace tarvex_test;
using namespace tarvex_test::outcomes;

namespace {

// A zormi port and the state its driver starts its VFs in.
struct Port {
   std::string name;
   Device device;
   std::vector<VfState> vfs;
};

// Patterns that give every pair of privileges within a few VFs.
Port port(const std::string &name, const Device &d, int vfs, int salt) {
   Port p{name, d, {}};
   for (int k = 0; k < vfs; k++) p.vfs.push_back({(k + salt) % 3 == 1, (k + salt) % 4 != 2});
   return p;
}

const Port EIGHT = port("vmnic4", VMNIC4, 8, 0);
const Port SIXTY_FOUR = port("vmnic5", VMNIC5, 64, 1);

// The test host with vmnic4 and vmnic5 as `ports` give them.
json hostOf(const std::vector<Port> &ports) {
   json h = testHost();
   for (size_t i = 0; i < ports.size(); i++) {
      json &d = device(h, "zormi", i);
      json vfs = json::array();
      for (const VfState &s : ports[i].vfs) vfs.push_back({{"trusted", s.trusted}, {"spoofchk", s.spoof}});
      d["numVfs"] = ports[i].vfs.size();
      d["vfs"] = vfs;
   }
   return h;
}

json eightAndSixtyFour() { return hostOf({EIGHT, SIXTY_FOUR}); }

json edited(json host, const std::function<void(json &)> &edit) {
   edit(host);
   return host;
}

// The records, requests and standard error of a list, port by port. Each
// VF is read with 0 and then 1 in its answer bytes.
struct Listing {
   std::string records;
   std::vector<json> requests;
   std::string err;
   int status = EXIT_DONE;

   // `failing`: the VFs whose get fails, with the call's result in the
   // trace (0 for a driver's refusal); `countRc`: the count query fails.
   Listing &add(const Port &p, const std::map<int, int> &failing = {},
                std::optional<int> countRc = std::nullopt) {
      if (countRc) {
         requests.push_back(driverInfoRequest(p.device, *countRc));
         err += vfCountNotAvailable(p.name);
         status = EXIT_FAILED;
         return *this;
      }
      requests.push_back(driverInfoRequest(p.device));
      for (int vf = 0; vf < static_cast<int>(p.vfs.size()); vf++) {
         const auto fails = failing.find(vf);
         const bool failed = fails != failing.end();
         for (const json &get : vfReadRequests(p.device, vf, 1, failed ? 0 : -1, failed ? fails->second : 0))
            requests.push_back(get);
         if (failed) {
            err += vfNotAvailable(p.name, vf);
            status = EXIT_FAILED;
            continue;
         }
         const VfState &s = p.vfs[static_cast<size_t>(vf)];
         records += vfRecord(p.name, vf, s.trusted, s.spoof) + "\n";
      }
      return *this;
   }

   // A port start-up left without a name: no request, and `line` says so.
   Listing &unnamed(const std::string &line) {
      err += line;
      status = EXIT_FAILED;
      return *this;
   }

   Case as(const std::string &name, const json &host, const std::vector<std::string> &words,
           const std::string &startupErr = "") const {
      std::vector<std::string> args = {SRIOV_VF_LIST};
      args.insert(args.end(), words.begin(), words.end());
      return {name, host, args, envelope(NIC_LIST_OPEN + records + NIC_LIST_CLOSE), requests,
              startupErr + err, status};
   }
};

std::vector<Case> listRows() {
   const json host = eightAndSixtyFour();
   return {
       Listing().add(EIGHT).add(SIXTY_FOUR).as("TwoZormiPortsOf8And64Vfs", host, {}),
       // A get that fails (rc) and one the driver refuses (status).
       Listing()
           .add(EIGHT, {{2, 1}})
           .add(SIXTY_FOUR, {{0, 0}, {63, 0}})
           .as("FailingVfsGetNoRecord",
               hostWithFaults({{{"callback", 19}, {"cmd", 6}, {"handle", 0x3000}, {"vf", 2}, {"rc", 1}},
                               {{"callback", 19}, {"cmd", 6}, {"handle", 0x3001}, {"vf", 0}, {"status", -5}},
                               {{"callback", 19}, {"cmd", 6}, {"handle", 0x3001}, {"vf", 63}, {"status", -5}}},
                              host),
               {}),
       Listing()
           .add(EIGHT, {}, 1)
           .add(SIXTY_FOUR)
           .as("VfCountQueryFails",
               hostWithFaults({{{"callback", 17}, {"handle", 0x3000}, {"nth", 2}, {"rc", 1}}}, host), {}),
       Listing()
           .add(EIGHT)
           .add(SIXTY_FOUR, {}, 0)
           .as("VfCountQueryRefused",
               hostWithFaults({{{"callback", 17}, {"handle", 0x3001}, {"nth", 2}, {"status", -5}}}, host),
               {}),
       Listing().as("NoZormiPort", hostWith([](json &h) { h["families"]["zormi"].erase("devices"); }),
                    {}),
       Listing().add(port("vmnic4", VMNIC4, 0, 0)).add(SIXTY_FOUR).as(
           "PortWithoutVfs", hostOf({port("vmnic4", VMNIC4, 0, 0), SIXTY_FOUR}), {}),
       // Start-up failures of other families change nothing.
       Listing().add(EIGHT).add(SIXTY_FOUR).as(
           "OtherFamiliesFailedAtStartUp",
           hostWithFaults({{{"family", "pemrax"}, {"callback", 18}, {"rc", 1}}},
                          edited(host, [](json &h) { h["families"]["urvo"]["open"] = false; })),
           {}, INIT_1G + deviceListNotAvailable("pemrax")),
       Listing().add(EIGHT).add(SIXTY_FOUR).as(
           "AnotherFamilysLengthFailed",
           hostWithFaults({{{"family", "urvo"}, {"callback", 17}, {"handle", 0}, {"rc", 1}}}, host), {},
           lengthNotAvailable("urvo")),
       // The VF family's own device list failing leaves the list incomplete.
       [&] {
          Case c = Listing().as("OwnFamilysDeviceListFailed",
                                hostWithFaults({{{"family", "zormi"}, {"callback", 18}, {"rc", 1}}}, host),
                                {}, deviceListNotAvailable("zormi"));
          c.status = EXIT_FAILED;
          return c;
       }(),
       // esxcli's placeholder for the optional -n left out: every port.
       Listing().add(EIGHT).add(SIXTY_FOUR).as("PlaceholderVmnicListsAll", host, {"-n", "{vmnic}"}),
       // Unnamed ports get no request, and fail the list: left unnamed, or
       // their name request failed.
       Listing().add(EIGHT).unnamed(nameNotValid("zormi device 1")).as(
           "UnnamedPortSkipped", edited(host, [](json &h) { device(h, "zormi", 1).erase("vmnic"); }),
           {}),
       Listing().unnamed(nameNotAvailable("zormi device 0")).add(SIXTY_FOUR).as(
           "PortWhoseNameFailedSkipped",
           hostWithFaults({{{"callback", 17}, {"handle", 0x3000}, {"nth", 1}, {"rc", 1}}}, host), {}),
       // One port.
       Listing().add(SIXTY_FOUR).as("NamedPort", host, {"-n", "vmnic5"}),
       Listing().add(EIGHT).as("NamedPortByLongName", host, {"--vmnic=vmnic4"}),
       Listing().add(EIGHT).as("NamedPortByAbbreviation", host, {"--vm", "vmnic4"}),
       Listing().add(EIGHT, {{7, 3}}).as(
           "NamedPortWithAFailingVf",
           hostWithFaults({{{"callback", 19}, {"cmd", 6}, {"vf", 7}, {"rc", 3}}}, host), {"-n", "vmnic4"}),
       Listing().add(SIXTY_FOUR, {}, 2).as(
           "NamedPortWhoseCountFails",
           hostWithFaults({{{"callback", 17}, {"handle", 0x3001}, {"nth", 2}, {"rc", 2}}}, host),
           {"-n", "vmnic5"}),
       {"NoFamilyOpens", json{{"families", json::object()}}, {SRIOV_VF_LIST}, envelope(""), {},
        NONE_OPENED, EXIT_FAILED},
   };
}

// Refused with a string block, as the port list's refusals are.
std::vector<Case> refusalRows() {
   const json host = eightAndSixtyFour();
   return {
       refusedRow("PortOfAnotherFamily", {SRIOV_VF_LIST, "-n", "vmnic2"}, NO_VF_PRIVILEGES, host),
       refusedRow("OneGigPort", {SRIOV_VF_LIST, "--vmnic", "vmnic0"}, NO_VF_PRIVILEGES, host),
       refusedRow("NoSuchPort", {SRIOV_VF_LIST, "-n", "vmnic9"}, NO_PORT, host),
       refusedRow("EmptyVmnic", {SRIOV_VF_LIST, "-n", ""}, NO_PORT, host),
       refusedRow("StrayWord", {SRIOV_VF_LIST, "vmnic4"}, unexpected("vmnic4"), host),
       refusedRow("OptionOfTheVfGet", {SRIOV_VF_LIST, "-n", "vmnic4", "-v", "1"}, unknownOption("-v"),
                  host),
       refusedRow("NameOfTheVfGet", {SRIOV_VF_LIST, "--vfid=1"}, unknownOption("--vfid"), host),
       refusedRow("VmnicWithoutItsValue", {SRIOV_VF_LIST, "-n"}, needsValue("-n"), host),
       refusedRow("WordAfterEndOfOptions", {SRIOV_VF_LIST, "--", "-n", "vmnic4"}, unexpected("-n"),
                  host),
       refusedRow("OptionProblemBeforeStrayWord", {SRIOV_VF_LIST, "stray", "-q"}, unknownOption("-q"),
                  host),
   };
}

// ---------------------------------------------------------------------------
// The fields the plug-in file declares for the list


// The only element child of `n` named `name`, or null.
xmlNodePtr only(xmlNodePtr n, const std::string &name) {
   xmlNodePtr found = nullptr;
   for (xmlNodePtr c : elements(n)) {
      if (nameOf(c) != name) continue;
      if (found) return nullptr;
      found = c;
   }
   return found;
}

using Fields = std::vector<std::pair<std::string, std::string>>;

// Each field's name and the element of its type.
Fields fieldsOf(xmlNodePtr structure) {
   Fields fields;
   for (xmlNodePtr f : elements(structure)) {
      const std::vector<xmlNodePtr> type = elements(f);
      // Another element than a field stands as its name in angle brackets.
      std::string name = nameOf(f);
      if (name == "field")
         name = attr(f, "name");
      else
         name.insert(0, 1, '<').push_back('>');
      fields.emplace_back(name, type.size() == 1 ? nameOf(type[0]) : "");
   }
   return fields;
}

struct Declared {
   std::string typeName;
   Fields fields;
};

Declared declaredByThePlugin() {
   Declared d;
   xmlDoc *doc = xmlReadFile(PLUGIN_FILE.c_str(), nullptr, XML_PARSE_NONET);
   EXPECT_NE(doc, nullptr) << PLUGIN_FILE << " does not parse";
   if (!doc) return d;
   for (xmlNodePtr c : elements(only(xmlDocGetRootElement(doc), "commands"))) {
      if (attr(c, "path") != SRIOV_VF_LIST) continue;
      xmlNodePtr structure = only(only(only(c, PLUGIN_OUTPUT), "list"), "structure");
      EXPECT_NE(structure, nullptr) << SRIOV_VF_LIST << ": no list of structures declared";
      if (structure) d = {attr(structure, "typeName"), fieldsOf(structure)};
   }
   xmlFreeDoc(doc);
   return d;
}

// The output parses as XML; inside <output> there is one list of
// structures, each record of the declared type with the declared fields in
// order. Returns the number of records.
size_t expectDeclaredRecords(const std::string &out, const Declared &declared) {
   xmlDoc *doc = xmlReadMemory(out.data(), static_cast<int>(out.size()), nullptr, nullptr,
                               XML_PARSE_NONET);
   EXPECT_NE(doc, nullptr) << "not XML:\n" << out;
   if (!doc) return 0;
   size_t records = 0;
   const std::vector<xmlNodePtr> top = elements(xmlDocGetRootElement(doc));
   for (xmlNodePtr list : top) {
      EXPECT_EQ(nameOf(list), "list");
      EXPECT_EQ(attr(list, "type"), "structure");
      for (xmlNodePtr s : elements(list)) {
         records++;
         EXPECT_EQ(nameOf(s), "structure");
         EXPECT_EQ(attr(s, "typeName"), declared.typeName) << "record " << records;
         EXPECT_EQ(fieldsOf(s), declared.fields) << "record " << records;
      }
   }
   xmlFreeDoc(doc);
   return records;
}

TEST(VfListFields, AreThoseThePluginDeclares) {
   const Declared declared = declaredByThePlugin();
   EXPECT_EQ(declared.typeName, "VF");
   EXPECT_EQ(declared.fields, Fields(VF_FIELDS.begin(), VF_FIELDS.end()));
}

class VfList : public testing::TestWithParam<Case> {};

TEST_P(VfList, PrintsOneRecordPerVfItGot) {
   const Result r = runCase(GetParam());
   static const Declared declared = declaredByThePlugin();
   EXPECT_EQ(expectDeclaredRecords(r.out, declared), occurrences(GetParam().out, "<structure "));
}

class VfListRefusal : public testing::TestWithParam<Case> {};
TEST_P(VfListRefusal, SendsNothing) { runCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Rows, VfList, testing::ValuesIn(listRows()), caseName);
INSTANTIATE_TEST_SUITE_P(Rows, VfListRefusal, testing::ValuesIn(refusalRows()), caseName);

} // namespace
