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

// The table and the requests of a vf.get of every VF of vmnic4: each get
// request carries the bytes of the answer before it.
Case getAll(const VfStates &states) {
   std::string table = VF_HEADER;
   std::vector<json> requests = {driverInfoRequest(VMNIC4)};
   int trusted = 0, spoof = 0;
   for (size_t vf = 0; vf < states.size(); vf++) {
      table += formatted("%zu\t\t%s\t\t%s\n", vf, states[vf].trusted ? "true" : "false",
                         states[vf].spoof ? "true" : "false");
      requests.push_back(vfRequest(VMNIC4, VF_GET, static_cast<int>(vf), trusted, spoof));
      trusted = states[vf].trusted;
      spoof = states[vf].spoof;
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

json count(int rc = 0) { return driverInfoRequest(VMNIC4, rc); }
json get(int vf, int rc = 0) { return vfRequest(VMNIC4, VF_GET, vf, 0, 0, rc); }
json set(int vf, bool trusted, bool spoof, int rc = 0) {
   return vfRequest(VMNIC4, VF_SET, vf, trusted, spoof, rc);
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
        {count(), get(2), set(2, true, false)}, changed(2, {true, false})},
       {"TrustOnKeepsSpoofOff", host, {"-v", "3", "-t", "true"}, vfConfirmation(true, false),
        {count(), get(3), set(3, true, false)}, changed(3, {true, false})},
       {"TrustOffKeepsSpoofOff", host, {"-v", "0", "-t", "false"}, vfConfirmation(false, false),
        {count(), get(0), set(0, false, false)}, changed(0, {false, false})},
       {"SpoofOnKeepsNoTrust", host, {"-v", "3", "-s", "true"}, vfConfirmation(false, true),
        {count(), get(3), set(3, false, true)}, changed(3, {false, true})},
       {"TrustOnKeepsSpoofOn", host, {"-v", "1", "-t", "true"}, vfConfirmation(true, true),
        {count(), get(1), set(1, true, true)}, changed(1, {true, true})},
       {"TrustedPlaceholderKeepsTrust", host, {"-v", "0", "-t", "{trusted}", "-s", "true"},
        vfConfirmation(true, true), {count(), get(0), set(0, true, true)}, changed(0, {true, true})},
       // The last -t is the placeholder: trust is left out.
       {"LastTrustedIsThePlaceholder", host, {"-v", "0", "-t", "false", "-t", "{trusted}", "-s", "true"},
        vfConfirmation(true, true), {count(), get(0), set(0, true, true)}, changed(0, {true, true})},
       // The answered byte decides: a driver that writes nothing leaves the
       // zero the request carried.
       {"AnswerWritesNothing",
        mixedWithFault({{"family", "zormi"}, {"callback", 19}, {"cmd", 6}, {"answer", json::object()}}),
        {"-v", "2", "-t", "true"}, vfConfirmation(true, false),
        {count(), get(2), set(2, true, false)}, changed(2, {true, false})},
       {"GetFails", mixedWithFault({{"family", "zormi"}, {"callback", 19}, {"cmd", 6}, {"rc", 1}}),
        {"-v", "2", "-s", "false"}, GET_FAILED, {count(), get(2, 1)}, MIXED, EXIT_FAILED},
       {"SetFailsAfterGet",
        mixedWithFault({{"family", "zormi"}, {"callback", 19}, {"cmd", 5}, {"rc", 1}}),
        {"-v", "1", "-t", "true"}, SET_FAILED, {count(), get(1), set(1, true, true, 1)}, MIXED,
        EXIT_FAILED},
       // Checks of the VF number still come before the get.
       {"VfOutOfRange", host, {"-v", "4", "-s", "true"}, invalidVf(4, 3), {count()}, MIXED, EXIT_REFUSED},
       {"CountQueryFails",
        mixedWithFault({{"family", "zormi"}, {"callback", 17}, {"handle", 0x3000}, {"nth", 2}, {"rc", 1}}),
        {"-v", "1", "-t", "true"}, GET_FAILED + invalidVf(1, -1), {count(1)}, MIXED,
        EXIT_FAILED},

       // Both: no get.
       {"BothGiven", host, {"-v", "1", "-t", "true", "-s", "false"}, vfConfirmation(true, false),
        {count(), set(1, true, false)}, changed(1, {true, false})},
       {"BothGivenTheOtherWay", host, {"-v", "0", "-t", "false", "-s", "true"},
        vfConfirmation(false, true), {count(), set(0, false, true)}, changed(0, {false, true})},
       {"BothGivenAsTheyAre", host, {"-v", "2", "-t", "true", "-s", "true"},
        vfConfirmation(true, true), {count(), set(2, true, true)}, MIXED},
   };
}

INSTANTIATE_TEST_SUITE_P(Rows, VfSetNamed, testing::ValuesIn(setRows()), setRowName);

} // namespace
