// Only what a driver answered, and what a run says about it:
// - every request goes out with its answer fields preset (register values
//   0, the EEPROM bytes asked for 0, a driver information or device list
//   all 0), so a driver that reports success without writing shows zeros,
//   never an older answer; the trace shows the presets sent;
// - a VF's privileges count only when a get with 0 and a get with 1 in the
//   answer bytes agree (asked once more when they do not);
// - a VF set holds its port's VF lock file, and says so when it cannot;
// - ports whose name is empty or fills its field are kept and reported;
// - a missing port is a failure (1) when start-up lost ports, else a
//   refusal (2);
// - VF ID messages after a failed count and on a port without VFs;
// - EEPROM reads stay inside the EEPROM;
// - "-h" asks for a command's help where an option may stand.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "files.h"
#include "fixture.h"
#include "outcomes.h"

using namespace tarvex_test;
using namespace tarvex_test::outcomes;

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- requests

// The VF gets of one read of VF `vf`: pairs sent with 0, then 1, in both
// answer bytes; the get at index `last` (from 0) ends the read with `rc`.
std::vector<json> getsOf(const Device &d, int vf, int pairs = 1, int last = -1, int rc = 0) {
   std::vector<json> lines;
   for (int k = 0; k < 2 * pairs && (last < 0 || k <= last); k++)
      lines.push_back(vfRequest(d, VF_GET, vf, k % 2, k % 2, k == last ? rc : 0));
   return lines;
}

// `head` followed by each of `parts`.
std::vector<json> then(std::vector<json> head, const std::vector<std::vector<json>> &parts) {
   for (const std::vector<json> &p : parts) head.insert(head.end(), p.begin(), p.end());
   return head;
}

// Register reads of `addresses`, each sending its value as 0.
std::vector<json> readsOf(const Device &p, const std::vector<uint32_t> &addresses) {
   std::vector<json> lines;
   for (uint32_t a : addresses) lines.push_back(registerRequest(p, REG_READ, a, 0));
   return lines;
}

std::vector<uint32_t> upTo(uint32_t length) {
   std::vector<uint32_t> a;
   for (uint32_t i = 0; i < length; i++) a.push_back(i);
   return a;
}

// ---------------------------------------------------------------- texts

const char *flag(bool on) { return on ? "true" : "false"; }

// A register dump's body: "\n%x:\t%02x" opens each row of 16, "   %02x"
// continues it; `byteAt` gives each byte.
template <typename ByteAt>
std::string dumpBody(uint32_t length, ByteAt byteAt) {
   std::string body;
   for (uint32_t i = 0; i < length; i++)
      body += i % 16 == 0 ? formatted("\n%x:\t%02x", i, byteAt(i)) : formatted("   %02x", byteAt(i));
   return body;
}

// EEPROM dump rows of `len` bytes from `offset`: "\n0x%x:\t%02x", then
// "   %02x"; `zeros` for a chunk whose bytes the driver did not write.
std::string eepromDumpRows(uint64_t handle, uint32_t offset, uint32_t len, bool zeros) {
   std::string rows;
   for (uint32_t k = offset; k < offset + len; k++) {
      const unsigned byte = zeros ? 0u : eepromFill(handle, k);
      rows += k % 16 == 0 ? formatted("\n0x%x:\t%02x", k, byte) : formatted("   %02x", byte);
   }
   return rows;
}

// An EEPROM read's row of the bytes at `offset`: "\n0x%x\t%02x", then
// "  %02x".
std::string eepromReadRow(uint64_t handle, uint32_t offset, uint32_t len) {
   std::string row = formatted("\n0x%x\t", offset);
   for (uint32_t k = offset; k < offset + len; k++)
      row += formatted(k == offset ? "%02x" : "  %02x", eepromFill(handle, k));
   return row;
}

// VF get table rows; VFs the sim does not hold are untrusted with spoof
// checking on.
std::string vfRow(int vf, bool trusted = false, bool spoof = true) {
   return formatted("%d\t\t%s\t\t%s\n", vf, flag(trusted), flag(spoof));
}
std::string vfRowUnread(int vf) { return formatted("%d\t\t--\t\t--\n", vf); }

// The test host's port `k` (vmnic<k>) in the port list, or `named` false:
// the same record with an empty name.
std::string nicOf(size_t k, bool named = true) {
   static const uint32_t regLens[] = {64, 128, 256};
   const size_t f = k / 2;
   return nicRecord({named ? "vmnic" + std::to_string(k) : "", FAMILIES[f].name, FAMILIES[f].name,
                     "1.0.0", "1.0", "0000:00:00.0", f == ZORMI ? "4" : "0",
                     flag(FAMILIES[f].vfPrivileges), std::to_string(regLens[f]),
                     f == URVO ? "4096" : "8192"}) +
          "\n";
}

std::string listOf(const std::string &records) {
   return envelope(NIC_LIST_OPEN + records + NIC_LIST_CLOSE);
}

const Device PORTS[] = {VMNIC0, VMNIC1, VMNIC2, VMNIC3, VMNIC4, VMNIC5};

// The port list's requests, one per port `ports` names.
std::vector<json> listRequests(const std::vector<size_t> &ports) {
   std::vector<json> lines;
   for (size_t k : ports) lines.push_back(driverInfoRequest(PORTS[k]));
   return lines;
}

// A port's VF records for VFs `vfs`, each as the sim holds it by default.
std::string vfRecordsOf(const std::string &port, const std::vector<int> &vfs) {
   std::string records;
   for (int vf : vfs) records += vfRecord(port, vf, false, true) + "\n";
   return records;
}

// ---------------------------------------------------------------- hosts

// The test host with `change` made to one device.
json withDevice(const std::string &family, size_t index, const json &change) {
   return hostWith([&](json &h) { device(h, family, index).update(change); });
}

const std::string NAME_32(32, 'v');
const std::string NAME_31(31, 'v');

// ---------------------------------------------------------------- presets

class AnswersPreset : public testing::TestWithParam<Case> {};
TEST_P(AnswersPreset, ShowZeroWhereTheDriverWroteNothing) { runCase(GetParam()); }

std::vector<Case> presetRows() {
   std::vector<Case> rows;
   // A read of 0x10, 0x14 and 0x18 whose 0x14 is answered without a
   // write: 0 in the family's format, not 0x10's value.
   const json unwritten =
       hostWithFaults({{{"callback", 16}, {"address", "0x14"}, {"answer", json::object()}}});
   for (size_t k : {0, 2, 4}) {
      const Device &p = PORTS[k];
      const Family &f = familyOf(p);
      const std::string body = REGISTER_HEADER + registerReadLine(f, 0, 0x10, registerFill(p.handle, 0x10)) +
                               registerReadLine(f, 1, 0x14, 0) +
                               registerReadLine(f, 2, 0x18, registerFill(p.handle, 0x18));
      rows.push_back({std::string("RegisterReadOn") + f.name, unwritten,
                      {REGISTER_READ, "-n", "vmnic" + std::to_string(k), "-a", "10", "-c", "3"},
                      blockOf(REGISTER_READ, body), readsOf(p, {0x10, 0x14, 0x18})});
   }
   // The dump's byte 0x11 answered without a write is 00, not byte 0x10.
   rows.push_back({"RegisterDump",
                   hostWithFaults({{{"callback", 16}, {"address", 0x11}, {"silent", true}}}),
                   {REGISTER_DUMP, "-n", "vmnic0"},
                   blockOf(REGISTER_DUMP, dumpBody(64, [](uint32_t i) {
                              return i == 0x11 ? 0u : registerFill(VMNIC0.handle, i) & 0xff;
                           })),
                   readsOf(VMNIC0, upTo(64))});
   // vmnic2's second chunk answered without a write: zeros, not the first
   // chunk's bytes still in the envelope.
   rows.push_back({"EepromDumpChunk",
                   hostWithFaults({{{"callback", 19}, {"offset", 4096}, {"answer", json::object()}}}),
                   {EEPROM_DUMP, "-n", "vmnic2"},
                   blockOf(EEPROM_DUMP, eepromDumpRows(VMNIC2.handle, 0, 4096, false) +
                                            eepromDumpRows(VMNIC2.handle, 4096, 4096, true)),
                   {driverInfoRequest(VMNIC2), eepromRequest(VMNIC2, 0, 4096),
                    eepromRequest(VMNIC2, 0, 4096), eepromRequest(VMNIC2, 4096, 4096)}});
   // vmnic3's driver information answered without a write: empty texts and
   // zeros, not vmnic2's answer; its name and register-dump length are the
   // program's own.
   {
      std::string records;
      for (size_t k = 0; k < 6; k++)
         records += k != 3 ? nicOf(k)
                           : nicRecord({"vmnic3", "pemrax", "", "", "", "", "0", "false", "128", "0"}) + "\n";
      rows.push_back({"PortListDriverInformation",
                      hostWithFaults({{{"callback", 17}, {"handle", 0x2001}, {"nth", 2}, {"silent", true}}}),
                      {NIC_LIST}, listOf(records), listRequests({0, 1, 2, 3, 4, 5})});
   }
   // Start-up's name request of vmnic3 answered without a write: no name
   // (not vmnic2's), so its record has an empty one.
   {
      std::string records;
      for (size_t k = 0; k < 6; k++) records += nicOf(k, k != 3);
      rows.push_back({"NameRequest",
                      hostWithFaults({{{"callback", 17}, {"handle", 0x2001}, {"nth", 1}, {"silent", true}}}),
                      {NIC_LIST}, listOf(records), listRequests({0, 1, 2, 3, 4, 5}),
                      nameNotValid("pemrax device 1"), EXIT_FAILED});
   }
   // pemrax's device lists answered without a write: no ports. Both lists:
   // the family has none; the second only: the first list's ports are not
   // in it, so they get no name and no record.
   for (const json &rule : {json{{"family", "pemrax"}, {"callback", 18}, {"silent", true}},
                            json{{"family", "pemrax"}, {"callback", 18}, {"nth", 2}, {"silent", true}}})
      rows.push_back({rule.contains("nth") ? "SecondDeviceList" : "BothDeviceLists",
                      hostWithFaults(json::array({rule})), {NIC_LIST},
                      listOf(nicOf(0) + nicOf(1) + nicOf(4) + nicOf(5)), listRequests({0, 1, 4, 5})});
   return rows;
}

INSTANTIATE_TEST_SUITE_P(Rows, AnswersPreset, testing::ValuesIn(presetRows()), caseName);

// ---------------------------------------------------------------- VF privileges

class AnswersVfConfirmed : public testing::TestWithParam<Case> {};
TEST_P(AnswersVfConfirmed, OnlyWhenTwoGetsAgree) { runCase(GetParam()); }

std::vector<Case> vfRows() {
   const json none = json::object();
   auto at = [](int vf, const json &action, int nth = 0) {
      json rule = {{"callback", 19}, {"cmd", VF_GET}, {"vf", vf}};
      if (nth) rule["nth"] = nth;
      rule.update(action);
      return hostWithFaults(json::array({rule}));
   };
   const json answerNone = {{"answer", json::object()}};
   const json silent = {{"silent", true}};
   const std::vector<json> count = {driverInfoRequest(VMNIC4)};
   // VF 0 with the privileges given, its second get answered without a
   // write: the preset 1 comes back in both bytes.
   auto secondUnwritten = [&](bool trusted, bool spoof) {
      json h = withDevice("zormi", 0, {{"vfs", {{{"trusted", trusted}, {"spoofchk", spoof}}}}});
      addFault(h, {{"callback", 19}, {"cmd", VF_GET}, {"vf", 0}, {"nth", 2}, {"answer", none}});
      return h;
   };
   const std::vector<std::string> getVf0 = {SRIOV_VF_GET, "-n", "vmnic4", "-v", "0"};
   const std::vector<std::string> getOne = {SRIOV_VF_GET, "-n", "vmnic4", "-v", "1"};
   return {
       // Presets 0, then 1; the answers agree.
       {"GetOfOneVf", testHost(), getOne, blockOf(SRIOV_VF_GET, VF_HEADER + vfRow(1)),
        then(count, {getsOf(VMNIC4, 1)})},
       {"GetOfOneVfAnsweredWithoutWriting", at(1, answerNone), getOne,
        blockOf(SRIOV_VF_GET, VF_HEADER + GET_FAILED), then(count, {getsOf(VMNIC4, 1, 2)}), "",
        EXIT_FAILED},
       {"GetOfOneVfSilent", at(1, silent), getOne, blockOf(SRIOV_VF_GET, VF_HEADER + GET_FAILED),
        then(count, {getsOf(VMNIC4, 1, 2)}), "", EXIT_FAILED},
       // A refused or failed get ends the read at once.
       {"SecondGetRefused", at(1, {{"status", 5}}, 2), getOne,
        blockOf(SRIOV_VF_GET, VF_HEADER + GET_FAILED), then(count, {getsOf(VMNIC4, 1, 1, 1, 0)}), "",
        EXIT_FAILED},
       {"FirstGetFails", at(1, {{"rc", 3}}, 1), getOne, blockOf(SRIOV_VF_GET, VF_HEADER + GET_FAILED),
        then(count, {getsOf(VMNIC4, 1, 1, 0, 3)}), "", EXIT_FAILED},
       {"TableRow", at(2, silent), {SRIOV_VF_GET, "-n", "vmnic4"},
        blockOf(SRIOV_VF_GET, VF_HEADER + vfRow(0) + vfRow(1) + vfRowUnread(2) + vfRow(3) + GET_FAILED),
        then(count, {getsOf(VMNIC4, 0), getsOf(VMNIC4, 1), getsOf(VMNIC4, 2, 2), getsOf(VMNIC4, 3)}),
        "", EXIT_FAILED},
       {"ListRecord", at(1, answerNone), {SRIOV_VF_LIST, "-n", "vmnic4"},
        envelope(NIC_LIST_OPEN + vfRecordsOf("vmnic4", {0, 2, 3}) + NIC_LIST_CLOSE),
        then(count, {getsOf(VMNIC4, 0), getsOf(VMNIC4, 1, 2), getsOf(VMNIC4, 2), getsOf(VMNIC4, 3)}),
        vfNotAvailable("vmnic4", 1), EXIT_FAILED},
       // The privilege left out cannot be read: no set.
       {"SetOfTrustedModeAfterAGetAnsweredWithoutWriting", at(0, answerNone),
        {SRIOV_VF_SET, "-n", "vmnic4", "-v", "0", "-t", "true"}, blockOf(SRIOV_VF_SET, GET_FAILED),
        then(count, {getsOf(VMNIC4, 0, 2)}), "", EXIT_FAILED},
       {"SetOfSpoofCheckAfterASilentGet", at(0, silent),
        {SRIOV_VF_SET, "-n", "vmnic4", "-v", "0", "-s", "false"}, blockOf(SRIOV_VF_SET, GET_FAILED),
        then(count, {getsOf(VMNIC4, 0, 2)}), "", EXIT_FAILED},
       // The second get answered without a write gives back its preset 1,
       // which disagrees; the pair asked again agrees on the VF's own.
       {"FirstPairDisagreesInTrustedMode", secondUnwritten(false, true), getVf0,
        blockOf(SRIOV_VF_GET, VF_HEADER + vfRow(0, false, true)), then(count, {getsOf(VMNIC4, 0, 2)})},
       {"FirstPairDisagreesInSpoofCheck", secondUnwritten(true, false), getVf0,
        blockOf(SRIOV_VF_GET, VF_HEADER + vfRow(0, true, false)), then(count, {getsOf(VMNIC4, 0, 2)})},
       {"FirstPairDisagreesOnASet", secondUnwritten(false, false),
        {SRIOV_VF_SET, "-n", "vmnic4", "-v", "0", "-t", "true"},
        blockOf(SRIOV_VF_SET, vfConfirmation(true, false)),
        then(count, {getsOf(VMNIC4, 0, 2), {vfRequest(VMNIC4, VF_SET, 0, 1, 0)}})},
   };
}

INSTANTIATE_TEST_SUITE_P(Rows, AnswersVfConfirmed, testing::ValuesIn(vfRows()), caseName);

// ---------------------------------------------------------------- VF lock

// A VF set of vmnic4's VF 1, both privileges given: the count, the set.
Case setOfVf1(const std::string &name, const std::string &state, const std::string &err = "") {
   Case c{name, testHost(), {SRIOV_VF_SET, "-n", "vmnic4", "-v", "1", "-t", "true", "-s", "false"},
          blockOf(SRIOV_VF_SET, vfConfirmation(true, false)),
          {driverInfoRequest(VMNIC4), vfRequest(VMNIC4, VF_SET, 1, 1, 0)}, err};
   c.statePath = state;
   return c;
}

// Read back: VF 1 as the set left it.
void expectVf1Set(const std::string &state) {
   Case c{"ReadBack", testHost(), {SRIOV_VF_GET, "-n", "vmnic4", "-v", "1"},
          blockOf(SRIOV_VF_GET, VF_HEADER + vfRow(1, true, false)),
          {driverInfoRequest(VMNIC4), vfRequest(VMNIC4, VF_GET, 1, 0, 0),
           vfRequest(VMNIC4, VF_GET, 1, 1, 1)}};
   c.statePath = state;
   runCase(c);
}

// With a state file, the set creates its port's lock file beside it (only
// its owner may open it) and says nothing; the runs after the first find
// it there.
TEST(AnswersVfLock, ASetTakesItsPortsLockFileSilently) {
   TempDir dir("tarvex-lock");
   const std::string state = (dir.path / "state.json").string();
   runCase(setOfVf1("BothPrivileges", state));
   const fs::path lock = state + ".zormi-3000.lock";
   ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(lock))) << lock;
   EXPECT_EQ(fs::status(lock).permissions() & fs::perms::all,
             fs::perms::owner_read | fs::perms::owner_write);
   expectVf1Set(state);

   // One privilege: the read and the set under vmnic5's own lock.
   Case one{"OnePrivilege", testHost(), {SRIOV_VF_SET, "-n", "vmnic5", "-v", "2", "-t", "true"},
            blockOf(SRIOV_VF_SET, vfConfirmation(true, true)),
            then({driverInfoRequest(VMNIC5)}, {getsOf(VMNIC5, 2), {vfRequest(VMNIC5, VF_SET, 2, 1, 1)}})};
   one.statePath = state;
   runCase(one);
   EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(state + ".zormi-3001.lock")));
}

// A lock file that cannot be opened: said on standard error, and the set
// goes on. A directory cannot be opened for writing; a link is not
// followed, so nothing is created where it points.
TEST(AnswersVfLock, ALockFileThatCannotBeOpenedIsSaidAndTheSetGoesOn) {
   {
      TempDir dir("tarvex-lock");
      const std::string state = (dir.path / "state.json").string();
      fs::create_directory(state + ".zormi-3000.lock");
      runCase(setOfVf1("LockPathIsADirectory", state, noLock("vmnic4", "Is a directory")));
      expectVf1Set(state);
   }
   {
      TempDir dir("tarvex-lock");
      const std::string state = (dir.path / "state.json").string();
      const fs::path target = dir.path / "elsewhere";
      fs::create_symlink(target, state + ".zormi-3000.lock");
      runCase(setOfVf1("LockPathIsALink", state, noLock("vmnic4", "Too many levels of symbolic links")));
      EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << "the link was followed";
      expectVf1Set(state);
   }
}

// The lock files in the directory a run starts in.
std::set<std::string> lockFilesHere() {
   std::set<std::string> found;
   for (const auto &entry : fs::directory_iterator(fs::current_path()))
      if (entry.path().extension() == ".lock") found.insert(entry.path().filename().string());
   return found;
}

// Without a state file there is no lock: no line, no file.
TEST(AnswersVfLock, WithoutAStateFileThereIsNoLock) {
   const std::set<std::string> before = lockFilesHere();
   runCase(setOfVf1("NoStateFile", ""));
   EXPECT_EQ(lockFilesHere(), before);
}

// ---------------------------------------------------------------- unnamed ports

class AnswersUnnamedPort : public testing::TestWithParam<Case> {};
TEST_P(AnswersUnnamedPort, IsListedWithoutANameAndFails) { runCase(GetParam()); }

std::vector<Case> unnamedRows() {
   std::vector<Case> rows;
   // The port list: the record with an empty name, and a line on standard
   // error by the port's family and place.
   for (const std::string &name : {std::string(), NAME_32}) {
      std::string records;
      for (size_t k = 0; k < 6; k++) records += nicOf(k, k != 3);
      rows.push_back({name.empty() ? "EmptyNameInThePortList" : "NameFillingItsFieldInThePortList",
                      withDevice("pemrax", 1, {{"vmnic", name}}), {NIC_LIST}, listOf(records),
                      listRequests({0, 1, 2, 3, 4, 5}), nameNotValid("pemrax device 1"), EXIT_FAILED});
   }
   // The VF list of all: no request for the unnamed zormi port, its line,
   // the other port's records as ever.
   const std::vector<int> all = {0, 1, 2, 3};
   auto allVfs = [](const Device &p) {
      return then({driverInfoRequest(p)}, {getsOf(p, 0), getsOf(p, 1), getsOf(p, 2), getsOf(p, 3)});
   };
   const std::vector<json> vmnic4Requests = allVfs(VMNIC4), vmnic5Requests = allVfs(VMNIC5);
   rows.push_back({"EmptyNameInTheVfList", withDevice("zormi", 1, {{"vmnic", ""}}), {SRIOV_VF_LIST},
                   envelope(NIC_LIST_OPEN + vfRecordsOf("vmnic4", all) + NIC_LIST_CLOSE), vmnic4Requests,
                   nameNotValid("zormi device 1"), EXIT_FAILED});
   rows.push_back({"NameFillingItsFieldInTheVfList", withDevice("zormi", 0, {{"vmnic", NAME_32}}),
                   {SRIOV_VF_LIST}, envelope(NIC_LIST_OPEN + vfRecordsOf("vmnic5", all) + NIC_LIST_CLOSE),
                   vmnic5Requests, nameNotValid("zormi device 0"), EXIT_FAILED});
   rows.push_back({"NameNotAvailableInTheVfList",
                   hostWithFaults({{{"callback", 17}, {"handle", 0x3000}, {"nth", 1}, {"rc", 1}}}),
                   {SRIOV_VF_LIST}, envelope(NIC_LIST_OPEN + vfRecordsOf("vmnic5", all) + NIC_LIST_CLOSE),
                   vmnic5Requests, nameNotAvailable("zormi device 0"), EXIT_FAILED});
   return rows;
}

INSTANTIATE_TEST_SUITE_P(Rows, AnswersUnnamedPort, testing::ValuesIn(unnamedRows()), caseName);

// ---------------------------------------------------------------- missing port

class AnswersMissingPort : public testing::TestWithParam<Case> {};
TEST_P(AnswersMissingPort, FailsWhenStartUpLostPortsElseIsRefused) { runCase(GetParam()); }

Case missing(const std::string &name, const std::string &port, const json &host, int status,
             const std::string &err = "") {
   Case c = refusedRow(name, {REGISTER_READ, "-n", port, "-a", "0"}, NO_PORT, host, err);
   c.status = status;
   return c;
}

std::vector<Case> missingRows() {
   const json urvoList = hostWithFaults({{{"family", "urvo"}, {"callback", 18}, {"rc", 1}}});
   const json secondUrvoList =
       hostWithFaults({{{"family", "urvo"}, {"callback", 18}, {"nth", 2}, {"status", 4}}});
   const json vmnic1Name = hostWithFaults({{{"callback", 17}, {"handle", 0x1001}, {"nth", 1}, {"rc", 1}}});
   const json silentList =
       hostWithFaults({{{"family", "urvo"}, {"callback", 18}, {"nth", 2}, {"silent", true}}});
   const json urvoClosed = hostWith([](json &h) { h["families"]["urvo"] = {{"open", false}}; });
   const json zormiLength =
       hostWithFaults({{{"family", "zormi"}, {"callback", 17}, {"handle", 0}, {"rc", 1}}});
   return {
       missing("AfterTheDeviceListFailed", "vmnic0", urvoList, EXIT_FAILED, deviceListNotAvailable("urvo")),
       missing("AfterTheSecondDeviceListWasRefused", "vmnic0", secondUrvoList, EXIT_FAILED,
               deviceListNotAvailable("urvo")),
       missing("AfterTheSecondDeviceListHeldNone", "vmnic1", silentList, EXIT_FAILED),
       missing("AfterItsNameRequestFailed", "vmnic1", vmnic1Name, EXIT_FAILED),
       // Any name may be the lost port's.
       missing("TypoAfterANameRequestFailed", "vmnic9", vmnic1Name, EXIT_FAILED),
       missing("AfterAnEmptyName", "vmnic1", withDevice("urvo", 1, {{"vmnic", ""}}), EXIT_FAILED),
       // A name filling its field names no port, nor does its start.
       missing("NameFillingItsField", NAME_32, withDevice("urvo", 1, {{"vmnic", NAME_32}}), EXIT_FAILED),
       missing("StartOfANameFillingItsField", NAME_31, withDevice("urvo", 1, {{"vmnic", NAME_32}}),
               EXIT_FAILED),
       // A family that did not open, or a failed length query, loses no port.
       missing("AfterItsFamilyDidNotOpen", "vmnic0", urvoClosed, EXIT_REFUSED, INIT_1G),
       missing("AfterALengthQueryFailed", "vmnic9", zormiLength, EXIT_REFUSED, lengthNotAvailable("zormi")),
       missing("Typo", "vmnic9", testHost(), EXIT_REFUSED),
   };
}

INSTANTIATE_TEST_SUITE_P(Rows, AnswersMissingPort, testing::ValuesIn(missingRows()), caseName);

// ---------------------------------------------------------------- VF ID messages

class AnswersVfIdMessage : public testing::TestWithParam<Case> {};
TEST_P(AnswersVfIdMessage, SaysWhatIsKnown) { runCase(GetParam()); }

std::vector<Case> vfIdRows() {
   auto countQuery = [](const json &action) {
      json rule = {{"callback", 17}, {"handle", 0x3000}, {"nth", 2}};
      rule.update(action);
      return hostWithFaults(json::array({rule}));
   };
   const json fails = countQuery({{"rc", 1}});
   const json refused = countQuery({{"status", -5}});
   const std::vector<std::string> setVf1 = {SRIOV_VF_SET, "-n", "vmnic4", "-v", "1", "-t", "true"};
   const std::vector<std::string> getVf2 = {SRIOV_VF_GET, "-n", "vmnic4", "-v", "2"};
   const json noVfs4 = withDevice("zormi", 0, {{"numVfs", 0}});
   const json noVfs5 = withDevice("zormi", 1, {{"numVfs", 0}});
   return {
       // No count: the error line alone, whatever the VF number.
       {"SetAfterAFailedCount", fails, setVf1, blockOf(SRIOV_VF_SET, GET_FAILED),
        {driverInfoRequest(VMNIC4, 1)}, "", EXIT_FAILED},
       {"GetAfterAFailedCount", fails, getVf2, blockOf(SRIOV_VF_GET, GET_FAILED),
        {driverInfoRequest(VMNIC4, 1)}, "", EXIT_FAILED},
       {"GetOfAnyVfAfterARefusedCount", refused, {SRIOV_VF_GET, "-n", "vmnic4", "-v", "99"},
        blockOf(SRIOV_VF_GET, GET_FAILED), {driverInfoRequest(VMNIC4)}, "", EXIT_FAILED},
       // Without -v as before: the table, empty.
       {"GetOfAllAfterAFailedCount", fails, {SRIOV_VF_GET, "-n", "vmnic4"},
        blockOf(SRIOV_VF_GET, GET_FAILED + VF_HEADER), {driverInfoRequest(VMNIC4, 1)}, "", EXIT_FAILED},
       // A port without VFs names itself; nothing is sent after the count.
       {"GetOnAPortWithoutVfs", noVfs4, {SRIOV_VF_GET, "-n", "vmnic4", "-v", "0"},
        blockOf(SRIOV_VF_GET, noVfs(0, "vmnic4")), {driverInfoRequest(VMNIC4)}, "", EXIT_REFUSED},
       {"SetOnAPortWithoutVfs", noVfs5, {SRIOV_VF_SET, "-n", "vmnic5", "-v", "0", "-t", "true", "-s", "true"},
        blockOf(SRIOV_VF_SET, noVfs(0, "vmnic5")), {driverInfoRequest(VMNIC5)}, "", EXIT_REFUSED},
       {"NegativeVfOnAPortWithoutVfs", noVfs5, {SRIOV_VF_SET, "-n", "vmnic5", "-v", "-3", "-s", "true"},
        blockOf(SRIOV_VF_SET, noVfs(-3, "vmnic5")), {driverInfoRequest(VMNIC5)}, "", EXIT_REFUSED},
       // A count answered without a write is 0, not start-up's answer.
       {"GetAfterASilentCount", countQuery({{"silent", true}}), {SRIOV_VF_GET, "-n", "vmnic4", "-v", "0"},
        blockOf(SRIOV_VF_GET, noVfs(0, "vmnic4")), {driverInfoRequest(VMNIC4)}, "", EXIT_REFUSED},
       {"GetOfAllOnAPortWithoutVfs", noVfs4, {SRIOV_VF_GET, "-n", "vmnic4"}, blockOf(SRIOV_VF_GET, VF_HEADER),
        {driverInfoRequest(VMNIC4)}},
   };
}

INSTANTIATE_TEST_SUITE_P(Rows, AnswersVfIdMessage, testing::ValuesIn(vfIdRows()), caseName);

// ---------------------------------------------------------------- EEPROM range

class AnswersEepromRange : public testing::TestWithParam<Case> {};
TEST_P(AnswersEepromRange, ReadsOnlyInsideTheEeprom) { runCase(GetParam()); }

std::vector<Case> eepromRows() {
   // vmnic1's EEPROM is 2048 bytes (0x800).
   const json host = withDevice("urvo", 1, {{"eepromLen", 2048}});
   auto read = [](const std::string &offset, const std::string &length) {
      std::vector<std::string> args = {EEPROM_READ, "-n", "vmnic1", "-o", offset};
      if (!length.empty()) args.insert(args.end(), {"-l", length});
      return args;
   };
   // Start-up learns a length of 0 for vmnic1, whose EEPROM is 4096 bytes.
   const json unknown = hostWithFaults(
       {{{"callback", 17}, {"handle", 0x1001}, {"nth", 1}, {"answer", {{"eepromLen", 0}}}}});
   const std::string failedEnd = "\n" + GET_FAILED;
   return {
       refusedRow("LengthPastTheEnd", read("7f0", "17"), LENGTH_OUT_OF_RANGE, host),
       refusedRow("LengthPastTheEndFromZero", read("0", "2049"), LENGTH_OUT_OF_RANGE, host),
       refusedRow("OffsetAtTheEnd", read("800", "1"), OFFSET_OUT_OF_RANGE, host),
       refusedRow("NegativeOffset", read("-1", "1"), OFFSET_OUT_OF_RANGE, host),
       // An offset near 2^32 does not wrap round to the start.
       refusedRow("OffsetNear4G", read("fffffff8", "32"), OFFSET_OUT_OF_RANGE, host),
       {"UpToTheEnd", host, read("7f0", "16"),
        blockOf(EEPROM_READ, EEPROM_HEADER + eepromReadRow(VMNIC1.handle, 0x7f0, 16)),
        {eepromRequest(VMNIC1, 0x7f0, 16)}},
       {"LastByte", host, read("7ff", "1"),
        blockOf(EEPROM_READ, EEPROM_HEADER + eepromReadRow(VMNIC1.handle, 0x7ff, 1)),
        {eepromRequest(VMNIC1, 0x7ff, 1)}},
       // No bytes asked for: sent as ever, and the driver refuses the offset.
       {"NoBytesPastTheEnd", host, read("900", "0"), blockOf(EEPROM_READ, EEPROM_HEADER + failedEnd),
        {eepromRequest(VMNIC1, 0x900, 0, 1)}, "", EXIT_FAILED},
       {"NoLengthPastTheEnd", host, read("900", ""), blockOf(EEPROM_READ, EEPROM_HEADER + failedEnd),
        {eepromRequest(VMNIC1, 0x900, 0, 1)}, "", EXIT_FAILED},
       // A length of 0 is not known: nothing is checked, the driver answers.
       {"UnknownLength", unknown, read("ff8", "8"),
        blockOf(EEPROM_READ, EEPROM_HEADER + eepromReadRow(VMNIC1.handle, 0xff8, 8)),
        {eepromRequest(VMNIC1, 0xff8, 8)}},
       {"UnknownLengthPastTheDevicesEnd", unknown, read("1000", "1"),
        blockOf(EEPROM_READ, EEPROM_HEADER + "\n0x1000\t--" + failedEnd),
        {eepromRequest(VMNIC1, 0x1000, 1, 1)}, "", EXIT_FAILED},
   };
}

INSTANTIATE_TEST_SUITE_P(Rows, AnswersEepromRange, testing::ValuesIn(eepromRows()), caseName);

// ---------------------------------------------------------------- -h

class AnswersShortHelp : public testing::TestWithParam<Case> {};
TEST_P(AnswersShortHelp, AsksForTheCommandsHelpWhereAnOptionMayStand) { runCase(GetParam()); }

Case helpOf(const std::string &name, const std::vector<std::string> &args, const json &host = testHost()) {
   Case c{name, host, args, commandHelp(*commandNamed(args[0])), {}, "", EXIT_DONE};
   c.callsLibrary = false;
   c.plainText = true;
   return c;
}

std::vector<Case> shortHelpRows() {
   return {
       helpOf("Alone", {REGISTER_READ, "-h"}),
       helpOf("AfterAnOption", {REGISTER_READ, "-n", "vmnic0", "-h"}),
       helpOf("CommandWithoutOptions", {NIC_LIST, "-h"}),
       // Nothing is set.
       helpOf("AmongASetsOptions", {SRIOV_VF_SET, "-n", "vmnic4", "-v", "0", "-h", "-t", "true"}),
       helpOf("NoFamilyOpens", {EEPROM_DUMP, "-h"}, noFamilyOpens()),
       // As an option's value, after the end of options, or with more
       // letters it is no help.
       refusedRow("ValueOfAnOption", {REGISTER_READ, "-n", "-h", "-a", "0"}, NO_PORT),
       refusedRow("ValueOfTheAddress", {REGISTER_READ, "-n", "vmnic0", "-a", "-h"}, ADDRESS_NOT_VALID),
       refusedRow("AfterTheEndOfOptions", {REGISTER_READ, "-n", "vmnic0", "-a", "0", "--", "-h"},
                  unexpected("-h")),
       refusedRow("WithMoreLetters", {REGISTER_READ, "-hn", "vmnic0", "-a", "0"}, unknownOption("-h")),
   };
}

INSTANTIATE_TEST_SUITE_P(Rows, AnswersShortHelp, testing::ValuesIn(shortHelpRows()), caseName);

// ---------------------------------------------------------------- both outputs closed

// Standard output and standard error both closed: standard error is opened
// on /dev/null (which the lowest free descriptor, 1, gets first, and is
// moved to 2), and without standard output nothing is asked. All that
// shows is the exit status: no crash, no library call, no change stored,
// no lock file.
TEST(AnswersClosedOutputs, ExitOneAndAskNothing) {
   TempDir dir("tarvex-closed");
   const std::string state = (dir.path / "state.json").string();
   for (const std::vector<std::string> &args :
        {std::vector<std::string>{SRIOV_VF_SET, "-n", "vmnic4", "-v", "1", "-t", "true"},
         std::vector<std::string>{REGISTER_READ, "-n", "vmnic0", "-a", "0"},
         std::vector<std::string>{"tarvex.no-such-command"}}) {
      Invocation inv;
      inv.host = testHost();
      inv.args = args;
      inv.statePath = state;
      inv.stdoutTo = Stdout::Closed;
      inv.stderrClosed = true;
      const Result r = runBoth(inv);
      EXPECT_EQ(r.status, EXIT_FAILED) << args[0];
      EXPECT_EQ(r.trace, std::vector<json>{}) << args[0] << ": a library call was made";
   }
   EXPECT_FALSE(fs::exists(state)) << "a change was stored";
   EXPECT_FALSE(fs::exists(state + ".zormi-3000.lock")) << "a lock file was made";
}

} // namespace
