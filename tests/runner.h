// Black-box runner: runs a built tarvex_cli on a host description and
// returns what it printed, its exit status and the request trace.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvex_test {

using nlohmann::json;

struct Result {
   std::string out;
   std::string err;
   int status = -1;        // exit status 0-255; -1 when ended by a signal
   int signal = 0;         // the signal that ended it, or 0
   bool timedOut = false;
   std::vector<json> trace; // one object per trace line
};

struct Invocation {
   // The host description; null runs on the built-in default host.
   json host = nullptr;
   // Raw host file text, used instead of `host` (for hosts that break rules).
   std::optional<std::string> hostText;
   // Arguments after argv[0]; the runner puts a dummy argv[1] in front.
   std::vector<std::string> args;
   // VMKSIM_STATE for the run; empty: unset.
   std::string statePath;
   // First argument; esxcli puts something there that the program ignores.
   std::string argv1 = "tarvex";
   int timeoutSeconds = 120;
};

// The two builds under test.
const std::string &binary64();
const std::string &binary32();

// Runs one binary once.
Result runBinary(const std::string &binary, const Invocation &inv);

// Runs the invocation on the x86-64 and on the 32-bit build, expects both
// to give identical output, status, trace (and state file, where one is
// used), standard output well-formed XML and no sanitizer report, and
// returns the x86-64 result.
Result runBoth(const Invocation &inv);

// Shorthand: the command line NAME ARGS... on `host`.
Result runBoth(const json &host, const std::vector<std::string> &args);

// True when `text` parses as well-formed XML.
bool wellFormedXml(const std::string &text);

// The built-in default host as the repository keeps it.
json defaultHost();

// A small host for tests: two urvo, two pemrax and two zormi ports named
// vmnic0..vmnic5 with known handles and lengths (see runner.cpp).
json testHost();

// Host editing: the test host with one change, a device of a family, and
// a fault rule appended.
json hostWith(const std::function<void(json &)> &edit);
json &device(json &host, const std::string &family, size_t index);
void addFault(json &host, const json &rule);

// A number of a host description: a JSON integer or a "0x"/"0X" string.
uint64_t hostNumber(const json &value);

// The header and trailer lines of every run.
extern const std::string HEADER;
extern const std::string TRAILER;

// Output of a run whose start-up printed nothing: header, `body`, trailer.
std::string envelope(const std::string &body);

// Trace helpers.
std::vector<json> invokes(const Result &run);
// The invokes after start-up: those after the last family-wide (handle 0)
// driver-information request, which ends start-up.
std::vector<json> commandRequests(const Result &run);

// The simulated platform's fills, for predicting answers.
uint32_t registerFill(uint64_t handle, uint32_t address);
uint8_t eepromFill(uint64_t handle, uint64_t k);

} // namespace tarvex_test
