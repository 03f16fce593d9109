// Fault rows: every kind of request, of the commands and of start-up, once
// with a failed call (`rc`) and once refused by the driver (`status`: the
// call returns 0, only the envelope's status word is set), at the first, a
// middle and the last value of a read or dump. Each row is the whole run:
// output, standard error, exit status, start-up's requests and the
// command's. The host makes every envelope hold an older answer that
// differs from the true one, so a printed value of a failed request would
// show; every line keeps its label, and one error line follows the last.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "fixture.h"
#include "outcomes.h"

using namespace tarvex_test;
using namespace tarvex_test::outcomes;

namespace {

// How a request fails, and the result its trace line then shows.
struct Fault {
   const char *name;
   json action;
   int rc;
};
const Fault FAULTS[] = {{"Rc", {{"rc", 3}}, 3}, {"Status", {{"status", 5}}, 0}};

// The test host where an envelope's older answer is never the true one:
// vmnic2 and vmnic3 answer driver texts, a PCI address and a VF count of
// their own (the family-wide answer left in the envelope has pemrax's
// defaults); zormi's family-wide answer claims 2 VFs and 32 EEPROM bytes;
// vmnic4's four VFs are in four different states, and its EEPROM of 8200
// bytes is read in two chunks and a tail. zormi's register window is 0x30
// bytes.
json faultHost() {
   return hostWith([](json &h) {
      h["families"]["zormi"]["regdumpLen"] = 0x30;
      for (size_t i = 0; i < 2; i++) {
         json &d = device(h, "pemrax", i);
         d.update({{"driver", "pmx-drv"}, {"version", "9.9.9"}, {"fwVersion", "7.7"},
                   {"bus", 4}, {"function", i}, {"numVfs", 3}});
      }
      json &z = device(h, "zormi", 0);
      z["eepromLen"] = 8200;
      z["vfs"] = json::parse(R"([{"trusted": true,  "spoofchk": false},
                                 {"trusted": false, "spoofchk": true},
                                 {"trusted": true,  "spoofchk": true},
                                 {"trusted": false, "spoofchk": false}])");
      addFault(h, {{"family", "zormi"}, {"callback", 17}, {"handle", 0},
                   {"answer", {{"numVfs", 2}, {"eepromLen", 32}}}});
   });
}

// vmnic4's VFs as the host sets them.
const bool TRUSTED[4] = {true, false, true, false};
const bool SPOOF[4] = {false, true, true, false};

// The fault host with `how` put on the requests each of `matches` picks,
// before the host's own rule, so that it decides the requests both match.
json faultAt(const std::vector<json> &matches, const Fault &how) {
   static const json base = faultHost();
   json h = base;
   json rules = json::array();
   for (json m : matches) {
      m.update(how.action);
      rules.push_back(m);
   }
   for (const json &own : h["faults"]) rules.push_back(own);
   h["faults"] = rules;
   return h;
}

// ---------------------------------------------------------------- start-up

// Start-up's requests on the fault host: both device lists of each family
// (the second followed by its ports' name requests), then the three
// family-wide length queries. The lines a row changes, by position.
enum StartUpLine : size_t {
   LIST1_PEMRAX = 1,
   LIST2_PEMRAX = 6,
   NAME_VMNIC2 = 7,
   NAME_VMNIC3 = 8,
   LENGTH_PEMRAX = 13,
   LENGTH_ZORMI = 14,
};

std::vector<json> startUpLines(int rc = 0, const std::set<size_t> &failing = {},
                               const std::set<size_t> &missing = {}) {
   static const std::vector<json> every = [] {
      std::vector<json> all;
      for (const Family &f : FAMILIES) all.push_back(deviceListRequest(f.name));
      for (size_t f = 0; f < FAMILY_COUNT; f++) {
         all.push_back(deviceListRequest(FAMILIES[f].name));
         for (uint64_t i = 0; i < 2; i++)
            all.push_back(driverInfoRequest({FAMILIES[f].name, 0x1000 * (f + 1) + i}));
      }
      for (const Family &f : FAMILIES) all.push_back(driverInfoRequest({f.name, 0}));
      return all;
   }();
   std::vector<json> all = every;
   std::vector<json> lines;
   for (size_t k = 0; k < all.size(); k++) {
      if (missing.count(k)) continue;
      if (failing.count(k)) all[k]["rc"] = rc;
      lines.push_back(all[k]);
   }
   return lines;
}

// One row: the run, and the start-up requests it must begin with.
struct FaultRow {
   Case run;
   std::vector<json> startUp = startUpLines();
};

void PrintTo(const FaultRow *row, std::ostream *os) { *os << row->run.name; }

// ---------------------------------------------------------------- texts

// After the last line of a read or dump in which a value failed.
std::string failedEnd(bool failed) { return failed ? "\n" + GET_FAILED : ""; }

const size_t NONE = SIZE_MAX;

// A register read of vmnic4 (zormi: each value as "0x%x") of `addresses`,
// the one at `failed` failing: the block, and the requests, each sending
// its value as 0.
std::string readOut(const std::vector<uint32_t> &addresses, const std::set<size_t> &failed) {
   std::string body = REGISTER_HEADER;
   for (size_t k = 0; k < addresses.size(); k++)
      body += formatted(k == 0 ? "\n0x%x\t\t" : "\n0x%x\t", addresses[k]) +
              (failed.count(k) ? "--" : formatted("0x%x", registerFill(VMNIC4.handle, addresses[k])));
   return blockOf(REGISTER_READ, body + failedEnd(!failed.empty()));
}

std::vector<json> readSent(const Device &p, const std::vector<uint32_t> &addresses,
                           const std::set<size_t> &failed, int rc) {
   std::vector<json> lines;
   for (size_t k = 0; k < addresses.size(); k++)
      lines.push_back(registerRequest(p, REG_READ, addresses[k], 0, failed.count(k) ? rc : 0));
   return lines;
}

// A register dump of `length` bytes of `p`: rows of 16 headed by their
// offset, "--" for the bytes at `failed`.
std::string dumpOut(const Device &p, uint32_t length, const std::set<uint32_t> &failed) {
   std::string body;
   for (uint32_t i = 0; i < length; i++)
      body += (i % 16 == 0 ? formatted("\n%x:\t", i) : "   ") +
              (failed.count(i) ? "--" : formatted("%02x", registerFill(p.handle, i) & 0xff));
   return blockOf(REGISTER_DUMP, body + failedEnd(!failed.empty()));
}

std::vector<uint32_t> upTo(uint32_t length) {
   std::vector<uint32_t> a;
   for (uint32_t i = 0; i < length; i++) a.push_back(i);
   return a;
}

// An EEPROM read of `length` bytes from `offset` whose request failed: the
// header, its rows of 16 labelled from the offset asked, each byte "--",
// then the error line.
std::string eepromReadFailedOut(uint32_t offset, uint32_t length) {
   std::string body = EEPROM_HEADER;
   for (uint32_t l = 0; l < length; l++)
      body += (l % 16 == 0 ? formatted("\n0x%x\t", offset + l) : "  ") + "--";
   return blockOf(EEPROM_READ, body + failedEnd(true));
}

// vmnic4's EEPROM dump: its chunks (offset and length) and the rows of
// each, labelled by offset, every byte "--" in the chunk at `failed`.
struct Chunk {
   uint64_t offset, len;
};
const std::vector<Chunk> CHUNKS = {{0, 4096}, {4096, 4096}, {8192, 8}};

// The rows of chunk `c`, answered or not, each built once.
const std::string &chunkRows(size_t c, bool answered) {
   static std::vector<std::string> rows[2];
   std::vector<std::string> &built = rows[answered];
   if (built.empty()) {
      for (const Chunk &chunk : CHUNKS) {
         std::string text;
         for (uint64_t k = chunk.offset; k < chunk.offset + chunk.len; k++) {
            text += k % 16 == 0 ? formatted("\n0x%llx:\t", static_cast<unsigned long long>(k)) : "   ";
            text += answered ? formatted("%02x", eepromFill(VMNIC4.handle, k)) : "--";
         }
         built.push_back(text);
      }
   }
   return built[c];
}

std::string eepromDumpOut(size_t failed) {
   std::string body;
   for (size_t c = 0; c < CHUNKS.size(); c++) body += chunkRows(c, c != failed);
   return blockOf(EEPROM_DUMP, body + failedEnd(failed != NONE));
}

// The length query, the read at offset 0, then the chunks; `initialRc` and
// `chunkRc` the results of the read at 0 and of the chunk at `failed`.
std::vector<json> eepromDumpSent(int initialRc, size_t failed, int chunkRc) {
   std::vector<json> lines = {driverInfoRequest(VMNIC4), eepromRequest(VMNIC4, 0, 4096, initialRc)};
   for (size_t c = 0; c < CHUNKS.size(); c++)
      lines.push_back(eepromRequest(VMNIC4, CHUNKS[c].offset, CHUNKS[c].len, c == failed ? chunkRc : 0));
   return lines;
}

std::string vfRow(int vf, bool answered) {
   if (!answered) return formatted("%d\t\t--\t\t--\n", vf);
   return formatted("%d\t\t%s\t\t%s\n", vf, TRUSTED[vf] ? "true" : "false", SPOOF[vf] ? "true" : "false");
}

// A get of all four VFs of vmnic4, the one `failed` failing: every row, "--"
// for both values of the failed one, then the error line.
std::string vfTableOut(int failed) {
   std::string body = VF_HEADER;
   for (int vf = 0; vf < 4; vf++) body += vfRow(vf, vf != failed);
   return blockOf(SRIOV_VF_GET, body + (failed >= 0 ? GET_FAILED : ""));
}

// Its requests: the count, then each VF's read; the failed VF's first get
// fails and ends its read.
std::vector<json> vfTableSent(int failed, int rc) {
   std::vector<json> lines = {driverInfoRequest(VMNIC4)};
   for (int vf = 0; vf < 4; vf++)
      for (const json &get : vfReadRequests(VMNIC4, vf, 1, vf == failed ? 0 : -1, rc))
         lines.push_back(get);
   return lines;
}

// One record of the port list.
struct Nic {
   std::string name, family, driver, version, fwVersion, busInfo;
   unsigned numVfs;
   uint32_t regLen, eepromLen;
};

// The fault host's ports as the port list shows them.
std::vector<Nic> faultNics() {
   return {{"vmnic0", "urvo", "urvo", "1.0.0", "1.0", "0000:00:00.0", 0, 64, 4096},
           {"vmnic1", "urvo", "urvo", "1.0.0", "1.0", "0000:00:00.0", 0, 64, 4096},
           {"vmnic2", "pemrax", "pmx-drv", "9.9.9", "7.7", "0000:04:00.0", 3, 128, 8192},
           {"vmnic3", "pemrax", "pmx-drv", "9.9.9", "7.7", "0000:04:00.1", 3, 128, 8192},
           {"vmnic4", "zormi", "zormi", "1.0.0", "1.0", "0000:00:00.0", 4, 0x30, 8200},
           {"vmnic5", "zormi", "zormi", "1.0.0", "1.0", "0000:00:00.0", 4, 0x30, 8192}};
}

// A record whose driver-information request failed: what the program knows
// itself, empty texts and zeros.
Nic unanswered(const Nic &n) { return {n.name, n.family, "", "", "", "", 0, n.regLen, 0}; }

std::string listOut(const std::vector<Nic> &nics) {
   std::string out = NIC_LIST_OPEN;
   for (const Nic &n : nics)
      out += nicRecord({n.name, n.family, n.driver, n.version, n.fwVersion, n.busInfo,
                        std::to_string(n.numVfs), familyNamed(n.family)->vfPrivileges ? "true" : "false",
                        std::to_string(n.regLen), std::to_string(n.eepromLen)}) +
             "\n";
   return envelope(out + NIC_LIST_CLOSE);
}

// The port list's requests: one per port listed, by table index.
std::vector<json> listSent(const std::vector<size_t> &ports, size_t failed = NONE, int rc = 0) {
   const Device all[] = {VMNIC0, VMNIC1, VMNIC2, VMNIC3, VMNIC4, VMNIC5};
   std::vector<json> lines;
   for (size_t p : ports) lines.push_back(driverInfoRequest(all[p], p == failed ? rc : 0));
   return lines;
}

const std::string &LIST = NIC_LIST;

// ---------------------------------------------------------------- rows

std::vector<FaultRow> faultRows() {
   std::vector<FaultRow> rows;
   for (const Fault &f : FAULTS) {
      auto row = [&](const std::string &name, json host, std::vector<std::string> args,
                     std::string out, std::vector<json> requests, std::string err = "",
                     int status = EXIT_FAILED, std::vector<json> startUp = startUpLines()) {
         rows.push_back({{name + f.name, std::move(host), std::move(args), std::move(out),
                          std::move(requests), std::move(err), status},
                         std::move(startUp)});
      };
      auto at = [&](json match) { return faultAt({std::move(match)}, f); };

      // Register read of 0x1c, 0x20 and 0x24: the refused one is "--", its
      // "0x" too; the next read is answered again.
      const std::vector<uint32_t> three = {0x1c, 0x20, 0x24};
      const std::vector<std::string> read = {REGISTER_READ, "-n", "vmnic4", "-a", "1c", "-c", "3"};
      for (size_t k = 0; k < three.size(); k++)
         row("RegisterRead" + std::to_string(k) + "Of3",
             at({{"callback", 16}, {"address", three[k]}}), read, readOut(three, {k}),
             readSent(VMNIC4, three, {k}, f.rc));
      row("RegisterReadEveryOne", at({{"callback", 16}}), read, readOut(three, {0, 1, 2}),
          readSent(VMNIC4, three, {0, 1, 2}, f.rc));

      row("RegisterWrite", at({{"callback", 16}}),
          {REGISTER_WRITE, "-n", "vmnic2", "-a", "4", "-v", "1"}, blockOf(REGISTER_WRITE, SET_FAILED),
          {registerRequest(VMNIC2, REG_WRITE, 4, 1, f.rc)});

      // Register dump of vmnic0's 64 bytes: the first byte, the head of
      // row 20, the last byte; two bytes, one error line.
      const std::vector<std::string> dump = {REGISTER_DUMP, "-n", "vmnic0"};
      for (uint32_t byte : {0u, 0x20u, 0x3fu})
         row(formatted("RegisterDumpByte%x", byte), at({{"callback", 16}, {"address", byte}}), dump,
             dumpOut(VMNIC0, 64, {byte}), readSent(VMNIC0, upTo(64), {byte}, f.rc));
      row("RegisterDumpTwoBytes",
          faultAt({{{"callback", 16}, {"address", 0x10}}, {{"callback", 16}, {"address", 0x2f}}}, f),
          dump, dumpOut(VMNIC0, 64, {0x10, 0x2f}), readSent(VMNIC0, upTo(64), {0x10, 0x2f}, f.rc));
      // The 40G dump's preliminary read counts for nothing.
      {
         std::vector<uint32_t> addresses = upTo(0x30);
         addresses.insert(addresses.begin(), 0);
         row("RegisterDumpPreliminaryRead", at({{"callback", 16}, {"address", 0}, {"nth", 1}}),
             {REGISTER_DUMP, "-n", "vmnic4"}, dumpOut(VMNIC4, 0x30, {}),
             readSent(VMNIC4, addresses, {0}, f.rc), "", EXIT_DONE);
      }

      // EEPROM read: its rows labelled from the offset asked, every byte
      // "--", the error line after them.
      row("EepromRead", at({{"callback", 19}, {"offset", 0x10}}),
          {EEPROM_READ, "-n", "vmnic4", "-o", "10", "-l", "20"}, eepromReadFailedOut(0x10, 20),
          {eepromRequest(VMNIC4, 0x10, 20, f.rc)});

      // EEPROM dump: the first chunk (the second request at offset 0), the
      // middle one, the tail; the read at offset 0 before them counts for
      // nothing; the length query's error line stands in its place.
      const std::vector<std::string> eepromDump = {EEPROM_DUMP, "-n", "vmnic4"};
      const json chunkAt[] = {{{"callback", 19}, {"offset", 0}, {"nth", 2}},
                              {{"callback", 19}, {"offset", 4096}},
                              {{"callback", 19}, {"offset", 8192}}};
      for (size_t c = 0; c < CHUNKS.size(); c++)
         row("EepromDumpChunk" + std::to_string(c) + "Of3", at(chunkAt[c]), eepromDump,
             eepromDumpOut(c), eepromDumpSent(0, c, f.rc));
      row("EepromDumpReadAtZero", at({{"callback", 19}, {"offset", 0}, {"nth", 1}}), eepromDump,
          eepromDumpOut(NONE), eepromDumpSent(f.rc, NONE, 0), "", EXIT_DONE);
      row("EepromDumpLengthQuery", at({{"callback", 17}, {"handle", 0x3000}, {"nth", 2}}), eepromDump,
          blockOf(EEPROM_DUMP, GET_FAILED),
          {driverInfoRequest(VMNIC4, f.rc), eepromRequest(VMNIC4, 0, 4096)});

      // VF get of all VFs: the first, a middle and the last VF.
      const std::vector<std::string> vfGet = {SRIOV_VF_GET, "-n", "vmnic4"};
      for (int vf : {0, 1, 3})
         row("VfGetVf" + std::to_string(vf) + "Of4", at({{"callback", 19}, {"vf", vf}}), vfGet,
             vfTableOut(vf), vfTableSent(vf, f.rc));
      // One VF: the error line in place of its row.
      row("VfGetOneVf", at({{"callback", 19}, {"vf", 1}}), {SRIOV_VF_GET, "-n", "vmnic4", "-v", "1"},
          blockOf(SRIOV_VF_GET, VF_HEADER + GET_FAILED),
          chained({{driverInfoRequest(VMNIC4)}, vfReadRequests(VMNIC4, 1, 1, 0, f.rc)}));
      // The VF count query: no VF, whatever the envelope still holds; with
      // a VF named, no VF number is judged against a count not known.
      const json countQuery = {{"callback", 17}, {"handle", 0x3000}, {"nth", 2}};
      row("VfGetCountQuery", at(countQuery), vfGet, blockOf(SRIOV_VF_GET, GET_FAILED + VF_HEADER),
          {driverInfoRequest(VMNIC4, f.rc)});
      row("VfGetOneVfCountQuery", at(countQuery), {SRIOV_VF_GET, "-n", "vmnic4", "-v", "1"},
          blockOf(SRIOV_VF_GET, GET_FAILED), {driverInfoRequest(VMNIC4, f.rc)});
      row("VfSetCountQuery", at(countQuery), {SRIOV_VF_SET, "-n", "vmnic4", "-v", "1", "-t", "true"},
          blockOf(SRIOV_VF_SET, GET_FAILED), {driverInfoRequest(VMNIC4, f.rc)});

      // VF set: no confirmation of a set that failed; a failed get of the
      // privilege left out sends no set.
      row("VfSet", at({{"callback", 19}, {"cmd", VF_SET}}),
          {SRIOV_VF_SET, "-n", "vmnic4", "-v", "3", "-t", "true", "-s", "false"},
          blockOf(SRIOV_VF_SET, SET_FAILED),
          {driverInfoRequest(VMNIC4), vfRequest(VMNIC4, VF_SET, 3, 1, 0, f.rc)});
      row("VfSetAfterItsGet", at({{"callback", 19}, {"cmd", VF_SET}}),
          {SRIOV_VF_SET, "-n", "vmnic4", "-v", "1", "-t", "true"}, blockOf(SRIOV_VF_SET, SET_FAILED),
          chained({{driverInfoRequest(VMNIC4)}, vfReadRequests(VMNIC4, 1),
                   {vfRequest(VMNIC4, VF_SET, 1, 1, 1, f.rc)}}));
      row("VfSetItsGet", at({{"callback", 19}, {"cmd", VF_GET}}),
          {SRIOV_VF_SET, "-n", "vmnic4", "-v", "1", "-t", "true"}, blockOf(SRIOV_VF_SET, GET_FAILED),
          chained({{driverInfoRequest(VMNIC4)}, vfReadRequests(VMNIC4, 1, 1, 0, f.rc)}));

      // The port list's own request: vmnic2's record keeps its name and
      // nothing of the family-wide answer the envelope holds.
      {
         std::vector<Nic> nics = faultNics();
         nics[2] = unanswered(nics[2]);
         row("ListDriverInformation", at({{"callback", 17}, {"handle", 0x2000}, {"nth", 2}}), {LIST},
             listOut(nics), listSent({0, 1, 2, 3, 4, 5}, 2, f.rc),
             "tarvex_cli: vmnic2: driver information not available\n");
      }

      // Start-up: pemrax's device list in the first pass, the second, or
      // both (said once). Its ports are gone, no name request is sent, the
      // port list fails, a command on one of them finds no port (a failure:
      // start-up lost ports), a command on another family does not fail.
      const std::string noList = deviceListNotAvailable("pemrax");
      const std::vector<size_t> withoutPemrax = {0, 1, 4, 5};
      std::vector<Nic> others;
      for (size_t p : withoutPemrax) others.push_back(faultNics()[p]);
      const struct {
         const char *name;
         json rule;
         std::set<size_t> failing;
      } lists[] = {
          {"FirstDeviceList", {{"family", "pemrax"}, {"callback", 18}, {"nth", 1}}, {LIST1_PEMRAX}},
          {"SecondDeviceList", {{"family", "pemrax"}, {"callback", 18}, {"nth", 2}}, {LIST2_PEMRAX}},
          {"BothDeviceLists", {{"family", "pemrax"}, {"callback", 18}}, {LIST1_PEMRAX, LIST2_PEMRAX}},
      };
      for (const auto &l : lists) {
         const std::vector<json> startUp = startUpLines(f.rc, l.failing, {NAME_VMNIC2, NAME_VMNIC3});
         row("List" + std::string(l.name), at(l.rule), {LIST}, listOut(others),
             listSent(withoutPemrax), noList, EXIT_FAILED, startUp);
         row("ReadOfItsPort" + std::string(l.name), at(l.rule),
             {REGISTER_READ, "-n", "vmnic2", "-a", "0"}, blockOf(REGISTER_READ, NO_PORT), {}, noList,
             EXIT_FAILED, startUp);
         row("ReadOfAnotherFamily" + std::string(l.name), at(l.rule),
             {REGISTER_READ, "-n", "vmnic4", "-a", "0"},
             blockOf(REGISTER_READ, readBody(VMNIC4, {0})), readRequests(VMNIC4, {0}), noList, EXIT_DONE,
             startUp);
      }

      // Start-up: vmnic3's name request. The port keeps its place without
      // a name: the port list shows its record with an empty name and says
      // so; no command reaches it (a failure: start-up lost it), and no
      // other says anything.
      {
         const json rule = {{"callback", 17}, {"handle", 0x2001}, {"nth", 1}};
         const std::vector<json> startUp = startUpLines(f.rc, {NAME_VMNIC3});
         std::vector<Nic> nics = faultNics();
         nics[3].name = "";
         row("ListNameRequest", at(rule), {LIST}, listOut(nics), listSent({0, 1, 2, 3, 4, 5}),
             "tarvex_cli: pemrax device 1: name not available\n", EXIT_FAILED, startUp);
         row("ReadOfTheUnnamedPort", at(rule), {REGISTER_READ, "-n", "vmnic3", "-a", "0"},
             blockOf(REGISTER_READ, NO_PORT), {}, "", EXIT_FAILED, startUp);
         row("ReadBesideTheUnnamedPort", at(rule), {REGISTER_READ, "-n", "vmnic2", "-a", "0"},
             blockOf(REGISTER_READ, readBody(VMNIC2, {0})), readRequests(VMNIC2, {0}), "", EXIT_DONE, startUp);
         // Its driver information fails in the port list too.
         nics[3] = unanswered(nics[3]);
         row("ListNameAndDriverInformation", at({{"callback", 17}, {"handle", 0x2001}}), {LIST},
             listOut(nics), listSent({0, 1, 2, 3, 4, 5}, 3, f.rc),
             "tarvex_cli: pemrax device 1: driver information not available\n", EXIT_FAILED,
             startUp);
      }

      // Start-up: a family's register-dump length. Said on standard error;
      // no register request on its ports (not even the 40G dump's
      // preliminary read); the port list shows 0 and fails; the EEPROM of
      // its port is read as ever.
      {
         const json pemrax = {{"family", "pemrax"}, {"callback", 17}, {"handle", 0}};
         const std::vector<json> startUp = startUpLines(f.rc, {LENGTH_PEMRAX});
         const std::string noLength = lengthNotAvailable("pemrax");
         std::vector<Nic> nics = faultNics();
         nics[2].regLen = nics[3].regLen = 0;
         row("ListLengthQuery", at(pemrax), {LIST}, listOut(nics), listSent({0, 1, 2, 3, 4, 5}),
             noLength, EXIT_FAILED, startUp);
         row("ReadLengthQuery", at(pemrax), {REGISTER_READ, "-n", "vmnic2", "-a", "0"},
             blockOf(REGISTER_READ, NO_REGISTER_LENGTH), {}, noLength, EXIT_FAILED, startUp);
         row("WriteLengthQuery", at(pemrax), {REGISTER_WRITE, "-n", "vmnic3", "-a", "0", "-v", "1"},
             blockOf(REGISTER_WRITE, NO_REGISTER_LENGTH), {}, noLength, EXIT_FAILED, startUp);
         row("EepromReadLengthQuery", at(pemrax), {EEPROM_READ, "-n", "vmnic2", "-o", "0", "-l", "0"},
             blockOf(EEPROM_READ, EEPROM_HEADER), {eepromRequest(VMNIC2, 0, 0)}, noLength, EXIT_DONE, startUp);
         const json zormi = {{"family", "zormi"}, {"callback", 17}, {"handle", 0}};
         row("DumpLengthQuery", at(zormi), {REGISTER_DUMP, "-n", "vmnic4"},
             blockOf(REGISTER_DUMP, NO_REGISTER_LENGTH), {}, lengthNotAvailable("zormi"), EXIT_FAILED,
             startUpLines(f.rc, {LENGTH_ZORMI}));
      }
   }
   return rows;
}

// The table is built once per test process, and each test is given its
// row by address: every test process of the suite registers every row.
std::vector<const FaultRow *> faultTable() {
   static const std::vector<FaultRow> rows = faultRows();
   std::vector<const FaultRow *> table;
   for (const FaultRow &row : rows) table.push_back(&row);
   return table;
}

class FaultRows : public testing::TestWithParam<const FaultRow *> {};

TEST_P(FaultRows, ShowOnlyAnswersKeepEveryLabelAndSayWhatFailed) {
   const FaultRow &row = *GetParam();
   const Result r = runCase(row.run);
   const std::vector<json> sent = invokes(r);
   ASSERT_GE(sent.size(), row.startUp.size());
   EXPECT_EQ(std::vector<json>(sent.begin(), sent.begin() + static_cast<long>(row.startUp.size())),
             row.startUp)
       << "start-up's requests";
}

std::string rowName(const testing::TestParamInfo<const FaultRow *> &row) { return row.param->run.name; }

INSTANTIATE_TEST_SUITE_P(Rows, FaultRows, testing::ValuesIn(faultTable()), rowName);

} // namespace
