// A VF set changes only what was named. With neither -t nor -s it is
// refused before any request; with exactly one the VF's privileges are
// asked first and the other is sent as it stands; with both the requests
// are the count query and the set. Each row is followed by a vf.get of
// every VF from the state the set left.
#include <gtest/gtest.h>

#include "files.h"
#include "outcomes.h"

using namespace tarvex_test;
using namespace tarvex_test::outcomes;

namespace {

using VfStates = std::vector<VfState>;

// vmnic4's VFs 0-3 before each row.
const VfStates MIXED = {{true, false}, {false, true}, {true, true}, {false, false}};

json mixedVfs() {
   json h = testHost();
   json vfs = json::array();
   for (const VfState &s : MIXED) vfs.push_back({{"trusted", s.trusted}, {"spoofchk", s.spoof}});
   device(h, "zormi", 0)["vfs"] = vfs;
   return h;
}
json mixedWithFault(const json &rule) {
   json h = mixedVfs();
   addFault(h, rule);
   return h;
}

VfStates changed(size_t vf, VfState to) {
   VfStates s = MIXED;
   s[vf] = to;
   return s;
}

// The table and the requests of a vf.get of every VF of vmnic4: the count,
// then each VF's read.
Case getAll(const VfStates &states) {
   std::string table = VF_HEADER;
   std::vector<json> requests = {driverInfoRequest(VMNIC4)};
   for (size_t vf = 0; vf < states.size(); vf++) {
      table += formatted("%zu\t\t%s\t\t%s\n", vf, states[vf].trusted ? "true" : "false",
                         states[vf].spoof ? "true" : "false");
      for (const json &get : vfReadRequests(VMNIC4, static_cast<int>(vf))) requests.push_back(get);
   }
   return {"GetAfter", mixedVfs(), {SRIOV_VF_GET, "-n", "vmnic4"}, blockOf(SRIOV_VF_GET, table), requests};
}

struct SetRow {
   std::string name;
   json host;
   std::vector<std::string> options; // after "-n vmnic4" unless they name a port
   std::string body;
   std::vector<json> requests;
   VfStates after;
   int status = EXIT_DONE;
};

void PrintTo(const SetRow &row, std::ostream *os) { *os << row.name; }

class VfSetNamed : public testing::TestWithParam<SetRow> {};

TEST_P(VfSetNamed, ChangesOnlyWhatWasNamed) {
   const SetRow &row = GetParam();
   TempDir dir("tarvex-vf-named");
   Case set{row.name, row.host, {SRIOV_VF_SET}, blockOf(SRIOV_VF_SET, row.body), row.requests, "", row.status};
   if (row.options.empty() || row.options[0] != "-n") set.args.insert(set.args.end(), {"-n", "vmnic4"});
   set.args.insert(set.args.end(), row.options.begin(), row.options.end());
   set.statePath = (dir.path / "state.json").string();
   runCase(set);
   Case get = getAll(row.after);
   get.statePath = set.statePath;
   runCase(get);
}

std::string setRowName(const testing::TestParamInfo<SetRow> &info) { return info.param.name; }

std::vector<json> count(int rc = 0) { return {driverInfoRequest(VMNIC4, rc)}; }
// The read of VF `vf`, answered.
std::vector<json> read(int vf) { return vfReadRequests(VMNIC4, vf); }
std::vector<json> set(int vf, bool trusted, bool spoof, int rc = 0) {
   return {vfRequest(VMNIC4, VF_SET, vf, trusted, spoof, rc)};
}

std::vector<SetRow> setRows() {
   const json host = mixedVfs();
   return {
       // Neither: refused after the texts are judged, before the count query.
       {"NeitherGiven", host, {"-v", "3"}, NEITHER_GIVEN, {}, MIXED, EXIT_REFUSED},
       // Without -v the VF ID is named first.
       {"NeitherGivenNoVf", host, {}, NO_VF_ID, {}, MIXED, EXIT_REFUSED},
       {"NeitherGivenVfOutOfRange", host, {"-v", "9"}, NEITHER_GIVEN, {}, MIXED, EXIT_REFUSED},
       {"BothPlaceholders", host, {"-v", "1", "-t", "{trusted}", "-s", "{spoofchk}"}, NEITHER_GIVEN,
        {}, MIXED, EXIT_REFUSED},
       {"TrustedPlaceholderOnly", host, {"-v", "1", "-t", "{trusted}"}, NEITHER_GIVEN, {}, MIXED, EXIT_REFUSED},
       {"VfTextJudgedFirst", host, {"-v", "abc"}, VF_ID_NOT_VALID, {}, MIXED, EXIT_REFUSED},
       {"TrustedTextJudgedFirst", host, {"-v", "1", "-t", "yes"}, TRUSTED_NOT_TRUE_OR_FALSE, {},
        MIXED, EXIT_REFUSED},
       {"FamilyJudgedFirst", host, {"-n", "vmnic0", "-v", "1"}, NO_VF_PRIVILEGES, {}, MIXED, EXIT_REFUSED},
       {"PortJudgedFirst", host, {"-n", "vmnic9", "-v", "1"}, NO_PORT, {}, MIXED, EXIT_REFUSED},

       // Exactly one: the other is sent as the VF has it.
       {"SpoofOffKeepsTrust", host, {"-v", "2", "-s", "false"}, vfConfirmation(true, false),
        chained({count(), read(2), set(2, true, false)}), changed(2, {true, false})},
       {"TrustOnKeepsSpoofOff", host, {"-v", "3", "-t", "true"}, vfConfirmation(true, false),
        chained({count(), read(3), set(3, true, false)}), changed(3, {true, false})},
       {"TrustOffKeepsSpoofOff", host, {"-v", "0", "-t", "false"}, vfConfirmation(false, false),
        chained({count(), read(0), set(0, false, false)}), changed(0, {false, false})},
       {"SpoofOnKeepsNoTrust", host, {"-v", "3", "-s", "true"}, vfConfirmation(false, true),
        chained({count(), read(3), set(3, false, true)}), changed(3, {false, true})},
       {"TrustOnKeepsSpoofOn", host, {"-v", "1", "-t", "true"}, vfConfirmation(true, true),
        chained({count(), read(1), set(1, true, true)}), changed(1, {true, true})},
       {"TrustedPlaceholderKeepsTrust", host, {"-v", "0", "-t", "{trusted}", "-s", "true"},
        vfConfirmation(true, true), chained({count(), read(0), set(0, true, true)}), changed(0, {true, true})},
       // The last -t is the placeholder: trust is left out.
       {"LastTrustedIsThePlaceholder", host, {"-v", "0", "-t", "false", "-t", "{trusted}", "-s", "true"},
        vfConfirmation(true, true), chained({count(), read(0), set(0, true, true)}), changed(0, {true, true})},
       // Only an answer the driver wrote counts: one that writes nothing
       // answers each get with the bytes sent, 0 and then 1, twice; the
       // read failed, and no set is sent.
       {"AnswerWritesNothing",
        mixedWithFault({{"family", "zormi"}, {"callback", 19}, {"cmd", 6}, {"answer", json::object()}}),
        {"-v", "2", "-t", "true"}, GET_FAILED, chained({count(), vfReadRequests(VMNIC4, 2, UNWRITTEN_PAIRS)}),
        MIXED, EXIT_FAILED},
       {"GetFails", mixedWithFault({{"family", "zormi"}, {"callback", 19}, {"cmd", 6}, {"rc", 1}}),
        {"-v", "2", "-s", "false"}, GET_FAILED, chained({count(), vfReadRequests(VMNIC4, 2, 1, 0, 1)}),
        MIXED, EXIT_FAILED},
       {"SetFailsAfterGet",
        mixedWithFault({{"family", "zormi"}, {"callback", 19}, {"cmd", 5}, {"rc", 1}}),
        {"-v", "1", "-t", "true"}, SET_FAILED, chained({count(), read(1), set(1, true, true, 1)}), MIXED,
        EXIT_FAILED},
       // Checks of the VF number still come before the get.
       {"VfOutOfRange", host, {"-v", "4", "-s", "true"}, invalidVf(4, 3), count(), MIXED, EXIT_REFUSED},
       {"CountQueryFails",
        mixedWithFault({{"family", "zormi"}, {"callback", 17}, {"handle", 0x3000}, {"nth", 2}, {"rc", 1}}),
        {"-v", "1", "-t", "true"}, GET_FAILED, count(1), MIXED, EXIT_FAILED},

       // Both: no get.
       {"BothGiven", host, {"-v", "1", "-t", "true", "-s", "false"}, vfConfirmation(true, false),
        chained({count(), set(1, true, false)}), changed(1, {true, false})},
       {"BothGivenTheOtherWay", host, {"-v", "0", "-t", "false", "-s", "true"},
        vfConfirmation(false, true), chained({count(), set(0, false, true)}), changed(0, {false, true})},
       {"BothGivenAsTheyAre", host, {"-v", "2", "-t", "true", "-s", "true"},
        vfConfirmation(true, true), chained({count(), set(2, true, true)}), MIXED},
   };
}

INSTANTIATE_TEST_SUITE_P(Rows, VfSetNamed, testing::ValuesIn(setRows()), setRowName);

} // namespace
