// Start-up, discovery, dispatch and shutdown, run on both builds.
//
// Cases are rows: a host (the shared test host with one change), the command
// line, and what the run must print and ask for. Start-up requests are
// predicted from the host with the shared request builders; whether a vmnic name reaches a port is shown by a one-register
// read on it, whose only request names the port's family and device handle.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "files.h"
#include "fixture.h"
#include "outcomes.h"

using namespace tarvex_test;

namespace {


// A host whose families hold `counts` devices: handles 0x1000 + i, 0x2000 + i,
// 0x3000 + i and names vmnic<i>, vmnic<20 + i>, vmnic<40 + i>.
json hostOfSizes(const std::vector<size_t> &counts) { return outcomes::hostOfSizes(counts, 20); }

// Every family opened, and every handle destroyed, in the program's order.
std::vector<json> initLines() {
   std::vector<json> lines;
   for (const Family &f : FAMILIES) lines.push_back(initLine(f.name));
   return lines;
}
std::vector<json> destroyLines() {
   std::vector<json> lines;
   for (const Family &f : FAMILIES) lines.push_back(destroyLine(f.name));
   return lines;
}

bool isOpen(const json &host, const char *family) {
   return host["families"].contains(family) && host["families"][family].value("open", true);
}

std::vector<uint64_t> handlesOf(const json &host, const char *family) {
   std::vector<uint64_t> handles;
   if (!host["families"].contains(family)) return handles;
   for (const json &d : host["families"][family].value("devices", json::array()))
      handles.push_back(hostNumber(d["handle"]));
   return handles;
}

// The open families in order, each with the device handles of its
// second-pass driver-information requests.
using OpenFamilies = std::vector<std::pair<std::string, std::vector<uint64_t>>>;

// The start-up requests: the first enumeration of each open family, then per
// family the second enumeration and its driver-information requests, then
// the family-wide length queries.
std::vector<json> predictedStartup(const OpenFamilies &open) {
   std::vector<json> lines;
   for (const auto &[f, handles] : open) lines.push_back(deviceListRequest(f));
   for (const auto &[f, handles] : open) {
      lines.push_back(deviceListRequest(f));
      for (uint64_t h : handles) lines.push_back(driverInfoRequest({f, h}));
   }
   for (const auto &[f, handles] : open) lines.push_back(driverInfoRequest({f, 0}));
   return lines;
}

// The same for a host without fault rules: one request per port.
std::vector<json> predictedStartup(const json &host) {
   OpenFamilies open;
   for (const Family &f : FAMILIES) {
      if (!isOpen(host, f.name)) continue;
      open.emplace_back(f.name, handlesOf(host, f.name));
   }
   return predictedStartup(open);
}

std::vector<json> concat(std::initializer_list<std::vector<json>> parts) {
   std::vector<json> all;
   for (const std::vector<json> &p : parts) all.insert(all.end(), p.begin(), p.end());
   return all;
}

// What a vmnic name must reach: the family and device handle of its port,
// or nothing (family empty) when the lookup must fail.
struct Lookup {
   std::string nic;
   std::string family;
   uint64_t handle = 0;
};

// Whether start-up lost ports on a host (a device list failed, a port of
// the first list was not in the second, or a port got no valid name): a
// name that finds no port may then be one of them, a failure.
enum class PortsLost { No, Yes };

// A read of register 0 through `nic` that must reach `want`'s port: what
// start-up printed before the string block is `startup` and its error text
// `err`. It exits with 0, or when it finds no port with 2, or with 1 where
// start-up lost ports.
Case lookupCase(const json &host, const Lookup &want, const std::string &startup = "",
                const std::string &err = "", PortsLost lost = PortsLost::No) {
   Case c{"-n \"" + want.nic + "\"", host, {REGISTER_READ, "-n", want.nic, "-a", "0"},
          envelope(startup + block(NO_PORT)), {}, err,
          lost == PortsLost::Yes ? EXIT_FAILED : EXIT_REFUSED};
   if (!want.family.empty()) {
      c.status = EXIT_DONE;
      const Device port{want.family, want.handle};
      c.out = envelope(startup + block(REGISTER_HEADER + registerReadLine(familyOf(port), 0, 0,
                                                                          registerFill(port.handle, 0))));
      c.requests = {registerRequest(port, REG_READ, 0)};
   }
   return c;
}

void expectLookups(const json &host, const std::vector<Lookup> &lookups,
                   const std::string &startup = "", const std::string &err = "",
                   PortsLost lost = PortsLost::No) {
   std::vector<Case> cases;
   for (const Lookup &l : lookups) cases.push_back(lookupCase(host, l, startup, err, lost));
   runCases(cases);
}

// Each command with `options` on `host`, refused with `line` (no port
// found, or none named), nothing asked. Without -n the VF list lists every
// port, so it is tried only where `options` name one.
std::vector<Case> noPortCases(const json &host, const std::vector<std::string> &options,
                              const std::string &line) {
   std::vector<Case> cases;
   for (const Command &c : COMMANDS) {
      if (c.letters.find('n') == std::string::npos) continue; // takes no port
      if (c.name == SRIOV_VF_LIST && options.empty()) continue; // its port is optional
      std::vector<std::string> args = {c.name};
      args.insert(args.end(), options.begin(), options.end());
      cases.push_back({c.name, host, args, envelope(block((c.lineEnd ? "\n" : "") + line)), {},
                       "", EXIT_REFUSED});
   }
   return cases;
}

} // namespace

// ---------------------------------------------------------------------------
// Opening the families
// ---------------------------------------------------------------------------

TEST(CoreStartup, TenGigFailingLeavesTheOtherFamiliesWorking) {
   json host = hostWith([](json &h) {
      h["families"]["pemrax"] = {{"open", false}};
      h["families"]["zormi"]["devices"].erase(1);
   });
   Result r = runBoth(host, {REGISTER_READ, "-n", "vmnic4", "-a", "0"});
   EXPECT_EQ(r.err, INIT_10G);
   EXPECT_EQ(r.status, 0);
   const std::vector<json> want = {
      initLine("urvo"), initLine("pemrax", 1, "closed"), initLine("zormi"),
      deviceListRequest("urvo"), deviceListRequest("zormi"),
      deviceListRequest("urvo"), driverInfoRequest({"urvo", 0x1000}),
                                                    driverInfoRequest({"urvo", 0x1001}),
      deviceListRequest("zormi"), driverInfoRequest({"zormi", 0x3000}),
      driverInfoRequest({"urvo", 0}), driverInfoRequest({"zormi", 0}),
      registerRequest({"zormi", 0x3000}, REG_READ, 0),
      destroyLine("urvo"), destroyLine(nullptr), destroyLine("zormi")};
   EXPECT_EQ(calls(r), want);
   EXPECT_NE(r.out.find(formatted("%x", registerFill(0x3000, 0)) + "</string>\n"), std::string::npos) << r.out;
   // Ports 0 and 1 are the urvo devices, port 2 the zormi one.
   expectLookups(host,
                 {{"vmnic0", "urvo", 0x1000},
                  {"vmnic1", "urvo", 0x1001},
                  {"vmnic2", "", 0},
                  {"vmnic5", "", 0}},
                 "", INIT_10G);
}

TEST(CoreStartup, OneGigFailingLeavesTheOtherFamiliesWorking) {
   struct Row {
      const char *name;
      std::function<void(json &)> edit;
      const char *error;
   };
   const Row rows[] = {
      {"absent", [](json &h) { h["families"].erase("urvo"); }, "not loaded"},
      {"closed", [](json &h) { h["families"]["urvo"] = {{"open", false}}; }, "closed"},
   };
   for (const Row &row : rows) {
      SCOPED_TRACE(row.name);
      json host = hostWith(row.edit);
      const Result r = runCase(lookupCase(host, {"vmnic2", "pemrax", 0x2000}, "", INIT_1G));
      ASSERT_FALSE(r.trace.empty());
      EXPECT_EQ(calls(r)[0], initLine("urvo", 1, row.error));
      runCase(lookupCase(host, {"vmnic5", "zormi", 0x3001}, "", INIT_1G));
   }
}

TEST(CoreStartup, AllThreeFailingPrintsOnlyTheEnvelopeAndAsksNothing) {
   struct Row {
      const char *name;
      json families;
      const char *errors[FAMILY_COUNT];
   };
   const Row rows[] = {
      {"all absent", json::object(), {"not loaded", "not loaded", "not loaded"}},
      {"all closed", noFamilyOpens()["families"], {"closed", "closed", "closed"}},
      {"mixed",
       {{"pemrax", {{"open", false}}}, {"zormi", {{"open", false}}}},
       {"not loaded", "closed", "closed"}},
   };
   for (const Row &row : rows) {
      SCOPED_TRACE(row.name);
      json host = {{"families", row.families}};
      Result r = runBoth(host, {REGISTER_READ, "-n", "vmnic0", "-a", "0"});
      EXPECT_EQ(r.out, HEADER + TRAILER);
      EXPECT_EQ(r.err, NONE_OPENED);
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(invokes(r).empty());
      std::vector<json> want;
      for (size_t f = 0; f < FAMILY_COUNT; f++) want.push_back(initLine(FAMILIES[f].name, 1, row.errors[f]));
      for (size_t f = 0; f < FAMILY_COUNT; f++) want.push_back(destroyLine(nullptr));
      EXPECT_EQ(calls(r), want);
   }
}

// ---------------------------------------------------------------------------
// Discovery and the register-dump lengths
// ---------------------------------------------------------------------------

TEST(CoreDiscovery, DefaultHostStartUpRequestsInOrder) {
   const std::vector<json> want = {
      initLine("urvo"), initLine("pemrax"), initLine("zormi"),
      deviceListRequest("urvo"), deviceListRequest("pemrax"), deviceListRequest("zormi"),
      deviceListRequest("urvo"), driverInfoRequest({"urvo", 0x1000}),
                                                    driverInfoRequest({"urvo", 0x1001}),
      deviceListRequest("pemrax"), driverInfoRequest({"pemrax", 0x2000}),
                                                      driverInfoRequest({"pemrax", 0x2001}),
      deviceListRequest("zormi"), driverInfoRequest({"zormi", 0x3000}),
                                                     driverInfoRequest({"zormi", 0x3001}),
      driverInfoRequest({"urvo", 0}), driverInfoRequest({"pemrax", 0}),
                         driverInfoRequest({"zormi", 0}),
      registerRequest({"zormi", 0x3001}, REG_READ, 0),
      destroyLine("urvo"), destroyLine("pemrax"), destroyLine("zormi")};
   Invocation builtIn;
   builtIn.args = {REGISTER_READ, "-n", "vmnic5", "-a", "0"};
   builtIn.tracedOnly = true;
   Invocation fromFile = builtIn;
   fromFile.host = defaultHost();
   for (const Invocation &inv : {builtIn, fromFile}) {
      SCOPED_TRACE(inv.host.is_null() ? "built-in host" : "default host file");
      Result r = runBoth(inv);
      EXPECT_EQ(calls(r), want);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 0);
   }
}

TEST(CoreDiscovery, FamilyWithoutDevicesStillGetsItsLengthQuery) {
   json host = hostWith([](json &h) { h["families"]["pemrax"]["devices"] = json::array(); });
   Result r = runBoth(host, {REGISTER_READ, "-n", "vmnic4", "-a", "0"});
   EXPECT_EQ(calls(r), concat({initLines(),
                              predictedStartup(host),
                              {registerRequest({"zormi", 0x3000}, REG_READ, 0)},
                              destroyLines()}));
   EXPECT_EQ(r.status, 0);
   expectLookups(host, {{"vmnic2", "", 0}, {"vmnic3", "", 0}, {"vmnic5", "zormi", 0x3001}});
}

TEST(CoreDiscovery, NoPortsAtAllEveryCommandFailsItsLookup) {
   runCases(noPortCases(hostOfSizes(std::vector<size_t>(FAMILY_COUNT, 0)), {"-n", "vmnic0"}, NO_PORT));
}

TEST(CoreDiscovery, FailedLengthQueryIsReportedOnStandardErrorOnce) {
   json host = hostWith([](json &h) {
      addFault(h, {{"callback", 17}, {"handle", 0}, {"family", "pemrax"}, {"rc", 1}});
   });
   const std::string reported = lengthNotAvailable("pemrax");
   // The other families are still reachable, and nothing stands before the
   // block.
   expectLookups(host, {{"vmnic0", "urvo", 0x1000}, {"vmnic4", "zormi", 0x3000}, {"vmnic9", "", 0}},
                 "", reported);

   Result r = runBoth(host, {REGISTER_READ, "-n", "vmnic0", "-a", "4"});
   EXPECT_EQ(occurrences(r.out, GET_FAILED), 0u) << r.out;
   EXPECT_EQ(occurrences(r.err, reported), 1u) << r.err;
   EXPECT_EQ(r.status, 0);
   // The pemrax ports are found, but have no register window: nothing is
   // sent there, and the reason is said.
   for (const char *address : {"0", "4"})
      runCase({std::string("pemrax address ") + address, host,
               {REGISTER_READ, "-n", "vmnic2", "-a", address},
               envelope(block(NO_REGISTER_LENGTH)), {}, reported, EXIT_FAILED});
}

TEST(CoreDiscovery, FailedOneGigLengthQueryDoesNotDecideTheExitStatus) {
   json host = hostWith([](json &h) {
      addFault(h, {{"callback", 17}, {"handle", 0}, {"family", "urvo"}, {"rc", 3}});
   });
   runCase(lookupCase(host, {"vmnic4", "zormi", 0x3000}, "", lengthNotAvailable("urvo")));
}

TEST(CoreDiscovery, TwelveDevicesOfAFamilyAllEnterThePortTable) {
   json host = hostOfSizes({12, 2, 2});
   Result r = runBoth(host, {REGISTER_READ, "-n", "vmnic9", "-a", "0"});
   EXPECT_EQ(invokes(r), concat({predictedStartup(host),
                                 {registerRequest({"urvo", 0x1009}, REG_READ, 0)}}));
   // The later families start right after the twelfth urvo port.
   expectLookups(host, {{"vmnic10", "urvo", 0x100a},
                        {"vmnic11", "urvo", 0x100b},
                        {"vmnic12", "", 0},
                        {"vmnic20", "pemrax", 0x2000},
                        {"vmnic41", "zormi", 0x3001}});
}

TEST(CoreDiscovery, ThreeFamiliesOfTwelveDevicesAllEnterThePortTable) {
   json host = hostOfSizes(std::vector<size_t>(FAMILY_COUNT, 12));
   Result r = runBoth(host, {REGISTER_READ, "-n", "vmnic49", "-a", "0"});
   const std::vector<json> sent = invokes(r);
   ASSERT_FALSE(sent.empty());
   size_t info = 0;
   for (const json &line : sent) info += line["callback"] == 17 && line["handle"] != 0;
   EXPECT_EQ(info, 12 * FAMILY_COUNT);
   EXPECT_EQ(sent.back(), registerRequest({"zormi", 0x3009}, REG_READ, 0));
   expectLookups(host, {{"vmnic0", "urvo", 0x1000},
                        {"vmnic29", "pemrax", 0x2009},
                        {"vmnic30", "pemrax", 0x200a},
                        {"vmnic50", "zormi", 0x300a},
                        {"vmnic51", "zormi", 0x300b},
                        {"vmnic52", "", 0}});
}

TEST(CoreDiscovery, NamesOfUpToThirtyOneCharactersAreNotCut) {
   json host = hostWith([](json &h) {
      device(h, "urvo", 0)["vmnic"] = "vmnic1234567"; // 12 characters
      device(h, "pemrax", 0)["vmnic"] = "vmnic1234";  // 9
      device(h, "zormi", 0)["vmnic"] = "vmnic12345";  // 10
   });
   // A cut name would make port 0 answer to vmnic1234 before port 2.
   expectLookups(host, {{"vmnic1234567", "urvo", 0x1000},
                        {"vmnic1234", "pemrax", 0x2000},
                        {"vmnic12345", "zormi", 0x3000},
                        {"vmnic123456789", "", 0},
                        {"vmnic1", "urvo", 0x1001},
                        {"vmnic5", "zormi", 0x3001}});
}

TEST(CoreDiscovery, SecondEnumerationTrustedOnlyAsFarAsItAgrees) {
   struct Row {
      const char *name;
      json rule;
      OpenFamilies requests;
      std::vector<Lookup> lookups;
      PortsLost lost = PortsLost::No; // the second list is shorter than the first
   };
   auto second = [](const char *family, const json &answer) {
      return json{{"family", family}, {"callback", 18}, {"nth", 2}, {"answer", answer}};
   };
   const std::vector<uint64_t> pemrax = {0x2000, 0x2001}, zormi = {0x3000, 0x3001};
   const Row rows[] = {
      {"second list shorter", second("urvo", {{"devCount", 1}}),
       {{"urvo", {0x1000}}, {"pemrax", pemrax}, {"zormi", zormi}},
       {{"vmnic0", "urvo", 0x1000}, {"vmnic1", "", 0}, {"vmnic2", "pemrax", 0x2000}},
       PortsLost::Yes},
      {"second list longer", second("urvo", {{"devCount", 5}}),
       {{"urvo", {0x1000, 0x1001}}, {"pemrax", pemrax}, {"zormi", zormi}},
       {{"vmnic1", "urvo", 0x1001}, {"vmnic2", "pemrax", 0x2000}, {"vmnic5", "zormi", 0x3001}}},
      {"last family's second list longer", second("zormi", {{"devCount", 5}}),
       {{"urvo", {0x1000, 0x1001}}, {"pemrax", pemrax}, {"zormi", zormi}},
       {{"vmnic4", "zormi", 0x3000}, {"vmnic5", "zormi", 0x3001}}},
      {"second list empty", second("pemrax", {{"devCount", 0}}),
       {{"urvo", {0x1000, 0x1001}}, {"pemrax", {}}, {"zormi", zormi}},
       {{"vmnic2", "", 0}, {"vmnic3", "", 0}, {"vmnic4", "zormi", 0x3000}}, PortsLost::Yes},
      {"second list with other handles",
       second("urvo", {{"devices", {{{"handle", "0x9999"}}, {{"handle", "0x999a"}}}}}),
       {{"urvo", {0x1000, 0x1001}}, {"pemrax", pemrax}, {"zormi", zormi}},
       {{"vmnic0", "urvo", 0x1000}, {"vmnic1", "urvo", 0x1001}}},
      {"second list of one other handle", second("urvo", {{"devices", {{{"handle", "0x9999"}}}}}),
       {{"urvo", {0x1000}}, {"pemrax", pemrax}, {"zormi", zormi}},
       {{"vmnic0", "urvo", 0x1000}, {"vmnic1", "", 0}, {"vmnic2", "pemrax", 0x2000}},
       PortsLost::Yes},
      {"first list shorter",
       {{"family", "urvo"}, {"callback", 18}, {"nth", 1}, {"answer", {{"devCount", 1}}}},
       {{"urvo", {0x1000}}, {"pemrax", pemrax}, {"zormi", zormi}},
       {{"vmnic0", "urvo", 0x1000}, {"vmnic1", "", 0}, {"vmnic2", "pemrax", 0x2000}}},
   };
   for (const Row &row : rows) {
      SCOPED_TRACE(row.name);
      json host = hostWith([&](json &h) { addFault(h, row.rule); });
      // A command name the program does not know: start-up's requests alone.
      Invocation startup;
      startup.host = host;
      startup.args = {"tarvex.start-up.only"};
      startup.tracedOnly = true;
      Result r = runBoth(startup);
      EXPECT_EQ(invokes(r), predictedStartup(row.requests));
      EXPECT_EQ(r.status, EXIT_REFUSED);
      expectLookups(host, row.lookups, "", "", row.lost);
   }
}

TEST(CoreDiscovery, PortWithFailedDriverInformationStaysUnnamed) {
   struct Row {
      const char *name;
      std::function<void(json &)> edit;
      std::vector<Lookup> lookups;
      PortsLost lost = PortsLost::Yes;
   };
   auto failInfo = [](uint64_t handle) {
      return [handle](json &h) {
         addFault(h, {{"callback", 17}, {"handle", handle}, {"rc", 1}});
      };
   };
   const Row rows[] = {
      {"first urvo port", failInfo(0x1000),
       {{"vmnic0", "", 0}, {"", "", 0}, {"vmnic1", "urvo", 0x1001}}},
      {"second pemrax port", failInfo(0x2001),
       {{"vmnic3", "", 0}, {"", "", 0}, {"vmnic2", "pemrax", 0x2000},
        {"vmnic4", "zormi", 0x3000}}},
      {"device without a name", [](json &h) { device(h, "urvo", 0).erase("vmnic"); },
       {{"", "", 0}, {"vmnic1", "urvo", 0x1001}}},
      {"every port named", [](json &) {}, {{"", "", 0}}, PortsLost::No},
   };
   for (const Row &row : rows) {
      SCOPED_TRACE(row.name);
      json host = hostWith(row.edit);
      // A port found exits 0; one not found exits 1 where start-up left a
      // port unnamed, since it may be that one.
      expectLookups(host, row.lookups, "", "", row.lost);
   }
}

// ---------------------------------------------------------------------------
// Dispatch and the port lookup
// ---------------------------------------------------------------------------

TEST(CoreDispatch, NameMatchingNoRowRunsNoHandler) {
   struct Row {
      const char *name;
      std::string argv1;
      std::vector<std::string> args;
   };
   const Row rows[] = {
      {"unknown command", "tarvex", {"tarvex.register.peek", "-n", "vmnic0"}},
      {"longer name", "tarvex", {"tarvex.register.readx", "-n", "vmnic0", "-a", "0"}},
      {"prefix", "tarvex", {"tarvex.register.rea", "-n", "vmnic0", "-a", "0"}},
      {"other case", "tarvex", {"TARVEX.REGISTER.READ", "-n", "vmnic0", "-a", "0"}},
      {"trailing blank", "tarvex", {"tarvex.register.read ", "-n", "vmnic0", "-a", "0"}},
      {"empty name", "tarvex", {"", "-n", "vmnic0", "-a", "0"}},
      {"no command name", "tarvex", {}},
      {"command name as argv[1] only", REGISTER_READ, {}},
   };
   for (const Row &row : rows) {
      SCOPED_TRACE(row.name);
      const std::string first = row.args.empty() ? NO_COMMAND_GIVEN : unknownCommand(row.args[0]);
      Case c{row.name, testHost(), row.args, envelope(""), {}, usageAfter(first), EXIT_REFUSED};
      c.argv1 = row.argv1;
      const Result r = runCase(c);
      // Start-up and shutdown still run in full.
      EXPECT_EQ(calls(r), concat({initLines(),
                                 predictedStartup(c.host),
                                 destroyLines()}));
   }
}

TEST(CoreDispatch, FirstArgumentIsIgnored) {
   Invocation base;
   base.host = testHost();
   base.args = {REGISTER_READ, "-n", "vmnic1", "-a", "8", "-c", "2"};
   const Result want = runBoth(base);
   ASSERT_EQ(commandRequests(base, want).size(), 2u);
   for (const std::string &argv1 :
        std::vector<std::string>{"-n", REGISTER_READ, "-a", "", "--help", "-n vmnic0"}) {
      SCOPED_TRACE("argv[1] \"" + argv1 + "\"");
      Invocation inv = base;
      inv.argv1 = argv1;
      Result r = runBoth(inv);
      EXPECT_EQ(r.out, want.out);
      EXPECT_EQ(r.err, want.err);
      EXPECT_EQ(r.status, want.status);
      EXPECT_EQ(r.trace, want.trace);
   }
}

TEST(CoreDispatch, KnownCommandWithoutOptionsFindsNoPort) {
   runCases(noPortCases(testHost(), {}, NO_VMNIC));
}

TEST(CoreDispatch, PortNamesMatchExactlyAndCaseSensitively) {
   json host = hostWith([](json &h) { device(h, "urvo", 1)["vmnic"] = "vmnic10"; });
   expectLookups(host, {{"vmnic1", "", 0},
                        {"vmnic10", "urvo", 0x1001},
                        {"vmnic100", "", 0},
                        {"VMNIC0", "", 0},
                        {"vmnic", "", 0},
                        {"vmnic0 ", "", 0},
                        {"vmnic0", "urvo", 0x1000}});
}

TEST(CoreDispatch, TwoPortsOfOneNameTheLowerIndexWins) {
   json host = hostWith([](json &h) {
      device(h, "urvo", 1)["vmnic"] = "vmnic0";   // same family
      device(h, "zormi", 1)["vmnic"] = "vmnic2";  // a pemrax port comes first
      device(h, "pemrax", 1)["vmnic"] = "vmnic4"; // before the zormi port
   });
   expectLookups(host, {{"vmnic0", "urvo", 0x1000},
                        {"vmnic2", "pemrax", 0x2000},
                        {"vmnic4", "pemrax", 0x2001},
                        {"vmnic1", "", 0}});
}

// ---------------------------------------------------------------------------
// Output that was not written
// ---------------------------------------------------------------------------

namespace {

// The start-up of `host` fails or answers as the row says; `err` is what
// start-up itself writes on standard error.
struct OutputRow {
   const char *name;
   json host;
   std::vector<std::string> args;
   std::string err;
};

std::vector<OutputRow> outputRows() {
   return {
       {"RegisterRead", testHost(), {REGISTER_READ, "-n", "vmnic0", "-a", "8"}, ""},
       {"WriteIsStillSent", testHost(),
        {REGISTER_WRITE, "-n", "vmnic2", "-a", "4", "-v", "1"}, ""},
       // About 20 KiB: the first write fails while 3000 reads are still to come.
       {"DumpPastTheBuffer", hostWith([](json &h) { h["families"]["pemrax"]["regdumpLen"] = 0x1000; }),
        {REGISTER_DUMP, "-n", "vmnic2"}, ""},
       {"VfSet", testHost(), {SRIOV_VF_SET, "-n", "vmnic4", "-v", "1", "-t", "true"},
        ""},
       {"UnknownCommand", testHost(), {"tarvex.register.peek"},
        usageAfter(unknownCommand("tarvex.register.peek"))},
       // Start-up's results do not change it; what start-up reports stands
       // before the reason.
       {"OneGigClosed", hostWith([](json &h) { h["families"]["urvo"]["open"] = false; }),
        {REGISTER_READ, "-n", "vmnic2", "-a", "0"}, INIT_1G},
       {"OneGigLengthQueryFails",
        hostWith([](json &h) {
           addFault(h, {{"family", "urvo"}, {"callback", 17}, {"handle", 0}, {"rc", 7}});
        }),
        {REGISTER_READ, "-n", "vmnic2", "-a", "0"}, lengthNotAvailable("urvo")},
       {"OneGigLengthQueryFailsWith256",
        hostWith([](json &h) {
           addFault(h, {{"family", "urvo"}, {"callback", 17}, {"handle", 0}, {"rc", 256}});
        }),
        {REGISTER_READ, "-n", "vmnic2", "-a", "0"}, lengthNotAvailable("urvo")},
       // The first driver-information request of 0x1000 is discovery's.
       {"EepromDumpLengthQueryFails",
        hostWith([](json &h) {
           addFault(h, {{"family", "urvo"}, {"callback", 17}, {"handle", 0x1000}, {"nth", 2},
                        {"rc", 3}});
        }),
        {EEPROM_DUMP, "-n", "vmnic0"}, ""},
   };
}

} // namespace

// Output that cannot be written (a full disk; a pipe whose reader has gone
// while SIGPIPE is ignored) ends the run with the reason on standard error
// and status 1. The command runs on all the same: each row
// sends exactly what the same run sends with its output to a file.
TEST(CoreOutput, FailedWriteIsReportedAndTheCommandRunsOn) {
   const std::pair<Stdout, std::string> targets[] = {
       {Stdout::DevFull, "No space left on device"},
       {Stdout::PipeNoReaderSigpipeIgnored, "Broken pipe"}};
   for (const OutputRow &row : outputRows()) {
      Invocation toFile;
      toFile.host = row.host;
      toFile.args = row.args;
      const Result written = runBoth(toFile);
      const std::vector<json> sent = commandRequests(toFile, written);
      for (const auto &[target, reason] : targets) {
         Case c{row.name, row.host, row.args, "", sent, row.err + CANNOT_WRITE + reason + "\n", 1,
                target};
         SCOPED_TRACE(reason);
         runCase(c);
      }
   }
}

// The reason is the output's own failure, kept from when it happened. An
// EEPROM dump of 4 KiB prints more than the output buffer holds, so its
// first write fails (EPIPE) before shutdown's library calls, whose trace
// lines then fail to reach a full device (ENOSPC).
TEST(CoreOutput, ReasonIsTheOutputsOwnFailure) {
   Invocation inv;
   inv.host = testHost();
   inv.args = {EEPROM_DUMP, "-n", "vmnic0"};
   inv.stdoutTo = Stdout::PipeNoReaderSigpipeIgnored;
   inv.env = {"VMKSIM_TRACE=/dev/full"};
   for (const std::string &binary : {binary64(), binary32()}) {
      SCOPED_TRACE(binary);
      // Untraced by the runner: its own trace file would be the one used.
      const Result r = runBinary(binary, inv, false);
      EXPECT_EQ(r.signal, 0);
      EXPECT_EQ(r.err, CANNOT_WRITE + "Broken pipe\n");
      EXPECT_EQ(r.status, 1);
   }
}

// An output far larger than a pipe holds (64 KiB): an EEPROM dump of 128
// KiB. Every command's output goes through the same buffer and writes.
OutputRow largeDump() {
   return {"EepromDump", hostWith([](json &h) { device(h, "zormi", 0)["eepromLen"] = 0x20000; }),
           {EEPROM_DUMP, "-n", "vmnic4"}, ""};
}

Invocation invocationOf(const OutputRow &row) {
   Invocation inv;
   inv.host = row.host;
   inv.args = row.args;
   return inv;
}

// A write cut short is finished: the program stopped and continued while it
// blocks on a full pipe (a dump into `| less` stopped with Ctrl-Z and
// resumed) writes the same bytes as to a file, and sends the same.
TEST(CoreOutput, WriterStoppedWhileBlockedWritesEverything) {
   const OutputRow row = largeDump();
   const Invocation toFile = invocationOf(row);
   const Result written = runBoth(toFile);
   ASSERT_GT(written.out.size(), 80000u) << "the output fits a pipe";
   runCase({row.name, row.host, row.args, written.out, commandRequests(toFile, written),
            written.err, written.status, Stdout::PipeStoppedWhileBlocked});
}

// A pipe that fills while the program's end does not block: a write fails
// (EAGAIN) and a later one may find room. Output stops at the first failure,
// so what arrives is the start of the output, and whenever it is not all of
// it the run says so and does not end with 0. At least one run is cut: the
// runner frees one page of the full pipe, which the next write fills with
// part of its bytes only.
TEST(CoreOutput, NonBlockingPipeThatFillsIsReported) {
   const OutputRow row = largeDump();
   const Invocation toFile = invocationOf(row);
   const Result written = runBoth(toFile);
   const std::vector<json> sent = commandRequests(toFile, written);
   Invocation inv = toFile;
   inv.stdoutTo = Stdout::NonBlockingPipeFills;
   int cut = 0;
   for (const std::string &binary : {binary64(), binary32()}) {
      for (const bool traced : {true, false}) {
         SCOPED_TRACE(binary + (traced ? ", traced" : ", untraced"));
         const Result r = runBinary(binary, inv, traced);
         ASSERT_FALSE(r.timedOut);
         EXPECT_EQ(r.signal, 0);
         EXPECT_TRUE(written.out.compare(0, r.out.size(), r.out) == 0)
             << "not the start of the output";
         if (traced) {
            EXPECT_EQ(commandRequests(inv, r), sent);
         }
         if (r.out == written.out) {
            EXPECT_EQ(r.err, written.err);
            EXPECT_EQ(r.status, written.status);
         } else {
            cut++;
            EXPECT_EQ(r.err, row.err + CANNOT_WRITE + "Resource temporarily unavailable\n");
            EXPECT_EQ(r.status, 1);
         }
      }
   }
   EXPECT_GT(cut, 0) << "no run found the pipe full";
}

// With standard output closed from the start nothing can be reported, so
// nothing is asked: no library call (the trace holds no line, a write
// leaves no state), no XML, status 1 whatever the host.
TEST(CoreOutput, ClosedStandardOutputMakesNoLibraryCall) {
   TempDir dir("tarvex-closed");
   const std::string state = (dir.path / "state.json").string();
   std::vector<Case> cases;
   for (const OutputRow &row : outputRows()) {
      Case c{row.name, row.host, row.args, "", {}, CANNOT_WRITE + "Bad file descriptor\n", 1,
             Stdout::Closed};
      c.callsLibrary = false;
      c.statePath = state;
      cases.push_back(c);
   }
   runCases(cases);
   EXPECT_FALSE(std::filesystem::exists(state)) << "a change was stored";
}

// SIGPIPE keeps the disposition the program was started with: by default a
// reader that has gone ends the run, as it ends any tool in a pipe.
TEST(CoreOutput, DefaultSigpipeEndsTheRun) {
   Invocation inv;
   inv.host = testHost();
   inv.args = {REGISTER_READ, "-n", "vmnic0", "-a", "8"};
   inv.stdoutTo = Stdout::PipeNoReader;
   for (const std::string &binary : {binary64(), binary32()}) {
      const Result r = runBinary(binary, inv);
      EXPECT_EQ(r.signal, SIGPIPE) << binary;
      EXPECT_EQ(r.err, "") << binary;
   }
}

// A closed standard error is opened on /dev/null before anything else, so
// the trace file that the library opens at the first open cannot become
// descriptor 2, where start-up's messages go.
TEST(CoreOutput, ClosedStandardErrorTakesNoFile) {
   const json host = hostWith([](json &h) { h["families"]["pemrax"]["open"] = false; });
   Case c{"ClosedStandardError", host, {REGISTER_READ, "-n", "vmnic0", "-a", "8"},
          envelope(block(REGISTER_HEADER + formatted("\n0x8\t\t%02x", registerFill(0x1000, 8)))),
          {registerRequest({"urvo", 0x1000}, REG_READ, 8)}, INIT_10G};
   runCase(c);

   Invocation inv = invocationOf(c);
   inv.stderrClosed = true;
   const Result r = runBoth(inv);
   EXPECT_EQ(r.out, c.out);
   EXPECT_EQ(r.status, 0);
   EXPECT_EQ(commandRequests(inv, r), c.requests);
   for (const json &line : r.trace) EXPECT_TRUE(line.contains("call")) << line;
}
