// The support report against the commands it gathers. On a host, the
// report is start-up's lines, then for each record of the port list the
// record as text and the register dump, the EEPROM dump and (on a family
// with VF privileges) the VF get of its port as those commands print them
// on their own, then the count of ports and of failed requests; its
// requests after start-up are theirs, port by port, and nothing goes to
// standard error. Under fault rules it carries the commands' "--" and
// error lines; a word it does not take is refused in a plain line.
#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "files.h"
#include "fixture.h"
#include "xml.h"

using namespace tarvex_test;

namespace {

const std::string FIRST_LINE = reportFirstLine(TARVEX_PACKAGE_VERSION);

std::vector<std::string> linesOf(const std::string &text) {
   std::vector<std::string> out;
   std::istringstream in(text);
   for (std::string line; std::getline(in, line);) out.push_back(line + "\n");
   return out;
}

// A line of standard error as the report prints it: a port's name, the
// one part a driver gives, with each byte outside printable ASCII as '?'.
std::string printableLine(std::string line) {
   for (size_t i = 0; i + 1 < line.size(); i++)
      if (static_cast<unsigned char>(line[i]) < 0x20 || static_cast<unsigned char>(line[i]) > 0x7e) line[i] = '?';
   return line;
}

// ---------------------------------------------------------------------------
// The commands on their own

// Fault rules in place of the host's for the run of one command on its
// own: a rule with `nth` counts the requests of a run, and the report sends
// more of them than any one command (a port's driver information is `nth`
// 2 in the port list and in each command's own run, but 2, 3 and 4 in the
// report's record, EEPROM dump and VF get).
using OwnRules = std::map<std::string, json>;

json hostFor(const json &host, const OwnRules &own, const std::string &command) {
   const auto rules = own.find(command);
   if (rules == own.end()) return host;
   json h = host.is_null() ? defaultHost() : host;
   h["faults"] = rules->second;
   return h;
}

struct Alone {
   Result result;
   std::vector<json> requests; // after start-up
};

// One traced x86-64 run: the commands' own runs on both builds are their
// suites' business.
Alone runAlone(const json &host, const std::vector<std::string> &args) {
   Invocation inv;
   inv.host = host;
   inv.args = args;
   Alone a{runBinary(binary64(), inv), {}};
   EXPECT_FALSE(a.result.timedOut) << args[0];
   a.requests = commandRequests(inv, a.result);
   return a;
}

// Start-up's standard error: that of a command name no row has, up to
// the refusal of the name (none when no family opened).
std::string startupErr(const json &host) {
   const std::string name = "tarvex.start-up.only";
   const std::string err = runAlone(host, {name}).result.err;
   return err.substr(0, err.find(unknownCommand(name)));
}

// The port list's records.
std::vector<Record> nicRecords(const std::string &out) {
   const std::optional<std::vector<Record>> records = listRecords(out);
   EXPECT_TRUE(records.has_value()) << out;
   return records.value_or(std::vector<Record>{});
}

std::string valueOf(const Record &r, const std::string &field) {
   for (const auto &[name, value] : r)
      if (name == field) return value;
   ADD_FAILURE() << "a record without " << field;
   return "";
}

struct Expected {
   std::string out;
   std::vector<json> requests;
};

// The name a port is typed by, for the one the port list shows as `shown`
// (each byte outside printable ASCII as '?'): as the host gives it.
std::string typedName(const json &host, const std::string &shown) {
   if (host.is_null() || shown.find('?') == std::string::npos) return shown;
   for (const auto &family : host["families"])
      for (const json &d : family.value("devices", json::array()))
         if (printableLine(d.value("vmnic", "") + "\n") == shown + "\n") return d["vmnic"];
   return shown;
}

// The report as the port list and each port's commands print it, with
// `failed` in its last line.
Expected fromCommands(const json &host, const OwnRules &own, size_t failed) {
   Expected e;
   const std::string startup = startupErr(host);
   std::string initLines, otherLines;
   std::vector<std::string> open;
   for (const Family &f : FAMILIES)
      if (startup.find(f.initFailed) == std::string::npos) open.push_back(f.name);
   for (const std::string &line : linesOf(startup)) {
      bool init = false;
      for (const Family &f : FAMILIES) init = init || line == f.initFailed;
      (init ? initLines : otherLines) += line;
   }
   e.out = FIRST_LINE + initLines + familiesOpen(open) + otherLines;

   const Alone list = runAlone(hostFor(host, own, NIC_LIST), {NIC_LIST});
   const std::vector<Record> records = nicRecords(list.result.out);
   // One driver-information request per record, in the records' order.
   EXPECT_EQ(list.requests.size(), records.size());
   EXPECT_EQ(list.result.err.substr(0, startup.size()), startup);
   std::vector<std::string> portLines = linesOf(list.result.err.substr(startup.size()));
   for (std::string &line : portLines) line = printableLine(line);
   size_t nextLine = 0;
   std::map<std::string, size_t> placeInFamily;
   for (size_t k = 0; k < records.size(); k++) {
      const std::string name = valueOf(records[k], "Name");
      const std::string family = valueOf(records[k], "Family");
      const size_t place = placeInFamily[family]++;
      const std::string label = name.empty() ? unnamedPortLabel(family, place) : name;
      e.out += reportHeading(label);
      for (const auto &[field, value] : records[k]) e.out += reportField(field, value);
      // The port list's lines of this port, after its record.
      while (nextLine < portLines.size() && portLines[nextLine].rfind("tarvex_cli: " + label + ": ", 0) == 0)
         e.out += portLines[nextLine++];
      if (k < list.requests.size()) e.requests.push_back(list.requests[k]);
      if (name.empty()) continue;
      std::vector<std::string> commands = {REGISTER_DUMP, EEPROM_DUMP};
      const Family *f = familyNamed(family);
      EXPECT_NE(f, nullptr) << family;
      if (f && f->vfPrivileges) commands.push_back(SRIOV_VF_GET);
      for (const std::string &command : commands) {
         const Alone a = runAlone(hostFor(host, own, command), {command, "-n", typedName(host, name)});
         e.out += reportSection(command, blockText(a.result.out));
         e.requests.insert(e.requests.end(), a.requests.begin(), a.requests.end());
      }
   }
   EXPECT_EQ(nextLine, portLines.size()) << "a line of the port list for no port: "
                                         << (nextLine < portLines.size() ? portLines[nextLine] : "");
   e.out += reportEnd(records.size(), failed);
   return e;
}

// ---------------------------------------------------------------------------
// Comparing

// The report cut before each port's heading and before its last line.
std::vector<std::string> sections(const std::string &report) {
   std::vector<size_t> cuts = {0};
   for (size_t at = report.find("\n=== "); at != std::string::npos; at = report.find("\n=== ", at + 1))
      cuts.push_back(at);
   if (report.size() >= 2) {
      const size_t last = report.rfind('\n', report.size() - 2);
      if (last != std::string::npos && last > cuts.back()) cuts.push_back(last);
   }
   cuts.push_back(report.size());
   std::vector<std::string> out;
   for (size_t i = 0; i + 1 < cuts.size(); i++) out.push_back(report.substr(cuts[i], cuts[i + 1] - cuts[i]));
   return out;
}

void expectSections(const std::string &got, const std::string &want) {
   const std::vector<std::string> g = sections(got), w = sections(want);
   EXPECT_EQ(g.size(), w.size()) << "sections";
   for (size_t i = 0; i < g.size() && i < w.size(); i++) EXPECT_EQ(g[i], w[i]) << "section " << i;
}

// Requests compared up to the first that differs, so that a report of
// thousands of them fails in a few lines.
void expectRequests(const std::vector<json> &got, const std::vector<json> &want) {
   EXPECT_EQ(got.size(), want.size()) << "requests after start-up";
   for (size_t i = 0; i < got.size() && i < want.size(); i++) {
      if (got[i] == want[i]) continue;
      EXPECT_EQ(got[i], want[i]) << "request " << i << " after start-up";
      break;
   }
}

// ---------------------------------------------------------------------------
// The report against the commands

struct ReportRow {
   std::string name;
   json host;            // null: the built-in default host
   size_t failed;        // the count of its last line
   int status;
   OwnRules own = {};    // the commands' own fault rules, where they differ
};

void PrintTo(const ReportRow &r, std::ostream *os) { *os << r.name; }

class Report : public testing::TestWithParam<ReportRow> {};

TEST_P(Report, IsWhatThePortListAndTheCommandsPrint) {
   const ReportRow &row = GetParam();
   const Expected want = fromCommands(row.host, row.own, row.failed);
   Invocation inv;
   inv.host = row.host;
   inv.args = {SUPPORT_REPORT};
   inv.plainText = true;
   // Both builds, traced and untraced, alike.
   const Result r = runBoth(inv);
   expectSections(r.out, want.out);
   EXPECT_EQ(r.err, "");
   EXPECT_EQ(r.status, row.status);
   expectRequests(commandRequests(inv, r), want.requests);
}

// The test host with one fault rule on the report and on each command.
ReportRow faultRow(const std::string &name, const json &rule, size_t failed = 1,
                   int status = EXIT_FAILED) {
   return {name, hostWithFaults(json::array({rule})), failed, status};
}

// The same for a port's driver-information request (callback 17) that is
// `nth` `inReport` of its handle in the report and `nth` 2 in `command`'s
// own run; in the other commands' runs no rule reaches it.
ReportRow driverInfoRow(const std::string &name, json rule, int inReport,
                        const std::string &command, const std::vector<std::string> &others) {
   rule["callback"] = 17;
   json own = rule;
   rule["nth"] = inReport;
   own["nth"] = 2;
   ReportRow row = faultRow(name, rule);
   row.own[command] = json::array({own});
   for (const std::string &other : others) row.own[other] = json::array();
   return row;
}

std::vector<ReportRow> reportRows() {
   std::vector<ReportRow> rows = {
       {"DefaultHost", nullptr, 0, EXIT_DONE},
       {"TestHost", testHost(), 0, EXIT_DONE},
       // Driver texts and a name as they are, not as XML; other bytes as '?'.
       {"TextsAsTheyAre",
        hostWith([](json &h) {
           device(h, "urvo", 1)["vmnic"] = "vm<nic>&'1\"";
           device(h, "zormi", 0)["version"] = "4.2 <beta> & \u00e9";
           device(h, "zormi", 0)["busInfo"] = "0000:5e:00.0\tx";
        }),
        0, EXIT_DONE},
       {"OnePort", json::parse(R"({"families": {
           "urvo": {"regdumpLen": 32, "devices": [{"handle": "0x1000", "vmnic": "vmnic0", "eepromLen": 100}]},
           "pemrax": {"devices": []}, "zormi": {"devices": []}}})"),
        0, EXIT_DONE},
       // A family that does not open is no failure; its line stands
       // before the families open.
       {"FamilyClosed", hostWith([](json &h) { h["families"]["pemrax"] = {{"open", false}}; }), 0,
        EXIT_DONE},
   };
   for (const std::pair<std::string, json> &kind : {std::pair<std::string, json>{"Fails", {{"rc", 1}}},
                                                    std::pair<std::string, json>{"Refused", {{"status", -5}}}}) {
      const std::string &how = kind.first;
      const auto with = [&kind](json rule) {
         rule.update(kind.second);
         return rule;
      };
      rows.push_back(faultRow("RegisterByte" + how,
                              with({{"callback", 16}, {"handle", 0x1001}, {"address", 0x10}})));
      rows.push_back(faultRow("EepromChunk" + how,
                              with({{"callback", 19}, {"cmd", 4}, {"handle", 0x2000}, {"offset", 4096}})));
      rows.push_back(faultRow("VfGet" + how,
                              with({{"callback", 19}, {"cmd", 6}, {"handle", 0x3001}, {"vf", 2}})));
      rows.push_back(faultRow("DeviceList" + how, with({{"family", "pemrax"}, {"callback", 18}, {"nth", 1}})));
      rows.push_back(faultRow("RegisterDumpLength" + how,
                              with({{"family", "zormi"}, {"callback", 17}, {"handle", 0}})));
      rows.push_back(driverInfoRow("PortDriverInformation" + how, with({{"handle", 0x2001}}), 2, NIC_LIST,
                                   {EEPROM_DUMP}));
      rows.push_back(driverInfoRow("EepromLength" + how, with({{"handle", 0x1000}}), 3, EEPROM_DUMP, {}));
      // A name with bytes outside printable ASCII, in its port's line as in
      // its heading: '?' for each.
      ReportRow odd = driverInfoRow("OddNameInItsLine" + how, with({{"handle", 0x2001}}), 2, NIC_LIST,
                                    {EEPROM_DUMP});
      device(odd.host, "pemrax", 1)["vmnic"] = "vm\u0001nic\u007f3";
      rows.push_back(odd);
      rows.push_back(driverInfoRow("VfCount" + how, with({{"handle", 0x3000}}), 4, SRIOV_VF_GET, {}));
      // Failures that count for nothing: the 40G dump's read of register 0
      // before the dump, the EEPROM dump's read before its chunks.
      rows.push_back(faultRow("PreliminaryRead" + how,
                              with({{"callback", 16}, {"handle", 0x3000}, {"address", 0}, {"nth", 1}}), 0,
                              EXIT_DONE));
      rows.push_back(faultRow("EepromFirstRead" + how,
                              with({{"callback", 19}, {"cmd", 4}, {"handle", 0x1000}, {"offset", 0}, {"nth", 1}}),
                              0, EXIT_DONE));
   }
   // Failures of several kinds add up.
   rows.push_back({"SeveralFailures",
                   hostWithFaults(json::parse(R"([
                      {"family": "urvo", "callback": 18, "nth": 2, "rc": 1},
                      {"callback": 16, "handle": "0x2001", "address": "0x7f", "status": -5},
                      {"callback": 19, "cmd": 4, "handle": "0x3000", "offset": 4096, "rc": 3},
                      {"callback": 19, "cmd": 6, "handle": "0x3000", "vf": 0, "status": -5},
                      {"callback": 19, "cmd": 6, "handle": "0x3001", "vf": 3, "rc": 1}])")),
                   5, EXIT_FAILED});
   return rows;
}

INSTANTIATE_TEST_SUITE_P(Hosts, Report, testing::ValuesIn(reportRows()),
                         [](const testing::TestParamInfo<ReportRow> &param) { return param.param.name; });

// ---------------------------------------------------------------------------
// Without ports, and words it does not take

// Plain text from the report's first line: no esxcli envelope, no block.
Case plain(const std::string &name, const json &host, const std::vector<std::string> &words,
           const std::string &out, int status) {
   std::vector<std::string> args = {SUPPORT_REPORT};
   args.insert(args.end(), words.begin(), words.end());
   Case c{name, host, args, FIRST_LINE + out, {}, "", status};
   c.plainText = true;
   return c;
}

class ReportAlone : public testing::TestWithParam<Case> {};
TEST_P(ReportAlone, SaysSoInPlainText) { runCase(GetParam()); }

std::vector<Case> aloneRows() {
   const std::string allOpen = familiesOpen({"urvo", "pemrax", "zormi"});
   const std::string noneOpen = NONE_OPENED + familiesOpen({});
   const json pemraxClosed = hostWith([](json &h) { h["families"]["pemrax"] = {{"open", false}}; });
   return {
       // It still says so, and fails.
       plain("NoFamilyOpens", noFamilyOpens(), {}, noneOpen + reportEnd(0, 0), EXIT_FAILED),
       // A word it does not take: the refusal after start-up's lines,
       // nothing asked, 2.
       plain("UnknownOption", testHost(), {"-x"}, allOpen + unknownOption("-x"), EXIT_REFUSED),
       plain("APortAsItsOtherCommandsTakeIt", testHost(), {"--vmnic", "vmnic0"},
             allOpen + unknownOption("--vmnic"), EXIT_REFUSED),
       plain("StrayWord", testHost(), {"foo"}, allOpen + unexpected("foo"), EXIT_REFUSED),
       // The word as typed, not as XML.
       plain("StrayWordOfXmlCharacters", testHost(), {"a<b>&c"}, allOpen + unexpected("a<b>&c"),
             EXIT_REFUSED),
       plain("AfterAFamilyFailedToOpen", pemraxClosed, {"-x"},
             INIT_10G + familiesOpen({"urvo", "zormi"}) + unknownOption("-x"), EXIT_REFUSED),
       // A failure stays the verdict.
       plain("NoFamilyOpensAndAWordItDoesNotTake", noFamilyOpens(), {"-x"}, noneOpen + unknownOption("-x"),
             EXIT_FAILED),
   };
}

INSTANTIATE_TEST_SUITE_P(Rows, ReportAlone, testing::ValuesIn(aloneRows()), caseName);

// ---------------------------------------------------------------------------
// Each section written out when it is done

using Clock = std::chrono::steady_clock;

// One urvo port, then two zormi ports, all small: the whole report is far
// shorter than the program's output buffer, so the first section reaches
// standard output before the end only when it is written out on its own.
json smallHost() {
   return json::parse(R"({"families": {
      "urvo": {"regdumpLen": 64, "devices": [{"handle": "0x1000", "vmnic": "vmnic0", "eepromLen": 256}]},
      "pemrax": {"devices": []},
      "zormi": {"regdumpLen": 64, "devices": [
         {"handle": "0x3000", "vmnic": "vmnic4", "numVfs": 2, "eepromLen": 256},
         {"handle": "0x3001", "vmnic": "vmnic5", "numVfs": 2, "eepromLen": 256}]}}})");
}

// The report of `binary` on `host` into a pipe, SIGPIPE ignored, while the
// test holds the lock of the simulated library's state file, which every
// VF get takes shared: the run waits in the first zormi port's VF get.
// Once `expected` bytes have come through the pipe (or a while has
// passed), the pipe is closed and the lock let go.
struct PipeRun {
   std::string received;
   Result result;
};

PipeRun reportIntoClosedPipe(const std::string &binary, const json &host, size_t expected, bool traced) {
   PipeRun run;
   TempDir dir("tarvex-report-pipe");
   const std::string hostFile = (dir.path / "host.json").string();
   const std::string state = (dir.path / "state.json").string();
   const std::string trace = (dir.path / "trace").string(), errFile = (dir.path / "stderr").string();
   writeFile(hostFile, host.dump());
   const int lock = open((state + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
   EXPECT_GE(lock, 0) << strerror(errno);
   EXPECT_EQ(flock(lock, LOCK_EX), 0) << strerror(errno);

   std::vector<std::string> argStrings = {binary, "tarvex", SUPPORT_REPORT};
   std::vector<std::string> envStrings = {"PATH=/usr/bin:/bin", "VMKSIM_HOST=" + hostFile,
                                          "VMKSIM_STATE=" + state,
                                          "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0"};
   if (traced) envStrings.push_back("VMKSIM_TRACE=" + trace);
   std::vector<char *> argv, envp;
   for (std::string &a : argStrings) argv.push_back(a.data());
   argv.push_back(nullptr);
   for (std::string &e : envStrings) envp.push_back(e.data());
   envp.push_back(nullptr);

   int fds[2];
   EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
   posix_spawn_file_actions_t actions;
   posix_spawn_file_actions_init(&actions);
   posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
   posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
   posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
   // An ignored signal stays ignored across exec.
   struct sigaction ignore = {}, before = {};
   ignore.sa_handler = SIG_IGN;
   sigaction(SIGPIPE, &ignore, &before);
   pid_t pid;
   const int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
   sigaction(SIGPIPE, &before, nullptr);
   posix_spawn_file_actions_destroy(&actions);
   close(fds[1]);
   if (rc != 0) {
      ADD_FAILURE() << "cannot run " << binary << ": " << strerror(rc);
      close(fds[0]);
      close(lock);
      return run;
   }

   const auto deadline = Clock::now() + std::chrono::seconds(10);
   char buf[4096];
   while (run.received.size() < expected && Clock::now() < deadline) {
      pollfd p = {fds[0], POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n > 0) run.received.append(buf, static_cast<size_t>(n));
      else if (n == 0 || errno != EINTR) break;
   }
   close(fds[0]);
   close(lock);

   int wstatus = 0;
   while (waitpid(pid, &wstatus, WNOHANG) != pid) {
      if (Clock::now() > deadline + std::chrono::seconds(20)) {
         kill(pid, SIGKILL);
         waitpid(pid, &wstatus, 0);
         run.result.timedOut = true;
         break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
   }
   if (WIFEXITED(wstatus)) run.result.status = WEXITSTATUS(wstatus);
   if (WIFSIGNALED(wstatus)) run.result.signal = WTERMSIG(wstatus);
   run.result.err = readFile(errFile);
   for (const std::string &line : linesOf(readFile(trace))) run.result.trace.push_back(json::parse(line));
   return run;
}

// Each port's section is written out once it is done: a reader that
// closes the pipe after the first section has it whole, and the report,
// whose next write then fails, says so and ends with 1. What it asked is
// what the report to a file asks, so far as it went.
TEST(ReportOutput, ASectionIsWrittenWhenDoneAndAClosedPipeEndsTheReport) {
   Invocation inv;
   inv.host = smallHost();
   inv.args = {SUPPORT_REPORT};
   inv.plainText = true;
   const Result file = runBoth(inv);
   ASSERT_EQ(file.status, EXIT_DONE) << file.out;
   const size_t first = file.out.find(reportHeading("vmnic0"));
   const size_t second = file.out.find(reportHeading("vmnic4"));
   ASSERT_NE(first, std::string::npos) << file.out;
   ASSERT_NE(second, std::string::npos) << file.out;
   const std::string firstSection = file.out.substr(0, second);
   const std::vector<json> sent = commandRequests(inv, file);
   for (const std::string &binary : {binary64(), binary32()}) {
      for (const bool traced : {true, false}) {
         SCOPED_TRACE(binary + (traced ? ", traced" : ", untraced"));
         const PipeRun p = reportIntoClosedPipe(binary, inv.host, firstSection.size(), traced);
         EXPECT_FALSE(p.result.timedOut);
         EXPECT_EQ(p.received, firstSection);
         EXPECT_EQ(p.result.signal, 0);
         EXPECT_EQ(p.result.status, EXIT_FAILED);
         EXPECT_EQ(p.result.err, CANNOT_WRITE + "Broken pipe\n");
         if (!traced) continue;
         const std::vector<json> asked = commandRequests(inv, p.result);
         EXPECT_LE(asked.size(), sent.size());
         expectRequests(asked, std::vector<json>(sent.begin(), sent.begin() + std::min(asked.size(), sent.size())));
      }
   }
}

} // namespace
