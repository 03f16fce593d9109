// What the black-box suites share: the test hosts, the program's texts,
// the simulated drivers' fill values, the trace lines (requests.h), and one
// case type with the function that runs it on both builds with the full
// check.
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

namespace tarvex_test {

// ---------------------------------------------------------------- hosts

// The built-in default host as the repository keeps it.
json defaultHost();

// A small host for tests: two urvo, two pemrax and two zormi ports named
// vmnic0..vmnic5, handles 0x1000/0x1001, 0x2000/0x2001, 0x3000/0x3001,
// register lengths 64, 128 and 256 (see fixture.cpp).
json testHost();

// Host editing: the test host with one change, a device of a family, and
// a fault rule appended.
json hostWith(const std::function<void(json &)> &edit);
json &device(json &host, const std::string &family, size_t index);
void addFault(json &host, const json &rule);

// ---------------------------------------------------------------- texts

inline const std::string NO_PORT = "ERROR: Vmnic specified doesn't exist\n";
inline const std::string GET_FAILED = "ERROR: Unable to get parameter from kernel\n";
inline const std::string SET_FAILED = "ERROR: Unable to set parameter \n";
inline const std::string OUT_OF_RANGE = "ERROR: Address specified is out of range\n";
inline const std::string NO_ADDRESS = "ERROR: Address not specified\n";
inline const std::string NO_VALUE = "ERROR: Value not specified\n";
inline const std::string NO_OFFSET = "ERROR: Offset not specified\n";
inline const std::string LENGTH_OUT_OF_RANGE = "ERROR: Length specified is out of range\n";
inline const std::string ADDRESS_NOT_VALID = "ERROR: Address specified is not valid\n";
inline const std::string VALUE_NOT_VALID = "ERROR: Value specified is not valid\n";
inline const std::string VF_ID_NOT_VALID = "ERROR: VF ID specified is not valid\n";
inline const std::string TRUSTED_NOT_TRUE_OR_FALSE =
    "ERROR: Trusted mode specified is not true or false\n";
inline const std::string SPOOFCHK_NOT_TRUE_OR_FALSE =
    "ERROR: Spoof check specified is not true or false\n";
inline const std::string NO_VF_PRIVILEGES =
    "ERROR: Vmnic specified does not support VF privileges\n";
inline const std::string NO_REGISTER_LENGTH = "ERROR: Register dump length not available\n";
// On standard error when a family's start-up request failed.
inline std::string lengthNotAvailable(const std::string &family) {
   return "tarvex_cli: " + family + ": register-dump length not available\n";
}
inline std::string deviceListNotAvailable(const std::string &family) {
   return "tarvex_cli: " + family + ": device list not available\n";
}
// On standard error after output that was not written, before the reason.
inline const std::string CANNOT_WRITE = "tarvex_cli: cannot write output: ";
inline const std::string INIT_1G = "Initialization failed for 1 Gig\n";
inline const std::string INIT_10G = "Initialization failed for 10 Gig\n";
inline const std::string INIT_40G = "Initialization failed for 40 Gig\n";
inline const std::string REGISTER_HEADER = "\nAddress \t Value";
inline const std::string EEPROM_HEADER = "\nOffset \t Value";
inline const std::string WRITTEN = "\nValue is successfully written";
inline const std::string VF_HEADER =
    "\nVF ID\t\tTrusted\t\tSpoof Check\n-----\t\t-------\t\t-----------\n";

std::string invalidVf(long long vf, int rangeEnd);
std::string vfConfirmation(bool trusted, bool spoof);

// A handler's string block around `body`.
std::string block(const std::string &body);

// printf into a string.
std::string formatted(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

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
};

void PrintTo(const Case &c, std::ostream *os);

// The invocation a case describes.
Invocation invocationOf(const Case &c);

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
