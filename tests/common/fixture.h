// What the black-box suites share: the test hosts, the program's
// vocabulary (vocabulary.h), the simulated drivers' fill values, the trace
// lines (requests.h), and one case type with the function that runs it on
// both builds with the full check.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fills.h"
#include "requests.h"
#include "runner.h"
#include "vocabulary.h"

namespace tarvex_test {

// ---------------------------------------------------------------- hosts

// The built-in default host as the repository keeps it.
json defaultHost();

// A small host for tests: two urvo, two pemrax and two zormi ports named
// vmnic0..vmnic5, handles 0x1000/0x1001, 0x2000/0x2001, 0x3000/0x3001,
// register lengths 64, 128 and 256 (see fixture.cpp).
json testHost();

// A host on which no family opens.
json noFamilyOpens();

// Host editing: the test host with one change, a device of a family, and
// a fault rule appended.
json hostWith(const std::function<void(json &)> &edit);
json &device(json &host, const std::string &family, size_t index);
void addFault(json &host, const json &rule);
// `host` (the test host unless given) with the fault rules of the array
// `rules` appended in order.
json hostWithFaults(const json &rules, json host = testHost());

// The family row of the family a device's requests go on.
const Family &familyOf(const Device &d);

// ---------------------------------------------------------------- output

// A handler's string block around `body`.
std::string block(const std::string &body);

// The whole output of `command` whose string block holds `body`, after the
// opening's own line end where the command puts one.
std::string blockOf(const std::string &command, const std::string &body);

// The text of a command's output between "<string>" and "</string>", as
// it stands; empty, with a failure, where the output has no block.
std::string blockText(const std::string &out);

// printf into a string.
std::string formatted(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// How often `what` stands in `text`, overlapping ones counted.
inline size_t occurrences(const std::string &text, const std::string &what) {
   size_t n = 0;
   for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
   return n;
}

// ---------------------------------------------------------------- cases

// One run and everything it must show. ctest runs each test in a process
// of its own, and each such process builds every parameterized table of its
// suite: a case with thousands of requests belongs in a TEST body.
struct Case {
   std::string name;
   json host;                     // null: the built-in default host
   std::vector<std::string> args; // the command name, then its options
   std::string out;               // the whole standard output (none unless read back)
   std::vector<json> requests;    // the driver requests after start-up, without replies
   std::string err = "";
   int status = 0;
   Stdout stdoutTo = Stdout::File;
   std::string argv1 = "tarvex";
   std::string statePath = "";    // VMKSIM_STATE for the run; empty: unset
   // False: the run makes no library call at all, so its trace holds no
   // line, not even start-up's (`requests` is then empty).
   bool callsLibrary = true;
   // True: the output is plain text (the help), not esxcli XML.
   bool plainText = false;
};

void PrintTo(const Case &c, std::ostream *os);

// The invocation a case describes.
Invocation invocationOf(const Case &c);

// A command line that is refused with `line`: nothing sent, exit 2.
// `args` starts with the command name.
Case refusedRow(const std::string &name, const std::vector<std::string> &args,
                const std::string &line, const json &host = testHost(), const std::string &err = "");

// Runs the case on `builds` (traced and untraced, see runBoth) and checks
// its output, error text, exit status and the requests after start-up.
// Returns the traced x86-64 result.
Result runCase(const Case &c, const Builds &builds = projectBuilds());

// Runs every case of a table, each named in its failures.
void runCases(const std::vector<Case> &cases, const Builds &builds = projectBuilds());

// A test name for a parameterized case: its name with every character that
// is not a letter or digit made '_'.
std::string caseName(const ::testing::TestParamInfo<Case> &info);

} // namespace tarvex_test
