// VF privilege commands: tarvex.sriovnic.vf.set and tarvex.sriovnic.vf.get.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "files.h"
#include "fixture.h"
#include "outcomes.h"

using namespace tarvex_test;
using namespace tarvex_test::outcomes;

namespace {

// One get request: the VF asked for and what the driver answers (rc != 0:
// the request fails).
struct VfAnswer {
   int vf;
   bool trusted;
   bool spoof;
   int rc = 0;
};

// The get table: header, then one row per request, "--" for both values of
// a VF whose request failed, and after the rows the one error line when
// any did (the form of a get of all VFs).
std::string getTable(const std::vector<VfAnswer> &answers) {
   std::string text = VF_HEADER;
   bool failed = false;
   for (const VfAnswer &a : answers) {
      failed = failed || a.rc != 0;
      text += a.rc ? formatted("%d\t\t--\t\t--\n", a.vf)
                   : formatted("%d\t\t%s\t\t%s\n", a.vf, a.trusted ? "true" : "false",
                               a.spoof ? "true" : "false");
   }
   return failed ? text + GET_FAILED : text;
}

// The count query and the VF reads of a get run: each VF asked with 0 and
// then 1 in its answer bytes; a failed get ends its VF's read.
std::vector<json> getRequests(const Device &port, const std::vector<VfAnswer> &answers) {
   std::vector<json> lines = {driverInfoRequest(port)};
   for (const VfAnswer &a : answers)
      for (const json &get : vfReadRequests(port, a.vf, 1, a.rc ? 0 : -1, a.rc))
         lines.push_back(get);
   return lines;
}

// Test hosts: the shared test host with one change to vmnic4 or to the faults.
json withVmnic4(const std::string &member, const json &value) {
   json h = testHost();
   h["families"]["zormi"]["devices"][0][member] = value;
   return h;
}

// vmnic4's VFs 0-3 in four different states.
json mixedVfs() {
   return withVmnic4("vfs", json::parse(R"([{"trusted": true,  "spoofchk": false},
                                             {"trusted": false, "spoofchk": true},
                                             {"trusted": true,  "spoofchk": true},
                                             {"trusted": false, "spoofchk": false}])"));
}
const std::vector<VfAnswer> MIXED = {{0, true, false}, {1, false, true}, {2, true, true},
                                     {3, false, false}};

// vmnic4's count query of the run fails (the first such query is discovery's).
json failingQuery() {
   return hostWithFaults(json::parse(
       R"([{"family": "zormi", "callback": 17, "handle": 12288, "nth": 2, "rc": 1}])"));
}

// The 40G driver claims two VFs for the 1G port vmnic0.
json foreignAnswered() {
   return hostWithFaults(json::parse(
       R"([{"family": "zormi", "callback": 17, "handle": 4096, "answer": {"numVfs": 2}}])"));
}

// A VF set of one privilege: the count query, the read of the VF, then
// the set.
std::vector<json> askedThenSet(int vf, bool trusted, bool spoof) {
   return chained({{driverInfoRequest(VMNIC4)}, vfReadRequests(VMNIC4, vf),
                   {vfRequest(VMNIC4, VF_SET, vf, trusted, spoof)}});
}

// The whole output of a run whose handler printed `body` in its string block.
std::string blockOut(const std::string &body) { return envelope(block(body)); }

// The rows below give the options after the command name and the text of
// the string block; the runs print nothing else.
std::vector<Case> commandRows(const std::string &command, std::vector<Case> rows) {
   for (Case &c : rows) {
      c.args.insert(c.args.begin(), command);
      c.out = blockOut(c.out);
   }
   return rows;
}

// `rows` and the rows that read the same for both commands, with `more`
// options after the VF number (a VF set names a privilege to change).
std::vector<Case> withSharedRows(std::vector<Case> rows, const std::vector<std::string> &more = {}) {
   const std::vector<Case> shared = {
       {"ZeroVfsRejectsNumber", withVmnic4("numVfs", 0), {"-n", "vmnic4", "-v", "0"},
        noVfs(0, "vmnic4"), {driverInfoRequest(VMNIC4)}, "", EXIT_REFUSED},
       // Wider than 32 bits: not valid, refused before the VF count query.
       {"HugeNumberNotValid", testHost(), {"-n", "vmnic4", "-v", "99999999999"},
        VF_ID_NOT_VALID, {}, "", EXIT_REFUSED},
       {"HugeNegativeNotValid", testHost(), {"-n", "vmnic4", "-v", "-99999999999"},
        VF_ID_NOT_VALID, {}, "", EXIT_REFUSED},
       {"UnknownPort", testHost(), {"-n", "vmnic9", "-v", "0"}, NO_PORT, {}, "", EXIT_REFUSED}};
   for (Case c : shared) {
      c.args.insert(c.args.end(), more.begin(), more.end());
      rows.push_back(c);
   }
   return rows;
}

// ---------------------------------------------------------------------------
// tarvex.sriovnic.vf.get

class VfGet : public testing::TestWithParam<Case> {};

TEST_P(VfGet, PrintsTableAndSendsRequests) { runCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Cases, VfGet,
    testing::ValuesIn(commandRows(SRIOV_VF_GET, withSharedRows({
        Case{"AllVfsWithoutNumber", mixedVfs(), {"-n", "vmnic4"}, getTable(MIXED),
             getRequests(VMNIC4, MIXED)},
        Case{"PlaceholderListsAllWithoutCheck", mixedVfs(), {"-n", "vmnic4", "-v", "{vfid}"},
             getTable(MIXED), getRequests(VMNIC4, MIXED)},
        Case{"LastVfAccepted", mixedVfs(), {"-n", "vmnic4", "-v", "3"},
             getTable({{3, false, false}}), getRequests(VMNIC4, {{3, false, false}})},
        Case{"NumVfsRejected", testHost(), {"-n", "vmnic4", "-v", "4"}, invalidVf(4, 3),
             {driverInfoRequest(VMNIC4)}, "", EXIT_REFUSED},
        Case{"NegativeRejected", testHost(), {"-n", "vmnic4", "-v", "-1"}, invalidVf(-1, 3),
             {driverInfoRequest(VMNIC4)}, "", EXIT_REFUSED},
        Case{"VfThreeOfEight", withVmnic4("numVfs", 8), {"-n", "vmnic4", "-v", "3"},
             getTable({{3, false, true}}), getRequests(VMNIC4, {{3, false, true}})},
        // A word is no VF number: not VF 0, refused before the VF count query.
        Case{"NoDigitsNotValid", mixedVfs(), {"-n", "vmnic4", "-v", "abc"}, VF_ID_NOT_VALID, {},
             "", EXIT_REFUSED},
        Case{"NoDigitsNotValidBeforeTheVfCount", withVmnic4("numVfs", 0),
             {"-n", "vmnic4", "-v", "abc"}, VF_ID_NOT_VALID, {}, "", EXIT_REFUSED},
        Case{"BlankAndSignAccepted", mixedVfs(), {"-n", "vmnic4", "-v", " +2"},
             getTable({{2, true, true}}), getRequests(VMNIC4, {{2, true, true}})},
        Case{"LetterAfterTheNumberNotValid", mixedVfs(), {"-n", "vmnic4", "-v", " +2x"},
             VF_ID_NOT_VALID, {}, "", EXIT_REFUSED},
        Case{"SecondNumberOverridesFirst", mixedVfs(), {"-n", "vmnic4", "-v", "2", "-v", "1"},
             getTable({{1, false, true}}), getRequests(VMNIC4, {{1, false, true}})},
        Case{"LaterPlaceholderKeepsNumber", mixedVfs(),
             {"-n", "vmnic4", "-v", "2", "-v", "{vfid}"}, getTable({{2, true, true}}),
             getRequests(VMNIC4, {{2, true, true}})},
        Case{"SecondPortUsesItsHandle", testHost(), {"-n", "vmnic5", "-v", "1"},
             getTable({{1, false, true}}), getRequests(VMNIC5, {{1, false, true}})},
        Case{"ZeroVfsHeaderOnly", withVmnic4("numVfs", 0), {"-n", "vmnic4"}, getTable({}),
             {driverInfoRequest(VMNIC4)}},
        Case{"QueryFailsWithoutNumber", failingQuery(), {"-n", "vmnic4"},
             GET_FAILED + getTable({}), {driverInfoRequest(VMNIC4, 1)}, "", EXIT_FAILED},
        // Without a count no VF number is judged: the error line alone.
        Case{"QueryFailsWithNumber", failingQuery(), {"-n", "vmnic4", "-v", "1"},
             GET_FAILED, {driverInfoRequest(VMNIC4, 1)}, "", EXIT_FAILED},
        Case{"OneVfFailsOthersShown",
             hostWithFaults(json::parse(R"([{"family": "zormi", "callback": 19, "vf": 2, "rc": 1}])"),
                             mixedVfs()),
             {"-n", "vmnic4"},
             getTable({MIXED[0], MIXED[1], {2, true, true, 1}, MIXED[3]}),
             getRequests(VMNIC4, {MIXED[0], MIXED[1], {2, true, true, 1}, MIXED[3]}), "",
             EXIT_FAILED},
        // Ports of other families are refused before any request.
        Case{"OneGigPortRefused", testHost(), {"-n", "vmnic0"}, NO_VF_PRIVILEGES, {}, "",
             EXIT_REFUSED},
        Case{"TenGigPortWithNumberRefused", testHost(), {"-n", "vmnic2", "-v", "0"},
             NO_VF_PRIVILEGES, {}, "", EXIT_REFUSED},
        Case{"ForeignPortAnsweredStillRefused", foreignAnswered(), {"-n", "vmnic0"},
             NO_VF_PRIVILEGES, {}, "", EXIT_REFUSED},
        Case{"ForeignPortAnsweredWithNumberStillRefused", foreignAnswered(),
             {"-n", "vmnic0", "-v", "1"}, NO_VF_PRIVILEGES, {}, "", EXIT_REFUSED},
    }))),
    caseName);

// ---------------------------------------------------------------------------
// tarvex.sriovnic.vf.set

class VfSet : public testing::TestWithParam<Case> {};

TEST_P(VfSet, PrintsResultAndSendsRequests) { runCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Cases, VfSet,
    testing::ValuesIn(commandRows(SRIOV_VF_SET, withSharedRows({
        // No VF number is named, not taken as VF -1: nothing is asked.
        Case{"NoNumberNotSpecified", testHost(), {"-n", "vmnic4", "-t", "true", "-s", "false"},
             NO_VF_ID, {}, "", EXIT_REFUSED},
        Case{"NumVfsRejected", testHost(), {"-n", "vmnic4", "-v", "4", "-t", "true"},
             invalidVf(4, 3), {driverInfoRequest(VMNIC4)}, "", EXIT_REFUSED},
        Case{"NegativeRejected", testHost(), {"-n", "vmnic4", "-v", "-3", "-t", "true"},
             invalidVf(-3, 3), {driverInfoRequest(VMNIC4)}, "", EXIT_REFUSED},
        Case{"LastVfTrustOnSpoofOff", testHost(),
             {"-n", "vmnic4", "-v", "3", "-t", "true", "-s", "false"}, vfConfirmation(true, false),
             {driverInfoRequest(VMNIC4), vfRequest(VMNIC4, VF_SET, 3, true, false)}},
        Case{"TrustOffSpoofOn", testHost(), {"-n", "vmnic4", "-v", "0", "-t", "false", "-s", "true"},
             vfConfirmation(false, true), {driverInfoRequest(VMNIC4),
                                           vfRequest(VMNIC4, VF_SET, 0, false, true)}},
        Case{"CapitalTrueRefused", testHost(),
             {"-n", "vmnic4", "-v", "1", "-t", "TRUE", "-s", "{spoofchk}"},
             TRUSTED_NOT_TRUE_OR_FALSE, {}, "", EXIT_REFUSED},
        // A privilege left out (or its placeholder) is asked and sent as it is.
        Case{"SpoofPlaceholderKeepsSpoof", testHost(),
             {"-n", "vmnic4", "-v", "2", "-t", "true", "-s", "{spoofchk}"},
             vfConfirmation(true, true), askedThenSet(2, true, true)},
        Case{"OtherTextsRefused", testHost(), {"-n", "vmnic4", "-v", "2", "-t", "yes", "-s", "TRUE"},
             TRUSTED_NOT_TRUE_OR_FALSE, {}, "", EXIT_REFUSED},
        Case{"LastTrustOptionWins", testHost(),
             {"-n", "vmnic4", "-v", "0", "-t", "false", "-t", "true", "-s", "false"},
             vfConfirmation(true, false), {driverInfoRequest(VMNIC4),
                                           vfRequest(VMNIC4, VF_SET, 0, true, false)}},
        Case{"MissingTrustIsKept", mixedVfs(), {"-n", "vmnic4", "-v", "0", "-s", "true"},
             vfConfirmation(true, true), askedThenSet(0, true, true)},
        Case{"MissingSpoofIsKept", mixedVfs(), {"-n", "vmnic4", "-v", "0", "-t", "false"},
             vfConfirmation(false, false), askedThenSet(0, false, false)},
        Case{"NeitherGivenRefused", testHost(), {"-n", "vmnic4", "-v", "2"}, NEITHER_GIVEN, {}, "",
             EXIT_REFUSED},
        Case{"PlaceholderVfRefused", testHost(),
             {"-n", "vmnic4", "-v", "{vfid}", "-t", "true", "-s", "false"}, VF_ID_NOT_VALID, {}, "",
             EXIT_REFUSED},
        Case{"SecondPortUsesItsHandle", testHost(),
             {"-n", "vmnic5", "-v", "3", "-t", "true", "-s", "true"}, vfConfirmation(true, true),
             {driverInfoRequest(VMNIC5), vfRequest(VMNIC5, VF_SET, 3, true, true)}},
        Case{"QueryFails", failingQuery(), {"-n", "vmnic4", "-v", "0", "-t", "true"},
             GET_FAILED, {driverInfoRequest(VMNIC4, 1)}, "", EXIT_FAILED},
        Case{"SetRequestFails",
             hostWithFaults(json::parse(R"([{"family": "zormi", "callback": 19, "vf": 1, "rc": 1}])")),
             {"-n", "vmnic4", "-v", "1", "-t", "true", "-s", "true"}, SET_FAILED,
             {driverInfoRequest(VMNIC4), vfRequest(VMNIC4, VF_SET, 1, true, true, 1)}, "",
             EXIT_FAILED},
        Case{"OneGigPortRefused", testHost(), {"-n", "vmnic0", "-v", "0", "-t", "true"},
             NO_VF_PRIVILEGES, {}, "", EXIT_REFUSED},
        Case{"TenGigPortRefused", testHost(), {"-n", "vmnic3", "-v", "0"}, NO_VF_PRIVILEGES, {}, "",
             EXIT_REFUSED},
        Case{"ForeignPortAnsweredStillRefused", foreignAnswered(),
             {"-n", "vmnic0", "-v", "1", "-t", "true", "-s", "false"}, NO_VF_PRIVILEGES, {}, "",
             EXIT_REFUSED},
    }, {"-t", "true"}))),
    caseName);

// A VF set changes the VF and the privileges that were typed, or nothing:
// -v must be one whole decimal number, -t and -s exactly true or false
// ("{trusted}" and "{spoofchk}" mean not given), all judged before any
// request, in the order -v, -t, -s. Texts are tried on vmnic4 (4 VFs).
std::vector<Case> setOptionRows() {
   std::vector<Case> rows;
   auto argsWith = [](const std::vector<std::string> &options) {
      std::vector<std::string> args = {SRIOV_VF_SET, "-n", "vmnic4"};
      args.insert(args.end(), options.begin(), options.end());
      return args;
   };
   auto row = [&](const std::string &name, const std::vector<std::string> &options,
                  const std::string &body, std::vector<json> requests) {
      rows.push_back({name, testHost(), argsWith(options), blockOf(SRIOV_VF_SET, body),
                      std::move(requests)});
   };
   // Refused before any request.
   auto refused = [&](const std::string &name, const std::vector<std::string> &options,
                      const std::string &line) { rows.push_back(refusedRow(name, argsWith(options), line)); };
   auto set = [](int vf, bool trusted, bool spoof) {
      return std::vector<json>{driverInfoRequest(VMNIC4),
                               vfRequest(VMNIC4, VF_SET, vf, trusted, spoof)};
   };
   int n = 0;
   auto id = [&](const std::string &text) { return std::to_string(n++) + " [" + text + "]"; };

   const std::pair<std::string, int> vfAccepted[] = {{"3", 3},  {" 3", 3},  {"+3", 3},
                                                     {"03", 3}, {"\t2", 2}, {"-0", 0}};
   for (const auto &[text, vf] : vfAccepted)
      row("VfAccepted" + id(text), {"-v", text, "-t", "true", "-s", "false"},
          vfConfirmation(true, false), set(vf, true, false));
   for (const std::string text : {"", "abc", "3x", "{vfid}", "3 ", "0x3", "+", "1.5", "- 1"})
      refused("VfRefused" + id(text), {"-v", text, "-t", "true", "-s", "false"}, VF_ID_NOT_VALID);
   // Whole but wider than 32 bits: not valid, not clamped to a VF number.
   refused("VfWiderThan32BitsHigh", {"-v", "99999999999999999999", "-s", "true"}, VF_ID_NOT_VALID);
   refused("VfWiderThan32BitsLow", {"-v", "-99999999999999999999", "-s", "true"}, VF_ID_NOT_VALID);

   const std::pair<std::string, bool> yesNo[] = {{"true", true}, {"false", false}};
   const std::string notYesNo[] = {"TRUE", "True", "yes", "1", "on", "", "true ", " false"};
   // One privilege given: the other is asked first and sent as it is (VF 1
   // is untrusted with spoof checking on).
   for (const auto &[text, on] : yesNo) {
      row("TrustedAccepted" + id(text), {"-v", "1", "-t", text}, vfConfirmation(on, true),
          askedThenSet(1, on, true));
      row("SpoofAccepted" + id(text), {"-v", "1", "-s", text}, vfConfirmation(false, on),
          askedThenSet(1, false, on));
   }
   row("TrustedPlaceholderIsLeftOut", {"-v", "1", "-t", "{trusted}", "-s", "false"},
       vfConfirmation(false, false), askedThenSet(1, false, false));
   row("SpoofPlaceholderIsLeftOut", {"-v", "1", "-t", "true", "-s", "{spoofchk}"},
       vfConfirmation(true, true), askedThenSet(1, true, true));
   for (const std::string &text : notYesNo) {
      refused("TrustedRefused" + id(text), {"-v", "1", "-t", text, "-s", "true"}, TRUSTED_NOT_TRUE_OR_FALSE);
      refused("SpoofRefused" + id(text), {"-v", "1", "-t", "true", "-s", text}, SPOOFCHK_NOT_TRUE_OR_FALSE);
   }
   // Each placeholder stands for its own option only.
   refused("SpoofPlaceholderAsTrusted", {"-v", "1", "-t", "{spoofchk}"}, TRUSTED_NOT_TRUE_OR_FALSE);
   refused("TrustedPlaceholderAsSpoof", {"-v", "1", "-s", "{trusted}"}, SPOOFCHK_NOT_TRUE_OR_FALSE);

   // The order: -v, then -t, then -s, all before the VF count query.
   refused("VfBeforeTrusted", {"-v", "abc", "-t", "yes", "-s", "on"}, VF_ID_NOT_VALID);
   refused("TrustedBeforeSpoof", {"-v", "1", "-t", "yes", "-s", "on"}, TRUSTED_NOT_TRUE_OR_FALSE);
   refused("OptionsBeforeVfIdCheck", {"-v", "9", "-s", "on"}, SPOOFCHK_NOT_TRUE_OR_FALSE);
   // A missing -v is named before the privileges are judged.
   refused("OptionsWithoutVf", {"-t", "yes"}, NO_VF_ID);
   // A repeated option is judged by its last value, the one that is used.
   row("LastVfValid", {"-v", "abc", "-v", "2", "-t", "true", "-s", "true"},
       vfConfirmation(true, true), set(2, true, true));
   refused("LastVfNotValid", {"-v", "2", "-v", "abc"}, VF_ID_NOT_VALID);
   row("LastTrustedValid", {"-v", "2", "-t", "yes", "-t", "true"}, vfConfirmation(true, true),
       askedThenSet(2, true, true));
   refused("LastTrustedNotValid", {"-v", "2", "-t", "true", "-t", "yes"}, TRUSTED_NOT_TRUE_OR_FALSE);
   row("LastSpoofValid", {"-v", "2", "-s", "on", "-s", "false"}, vfConfirmation(false, false),
       askedThenSet(2, false, false));
   refused("LastSpoofNotValid", {"-v", "2", "-s", "false", "-s", "on"}, SPOOFCHK_NOT_TRUE_OR_FALSE);
   rows.push_back(refusedRow("NoPortBeforeOptions",
                             {SRIOV_VF_SET, "-n", "vmnic9", "-v", "abc", "-t", "yes"}, NO_PORT));
   return rows;
}

INSTANTIATE_TEST_SUITE_P(Options, VfSet,
                         testing::ValuesIn(setOptionRows()),
                         caseName);

// Both VF commands send nothing for a urvo or pemrax port, right after the
// port lookup, even where the 40G driver would answer for its handle (a
// fault rule makes it claim two VFs and answer every VF request).
json fortyGigAnswersForOthers() {
   return hostWith([](json &h) {
      for (uint64_t handle : {VMNIC0.handle, VMNIC2.handle}) {
         addFault(h, {{"family", "zormi"}, {"callback", 17}, {"handle", handle},
                      {"answer", {{"numVfs", 2}}}});
         addFault(h, {{"family", "zormi"}, {"callback", 19}, {"handle", handle}, {"answer", json::object()}});
      }
   });
}

std::vector<Case> otherFamilyRows(bool set) {
   const json host = fortyGigAnswersForOthers();
   std::vector<Case> rows = {
       {"OneGigPort", host, {"-n", "vmnic0", "-v", "1"}, NO_VF_PRIVILEGES, {}, "", EXIT_REFUSED},
       {"OneGigPortWithoutNumber", host, {"-n", "vmnic0"}, NO_VF_PRIVILEGES, {}, "", EXIT_REFUSED},
       {"TenGigPort", host, {"-n", "vmnic2", "-v", "1"}, NO_VF_PRIVILEGES, {}, "", EXIT_REFUSED},
       {"TenGigPortNumberNotValid", host, {"-n", "vmnic2", "-v", "abc"}, NO_VF_PRIVILEGES, {}, "", EXIT_REFUSED},
       // The same host still answers for its own port.
       {"FortyGigPortAnswers", host,
        set ? std::vector<std::string>{"-n", "vmnic4", "-v", "1", "-t", "false", "-s", "true"}
            : std::vector<std::string>{"-n", "vmnic4", "-v", "1"},
        set ? vfConfirmation(false, true) : getTable({{1, false, true}}),
        set ? std::vector<json>{driverInfoRequest(VMNIC4),
                                vfRequest(VMNIC4, VF_SET, 1, false, true)}
            : getRequests(VMNIC4, {{1, false, true}})},
   };
   if (set)
      rows.push_back({"OneGigPortOptionsNotValid", host,
                      {"-n", "vmnic0", "-v", "x", "-t", "yes", "-s", "on"}, NO_VF_PRIVILEGES, {}, "", EXIT_REFUSED});
   return rows;
}

INSTANTIATE_TEST_SUITE_P(OtherFamilies, VfGet,
                         testing::ValuesIn(commandRows(SRIOV_VF_GET,
                                                       otherFamilyRows(false))),
                         caseName);
INSTANTIATE_TEST_SUITE_P(OtherFamilies, VfSet,
                         testing::ValuesIn(commandRows(SRIOV_VF_SET,
                                                       otherFamilyRows(true))),
                         caseName);

// ---------------------------------------------------------------------------
// Device state kept across runs in a state file


TEST(VfState, SetInOneRunShowsInLaterGet) {
   TempDir dir("tarvex-vf");
   const std::string state = (dir.path / "state.json").string();
   auto step = [&](Case c) {
      c.host = mixedVfs();
      c.statePath = state;
      return c;
   };
   // VF 0 starts trusted with spoof checking off; turn both the other way,
   // and VF 3 (untrusted, spoof off) to trusted. Each run starts from the
   // state the one before left.
   const std::vector<VfAnswer> after = {{0, false, true}, MIXED[1], MIXED[2], {3, true, false}};
   runCases(commandRows(SRIOV_VF_SET,
                        {step({"SetVf0", {}, {"-n", "vmnic4", "-v", "0", "-t", "false", "-s", "true"},
                               vfConfirmation(false, true),
                               {driverInfoRequest(VMNIC4),
                                vfRequest(VMNIC4, VF_SET, 0, false, true)}}),
                         step({"SetVf3", {}, {"-n", "vmnic4", "-v", "3", "-t", "true", "-s", "false"},
                               vfConfirmation(true, false),
                               {driverInfoRequest(VMNIC4),
                                vfRequest(VMNIC4, VF_SET, 3, true, false)}})}));
   ASSERT_TRUE(std::filesystem::exists(state));
   runCases(commandRows(
       SRIOV_VF_GET,
       {step({"GetAll", {}, {"-n", "vmnic4"}, getTable(after), getRequests(VMNIC4, after)}),
        step({"GetVf3", {}, {"-n", "vmnic4", "-v", "3"}, getTable({after[3]}),
              getRequests(VMNIC4, {after[3]})}),
        // The other port's VFs are untouched.
        step({"OtherPort", {}, {"-n", "vmnic5", "-v", "0"}, getTable({{0, false, true}}),
              getRequests(VMNIC5, {{0, false, true}})})}));
}

TEST(VfState, FailedSetChangesNothing) {
   TempDir dir("tarvex-vf");
   const std::string state = (dir.path / "state.json").string();
   Case set = {"FailedSet",
               hostWithFaults(json::parse(R"([{"family": "zormi", "callback": 19, "cmd": 5, "rc": 1}])"),
                               mixedVfs()),
               {"-n", "vmnic4", "-v", "1", "-t", "true", "-s", "false"}, SET_FAILED,
               {driverInfoRequest(VMNIC4), vfRequest(VMNIC4, VF_SET, 1, true, false, 1)}, "",
               EXIT_FAILED};
   Case get = {"GetAfter", mixedVfs(), {"-n", "vmnic4", "-v", "1"}, getTable({MIXED[1]}),
               getRequests(VMNIC4, {MIXED[1]})};
   set.statePath = get.statePath = state;
   runCases(commandRows(SRIOV_VF_SET, {set}));
   runCases(commandRows(SRIOV_VF_GET, {get}));
}

} // namespace
