// Black-box runner: runs a built tarvex_cli on a host description and
// returns what it printed, its exit status and the request trace. The host
// fixture, the program's texts and the table runner are in fixture.h.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvex_test {

using nlohmann::json;

struct Result {
   std::string out;         // read back from a file or a pipe the runner reads
   std::string err;
   int status = -1;        // exit status 0-255; -1 when ended by a signal
   int signal = 0;         // the signal that ended it, or 0
   bool timedOut = false;
   std::vector<json> trace; // one object per trace line
};

// Where a run's standard output goes.
enum class Stdout {
   File,    // a file, read back into Result::out
   DevFull, // /dev/full: every write fails with ENOSPC
   Closed,  // no descriptor 1 at all
   // A pipe whose reader has gone, with SIGPIPE ignored as a shell's
   // trap '' PIPE leaves it: every write fails with EPIPE.
   PipeNoReaderSigpipeIgnored,
   // The same pipe with SIGPIPE at its default: a write ends the run.
   PipeNoReader,
   // Pipes read as a pager reads: the first 4 KiB once the pipe is full,
   // the rest once it is full again, by then with a write that found room
   // for part of its bytes only. On this one the program, blocked in that
   // write, is stopped (SIGSTOP) and continued before the rest is read, as
   // a shell's Ctrl-Z and fg do, which cuts the write short.
   PipeStoppedWhileBlocked,
   // On this one the program's end does not block: the rest of that write
   // fails (EAGAIN), and a later write may find room again.
   NonBlockingPipeFills,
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
   // Further environment entries NAME=VALUE for the run.
   std::vector<std::string> env;
   // First argument; esxcli puts something there that the program ignores.
   std::string argv1 = "tarvex";
   int timeoutSeconds = 120;
   Stdout stdoutTo = Stdout::File;
   // No descriptor 2 at all; standard error is then not read.
   bool stderrClosed = false;
   // runBoth runs every invocation traced and untraced; true when the trace
   // itself is the subject, which an untraced run cannot show.
   bool tracedOnly = false;
   // True when the output is plain text (the help), not esxcli XML.
   bool plainText = false;
};

// A pair of programs built from the same sources for x86-64 and 32-bit x86.
struct Builds {
   std::string bits64;
   std::string bits32;
};

// The two builds under test.
const std::string &binary64();
const std::string &binary32();
const Builds &projectBuilds();

// Runs one binary once, traced unless `traced` is false.
Result runBinary(const std::string &binary, const Invocation &inv, bool traced = true);

// Runs the invocation on the x86-64 and on the 32-bit build, each with a
// trace and again without one (the simulated library answers untraced
// runs on its own fast path), every run from the same initial state file.
// Expects all four to give identical output, error text, status and state
// file, both traced runs the same trace, no sanitizer report, and (for
// output to a file, unless it is plain text) well-formed XML. Returns the
// traced x86-64 result and leaves the state file as its last run left it.
// In a sanitizer build (TARVEX_SANITIZE) the builds without sanitizers
// have compared all four already: there it runs the traced x86-64 build
// and the untraced 32-bit one (traced for tracedOnly), checked the same way.
Result runBoth(const Invocation &inv);
Result runBoth(const Invocation &inv, const Builds &builds);

// Shorthand: the command line NAME ARGS... on `host`.
Result runBoth(const json &host, const std::vector<std::string> &args);

// True when `text` parses as well-formed XML.
bool wellFormedXml(const std::string &text);

// The header and trailer lines of every run.
extern const std::string HEADER;
extern const std::string TRAILER;

// Output of a run whose start-up printed nothing: header, `body`, trailer.
std::string envelope(const std::string &body);

// A run's trace with each request's `reply` (what the driver answered) left
// out, so that tests compare what the program called and sent.
std::vector<json> calls(const Result &run);
// The requests of a run: the invoke lines of calls(run).
std::vector<json> invokes(const Result &run);

// The requests start-up sends for `inv`'s host (and state file), replies
// left out: those of a run of a command name the program does not know,
// which sends start-up's requests and nothing else. Kept per host.
std::vector<json> startupRequests(const Invocation &inv, const Builds &builds = projectBuilds());

// The requests of `run` after start-up, replies left out. Fails the test
// unless the run's first requests are exactly start-up's.
std::vector<json> commandRequests(const Invocation &inv, const Result &run,
                                  const Builds &builds = projectBuilds());

} // namespace tarvex_test
