// The support report as vm-support gathers it into a host's support bundle:
// the manifest taken out of the kit build's VIB, each of its `run` lines
// run as vm-support runs it (standard output and standard error into one
// file, killed after its TIMEOUT), the package's program path mapped to
// this build's x86-64 and 32-bit programs, on three simulated hosts. The
// file is checked against what the port list and each command print on
// their own on the same host.
#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "files.h"
#include "fixture.h"
#include "helpers.h"
#include "paths.h"
#include "runner.h"
#include "vocabulary.h"
#include "xml.h"

using namespace tarvex_test;
namespace fs = std::filesystem;

namespace {

const std::string VIB_FILE = KIT_BUILD_FIRST + "/" + TARVEX_VIB_NAME;
const std::string MANIFEST_PATH = "etc/vmware/vm-support/tarvex.mfx";
const std::string INSTALLED_PROGRAM = "/opt/tarvex/bin/tarvex_cli";

// ---------------------------------------------------------------------------
// The manifest

struct Action {
   std::string action;               // run, copy, ...
   std::vector<std::string> options; // TIMEOUT=N, IGNORE_ERROR; none for "-"
   std::vector<std::string> words;   // the command line or the files
};

struct Manifest {
   std::map<std::string, std::string> header; // "% NAME: VALUE" lines
   std::vector<Action> actions;
};

std::vector<std::string> split(const std::string &text, char at) {
   std::vector<std::string> out;
   std::istringstream in(text);
   for (std::string part; std::getline(in, part, at);)
      if (!part.empty()) out.push_back(part);
   return out;
}

std::string manifestInVib() {
   TempDir dir("tarvex-support");
   const fs::path payload = dir.path / "payload";
   for (const ArMember &m : readAr(readFile(VIB_FILE)))
      if (m.name == "tarvex/") writeFile(payload, m.data);
   return shell("tar -xzOf '" + payload.string() + "' " + MANIFEST_PATH);
}

// Read as vm-support reads it: "%" header lines, "#" comments, and action
// lines ACTION OPTIONS WHAT... split at blanks.
Manifest parseManifest(const std::string &text) {
   Manifest m;
   for (const std::string &line : split(text, '\n')) {
      if (line[0] == '#') continue;
      if (line[0] == '%') {
         const size_t colon = line.find(": ");
         EXPECT_NE(colon, std::string::npos) << line;
         if (colon != std::string::npos) m.header[line.substr(2, colon - 2)] = line.substr(colon + 2);
         continue;
      }
      const std::vector<std::string> words = split(line, ' ');
      EXPECT_GE(words.size(), 3u) << "action line without what it acts on: " << line;
      if (words.size() < 3) continue;
      Action a{words[0], {}, {words.begin() + 2, words.end()}};
      if (words[1] != "-") a.options = split(words[1], ',');
      m.actions.push_back(a);
   }
   return m;
}

int timeoutOf(const Action &a) {
   for (const std::string &o : a.options)
      if (o.rfind("TIMEOUT=", 0) == 0) return std::stoi(o.substr(8));
   ADD_FAILURE() << "no TIMEOUT";
   return 0;
}

TEST(SupportManifest, IsAnEnabledNetworkManifestThatRunsTheReportWithTheBuildsTimeLimit) {
   const Manifest m = parseManifest(manifestInVib());
   EXPECT_EQ(m.header, (std::map<std::string, std::string>{{"Manifest name", "Tarvex"},
                                                          {"Manifest group", "Network"},
                                                          {"Manifest default", "Enabled"}}));
   // vm-support takes letters only in a manifest's name and group.
   for (const char *key : {"Manifest name", "Manifest group"})
      EXPECT_TRUE(std::regex_match(m.header.count(key) ? m.header.at(key) : "", std::regex("[a-zA-Z]+")))
          << key;
   ASSERT_EQ(m.actions.size(), 1u);
   EXPECT_EQ(m.actions[0].action, "run");
   EXPECT_EQ(m.actions[0].options,
             (std::vector<std::string>{"TIMEOUT=" + std::to_string(TARVEX_SUPPORT_TIMEOUT), "IGNORE_ERROR"}));
   ASSERT_FALSE(m.actions[0].words.empty());
   EXPECT_EQ(m.actions[0].words[0], INSTALLED_PROGRAM);
   // The developer page shows the run line with the limit it computes.
   const std::string timeout = "TIMEOUT=" + std::to_string(TARVEX_SUPPORT_TIMEOUT) + ",";
   EXPECT_NE(readFile(TARVEX_SOURCE_DIR "/docs/development.md").find("run " + timeout), std::string::npos)
       << "docs/development.md does not show run " << timeout;
}

// ---------------------------------------------------------------------------
// Running a `run` line as vm-support does

struct Gathered {
   std::string file; // standard output and standard error, as they came
   int status = -1;  // exit status; -1 when ended by a signal
   bool killed = false;
};

Gathered runAsVmSupport(const Action &a, const std::string &program, const std::string &hostFile) {
   Gathered g;
   const int timeout = timeoutOf(a);
   TempDir dir("tarvex-vm-support");
   const fs::path file = dir.path / "output";
   std::vector<std::string> argStrings = a.words;
   EXPECT_EQ(argStrings[0], INSTALLED_PROGRAM);
   argStrings[0] = program;
   std::vector<char *> argv;
   for (std::string &w : argStrings) argv.push_back(w.data());
   argv.push_back(nullptr);
   std::vector<std::string> envStrings = {"PATH=/usr/bin:/bin",
                                          "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0"};
   if (!hostFile.empty()) envStrings.push_back("VMKSIM_HOST=" + hostFile);
   std::vector<char *> envp;
   for (std::string &e : envStrings) envp.push_back(e.data());
   envp.push_back(nullptr);

   posix_spawn_file_actions_t actions;
   posix_spawn_file_actions_init(&actions);
   posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
   posix_spawn_file_actions_addopen(&actions, 1, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
   posix_spawn_file_actions_adddup2(&actions, 1, 2);
   pid_t pid;
   const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
   posix_spawn_file_actions_destroy(&actions);
   if (rc != 0) {
      ADD_FAILURE() << "cannot run " << program << ": " << strerror(rc);
      return g;
   }
   const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
   int wstatus = 0;
   while (waitpid(pid, &wstatus, WNOHANG) != pid) {
      if (std::chrono::steady_clock::now() > deadline) {
         kill(pid, SIGKILL);
         waitpid(pid, &wstatus, 0);
         g.killed = true;
         break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
   }
   if (WIFEXITED(wstatus)) g.status = WEXITSTATUS(wstatus);
   g.file = readFile(file);
   return g;
}

// ---------------------------------------------------------------------------
// What the report must hold, from the program's other commands

std::vector<std::string> lines(const std::string &text) {
   std::vector<std::string> out;
   std::istringstream in(text);
   for (std::string line; std::getline(in, line);) out.push_back(line + "\n");
   return out;
}

// The port list's records.
std::vector<Record> nicRecords(const std::string &output) {
   const std::optional<std::vector<Record>> records = listRecords(output);
   EXPECT_TRUE(records.has_value()) << output;
   return records.value_or(std::vector<Record>{});
}

// One port of the program's port table, from the host description.
struct Port {
   std::string family;
   int device = 0;   // its place in its family's device list
   std::string name; // empty: unnamed
   bool nameFailed = false;
   json description;
   std::string label() const { return name.empty() ? family + " device " + std::to_string(device) : name; }
};

struct HostCase {
   const char *name;
   json host;                          // null: the built-in default host
   std::set<std::string> nameFailures; // labels of the ports whose name request fails
   int status;
};

// The requests of a traced run that failed: the call failed, or the
// driver set a status. Two count for nothing, as in the commands: an
// EEPROM dump's first read (the first EEPROM request after the port's
// length query) and the 40G register dump's preliminary read of address 0
// (followed by the dump's own read of address 0).
int failedRequests(const Result &traced) {
   const auto failed = [](const json &line) {
      return line.value("rc", 0) != 0 || (line.contains("reply") && line["reply"].value("status", 0) != 0);
   };
   const auto is = [](const json &line, int callback) {
      return line.value("call", "") == "invoke" && line.value("callback", 0) == callback;
   };
   int n = 0;
   std::set<uint64_t> lengthAsked;
   const std::vector<json> &trace = traced.trace;
   for (size_t i = 0; i < trace.size(); i++) {
      const json &line = trace[i];
      if (line.value("call", "") != "invoke") continue;
      const uint64_t handle = line.value("handle", uint64_t{0});
      bool ignored = false;
      if (is(line, 17) && handle != 0) lengthAsked.insert(handle);
      if (is(line, 19) && line.value("cmd", 0) == 4) ignored = lengthAsked.erase(handle) > 0;
      if (is(line, 16) && line.value("address", 1) == 0 && i + 1 < trace.size() && is(trace[i + 1], 16) &&
          trace[i + 1].value("address", 1) == 0 && trace[i + 1].value("handle", uint64_t{0}) == handle)
         ignored = true;
      if (failed(line) && !ignored) n++;
   }
   return n;
}

std::string expectedReport(const HostCase &c, const Invocation &base, int failed) {
   const auto run = [&](const std::vector<std::string> &args) {
      Invocation inv = base;
      inv.args = args;
      return runBinary(binary64(), inv, false);
   };
   // Start-up's own standard error: that of a command name the program
   // does not know, up to the refusal of that name.
   const Result startup = run({"tarvex.start-up.only"});
   const std::string startupErr = startup.err.substr(0, startup.err.find("tarvex_cli: unknown command"));
   // A family opened unless its initialization failed; it has ports unless
   // its device list failed.
   std::string initLines, otherLines, open;
   const std::string initFailed[] = {INIT_1G, INIT_10G, INIT_40G};
   std::set<std::string> withPorts;
   for (int f = 0; f < 3; f++) {
      if (startupErr.find(initFailed[f]) != std::string::npos) continue;
      open += std::string(open.empty() ? "" : " ") + FAMILIES[f].name;
      withPorts.insert(FAMILIES[f].name);
   }
   for (const std::string &line : lines(startupErr)) {
      bool init = false;
      for (const std::string &i : initFailed) init = init || line == i;
      (init ? initLines : otherLines) += line;
      for (const Family &f : FAMILIES)
         if (line == "tarvex_cli: " + std::string(f.name) + ": device list not available\n")
            withPorts.erase(f.name);
   }

   // The port table: each open family's devices in list order.
   const json host = c.host.is_null() ? json::parse(readFile(TARVEX_DEFAULT_HOST_JSON)) : c.host;
   std::vector<Port> ports;
   for (const Family &family : FAMILIES) {
      const char *f = family.name;
      if (!withPorts.count(f)) continue;
      int device = 0;
      for (const json &d : host["families"][f].value("devices", json::array())) {
         Port p{f, device++, "", false, d};
         p.nameFailed = c.nameFailures.count(p.label()) > 0;
         if (!p.nameFailed) p.name = d.value("vmnic", "");
         // A name that fills the driver's 32-byte field leaves the port unnamed.
         if (p.name.size() >= 32) p.name.clear();
         ports.push_back(p);
      }
   }

   // The port list: a record per port but one whose name is empty, and
   // after start-up's lines its own, each naming its port.
   const Result list = run({NIC_LIST});
   const std::vector<Record> records = nicRecords(list.out);
   EXPECT_EQ(list.err.substr(0, startupErr.size()), startupErr);
   std::map<std::string, std::string> portErr;
   for (const std::string &line : lines(list.err.substr(startupErr.size()))) {
      bool placed = false;
      for (const Port &p : ports)
         if (!placed && line.rfind("tarvex_cli: " + p.label() + ": ", 0) == 0) {
            portErr[p.label()] += line;
            placed = true;
         }
      EXPECT_TRUE(placed) << "a line of the port list for no port: " << line;
   }

   std::string report = std::string("tarvex_cli ") + TARVEX_PACKAGE_VERSION + " support report\n" +
                        initLines + "Families open: " + (open.empty() ? "none" : open) + "\n" +
                        otherLines + "\n";
   size_t next = 0;
   for (const Port &p : ports) {
      Record record;
      EXPECT_LT(next, records.size()) << "the port list has no record for " << p.label();
      if (next < records.size()) record = records[next++];
      report += "=== " + p.label() + "\n";
      bool vfPrivileges = false;
      for (const auto &[field, value] : record) {
         report += field + ": " + value + "\n";
         vfPrivileges = vfPrivileges || (field == "VF Privileges" && value == "true");
      }
      report += portErr[p.label()];
      if (!p.name.empty()) {
         std::vector<std::string> commands = {REGISTER_DUMP, EEPROM_DUMP};
         if (vfPrivileges) commands.push_back(SRIOV_VF_GET);
         for (const std::string &command : commands)
            report += reportSection(command, blockText(run({command, "-n", p.name}).out));
      }
      report += "\n";
   }
   EXPECT_EQ(next, records.size()) << "port list records left over";
   report += std::to_string(ports.size()) + (ports.size() == 1 ? " port, " : " ports, ") +
             std::to_string(failed) + (failed == 1 ? " failed request\n" : " failed requests\n");
   return report;
}

// The report cut before each port's heading and before its last line.
std::vector<std::string> sections(const std::string &report) {
   std::vector<std::string> out(1);
   const std::vector<std::string> all = lines(report);
   for (size_t i = 0; i < all.size(); i++) {
      if (all[i].rfind("=== ", 0) == 0 || i + 1 == all.size()) out.emplace_back();
      out.back() += all[i];
   }
   return out;
}

void PrintTo(const HostCase &c, std::ostream *os) { *os << c.name; }

class SupportReport : public ::testing::TestWithParam<HostCase> {};

TEST_P(SupportReport, AsVmSupportGathersIt) {
   const HostCase &c = GetParam();
   const Manifest manifest = parseManifest(manifestInVib());
   std::vector<Action> runs;
   for (const Action &a : manifest.actions)
      if (a.action == "run") runs.push_back(a);
   ASSERT_EQ(runs.size(), 1u);
   const Action &report = runs[0];

   TempDir dir("tarvex-support-host");
   std::string hostFile;
   if (!c.host.is_null()) {
      hostFile = (dir.path / "host.json").string();
      writeFile(hostFile, c.host.dump(2));
   }
   Invocation inv;
   inv.host = c.host;
   inv.args.assign(report.words.begin() + 1, report.words.end());
   inv.argv1 = inv.args[0];
   inv.args.erase(inv.args.begin());

   // Traced, apart: its requests give the count of failed ones, and it
   // writes nothing on standard error.
   const Result traced = runBinary(binary64(), inv);
   EXPECT_EQ(traced.err, "");
   EXPECT_EQ(traced.status, c.status);
   const std::vector<std::string> expected = sections(expectedReport(c, inv, failedRequests(traced)));

   for (const std::string &program : {binary64(), binary32()}) {
      SCOPED_TRACE(program);
      const Gathered g = runAsVmSupport(report, program, hostFile);
      EXPECT_FALSE(g.killed) << "still running after TIMEOUT";
      EXPECT_EQ(g.status, c.status);
      const std::vector<std::string> got = sections(g.file);
      EXPECT_EQ(got.size(), expected.size()) << g.file;
      for (size_t i = 0; i < got.size() && i < expected.size(); i++)
         EXPECT_EQ(got[i], expected[i]) << "section " << i;
      EXPECT_EQ(g.file, traced.out) << "the untraced file differs from the traced run's output";
   }
}

// The built-in default host, with failing requests of every kind (a device
// list, register bytes, EEPROM chunks, VF gets, one port's driver
// information; rc and status), and driver texts that need escaping.
json failingHost() {
   json h = json::parse(readFile(TARVEX_DEFAULT_HOST_JSON));
   h["families"]["zormi"]["devices"][0]["version"] = "4.2 <beta> & \u00e9";
   h["faults"] = json::parse(R"([
      { "family": "urvo", "callback": 18, "rc": 1 },
      { "callback": 16, "handle": "0x2000", "address": "0x10", "rc": 1 },
      { "callback": 16, "handle": "0x3001", "address": "0x7ff", "status": -5 },
      { "callback": 19, "cmd": 4, "handle": "0x2000", "offset": 8192, "status": -5 },
      { "callback": 19, "cmd": 4, "handle": "0x3000", "offset": 4096, "rc": 3 },
      { "callback": 19, "cmd": 6, "handle": "0x3000", "vf": 2, "rc": 1 },
      { "callback": 19, "cmd": 6, "handle": "0x3001", "vf": 0, "status": -5 },
      { "callback": 17, "handle": "0x2001", "nth": 1 },
      { "callback": 17, "handle": "0x2001", "status": -5 }
   ])");
   // The first rule of vmnic3 lets start-up name it; every later driver
   // information request for it (the record's, the EEPROM length) is
   // refused, whichever command sends it.
   return h;
}

// An unnamed port (its driver gives no name), one whose name request
// fails, and a family that does not open.
json unnamedPortHost() {
   return json::parse(R"({
      "families": {
         "urvo": { "regdumpLen": "0x40", "devices": [
            { "handle": "0x1000", "bus": 3, "vmnic": "vmnic0", "eepromLen": 256 },
            { "handle": "0x1001", "bus": 3, "function": 1, "vmnic": "", "driver": "urvo-oem",
              "version": "3.1.4", "fwVersion": "0.7", "busInfo": "0000:03:00.1", "eepromLen": 512 },
            { "handle": "0x1002", "bus": 3, "function": 2, "vmnic": "vmnic7", "eepromLen": 100 } ] },
         "pemrax": { "open": false },
         "zormi": { "regdumpLen": "0x80", "devices": [
            { "handle": "0x3000", "bus": "0x5e", "vmnic": "vmnic4", "numVfs": 3, "eepromLen": 5000,
              "vfs": [ {}, { "trusted": true }, { "spoofchk": false } ] } ] } },
      "faults": [ { "callback": 17, "handle": "0x1002", "nth": 1, "rc": 1 } ]
   })");
}

INSTANTIATE_TEST_SUITE_P(Hosts, SupportReport,
                         ::testing::Values(HostCase{"DefaultHost", nullptr, {}, EXIT_DONE},
                                           HostCase{"FailingRequests", failingHost(), {}, EXIT_FAILED},
                                           HostCase{"UnnamedPortsAndAClosedFamily", unnamedPortHost(),
                                                    {"urvo device 2"}, EXIT_FAILED}),
                         [](const ::testing::TestParamInfo<HostCase> &param) { return param.param.name; });

} // namespace
