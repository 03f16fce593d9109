#include "runner.h"

#include "files.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>
#include <libxml/parser.h>

extern char **environ;

namespace tarvex_test {

namespace fs = std::filesystem;

const std::string HEADER = "<?xml version=\"1.0\"?><output xmlns:esxcli=\"zizi\">\n";
const std::string TRAILER = "</output>\n";

std::string envelope(const std::string &body) { return HEADER + body + TRAILER; }

namespace {

// Fails the test unless `binary` is an ELF executable of the named class.
void expectElf(const std::string &binary, int elfClass, int machine) {
   // Twenty bytes reach just past the machine field at offset 18. Both targets are little-endian,
   // so its low byte, 62 or 3, comes first; byte 4 is the class.
   std::string head = readFile(binary).substr(0, 20);
   ASSERT_GE(head.size(), 20u) << binary;
   EXPECT_EQ(head.substr(0, 4), "\x7f" "ELF") << binary;
   EXPECT_EQ(head[4], elfClass) << binary << ": wrong ELF class";
   EXPECT_EQ(static_cast<uint8_t>(head[18]), machine) << binary << ": wrong machine";
}

// The pair is entered before it is checked, so a wrong binary is reported once per process and not
// again for each run.
void checkBuildsOnce(const Builds &builds) {
   static std::set<std::pair<std::string, std::string>> checked;
   if (!checked.insert({builds.bits64, builds.bits32}).second) return;
   expectElf(builds.bits64, 2, 62); // ELFCLASS64, EM_X86_64
   expectElf(builds.bits32, 1, 3);  // ELFCLASS32, EM_386
}

using Clock = std::chrono::steady_clock;

// Whether process `pid` has ended (it is left to be reaped).
bool ended(pid_t pid) {
   // With WNOHANG waitid also returns 0 while the child still runs and then leaves si_pid at 0, so
   // the zeroed struct and the pid comparison tell the two apart. WNOWAIT keeps the status for the
   // later waitpid.
   siginfo_t info = {};
   return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == pid;
}

// Whether process `pid` sleeps in a write to a full pipe.
bool blockedOnPipe(pid_t pid) {
   // Names the kernel function the process sleeps in. If the file cannot be read, readFile gives
   // an empty string and the answer is false.
   return readFile("/proc/" + std::to_string(pid) + "/wchan").find("pipe_write") !=
          std::string::npos;
}

// Whether the pipe that `writeEnd` writes to has no room left.
bool pipeFull(int writeEnd) {
   // A zero timeout makes poll return at once; 0 means that no event is pending, so the pipe
   // cannot take a write now.
   pollfd p = {writeEnd, POLLOUT, 0};
   return poll(&p, 1, 0) == 0;
}

// Waits, reading nothing, until `full` holds, the program `pid` has ended
// or the deadline has passed.
void awaitFull(pid_t pid, const std::function<bool()> &full, Clock::time_point deadline) {
   while (!full() && !ended(pid) && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(50));
}

// What the pipe `fd` holds now, up to one page, without waiting for more:
// a program that ended, or hangs, without filling the pipe may have
// written nothing, and the runner's own view of the writing end keeps a
// read from seeing the pipe's end.
std::string readPage(int fd) {
   pollfd p = {fd, POLLIN, 0};
   if (poll(&p, 1, 0) != 1) return {};
   char page[4096];
   const ssize_t n = read(fd, page, sizeof page);
   return n > 0 ? std::string(page, static_cast<size_t>(n)) : std::string();
}

// Reads `fd` to its end or the deadline.
std::string drainPipe(int fd, Clock::time_point deadline) {
   std::string out;
   char buf[65536];
   // Polling in slices of 10 ms lets the deadline be checked even when the writer stays silent. A
   // read of 0 bytes means that every writing end is closed.
   while (Clock::now() < deadline) {
      pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) out.append(buf, static_cast<size_t>(n));
      else if (n == 0 || errno != EINTR) break;
   }
   return out;
}

// The files of one run, in the run's directory.
struct RunFiles {
   fs::path out, err, trace;
};

// The program's path, the first argument, then the invocation's arguments.
std::vector<std::string> argumentsOf(const std::string &binary, const Invocation &inv) {
   std::vector<std::string> args = {binary, inv.argv1};
   args.insert(args.end(), inv.args.begin(), inv.args.end());
   return args;
}

// The run's whole environment: nothing of the runner's own but PATH. An
// empty `traceFile` leaves the run untraced.
std::vector<std::string> environmentOf(const Invocation &inv, const fs::path &hostFile,
                                       const fs::path &traceFile) {
   std::vector<std::string> env = {"PATH=/usr/bin:/bin"};
   if (!traceFile.empty()) env.push_back("VMKSIM_TRACE=" + traceFile.string());
   if (!hostFile.empty()) env.push_back("VMKSIM_HOST=" + hostFile.string());
   if (!inv.statePath.empty()) env.push_back("VMKSIM_STATE=" + inv.statePath);
   env.insert(env.end(), inv.env.begin(), inv.env.end());
   // Sanitizer builds: a report must show on standard error, never abort silently.
   env.push_back("ASAN_OPTIONS=detect_leaks=0:abort_on_error=0");
   env.push_back("UBSAN_OPTIONS=print_stacktrace=1");
   return env;
}

// The null-ended pointer array exec takes; `strings` must outlive it.
std::vector<char *> pointersTo(std::vector<std::string> &strings) {
   std::vector<char *> pointers;
   for (std::string &s : strings) pointers.push_back(s.data());
   pointers.push_back(nullptr);
   return pointers;
}

// Standard output pipes: one whose reader has gone before the program
// starts, and one the runner reads as a pager does.
bool pipeWithoutReader(Stdout to) {
   return to == Stdout::PipeNoReader || to == Stdout::PipeNoReaderSigpipeIgnored;
}
bool pipeReadAsPager(Stdout to) {
   return to == Stdout::PipeStoppedWhileBlocked || to == Stdout::NonBlockingPipeFills;
}

// The runner's ends of a standard output pipe, -1 where there is none: the
// end it reads, the program's writing end (closed here once the program
// has started), and the runner's own view of the writing end, to see the
// pipe fill.
struct OutputPipe {
   int readEnd = -1;
   int writeEnd = -1;
   int watch = -1;
};

// Makes the pipe standard output goes to, if it goes to one: its reading
// end closed when no one reads it; the writing end not blocking for
// NonBlockingPipeFills (the reading end stays blocking).
OutputPipe makeOutputPipe(Stdout to) {
   OutputPipe pipe;
   if (!pipeWithoutReader(to) && !pipeReadAsPager(to)) return pipe;
   int fds[2] = {-1, -1};
   if (pipe2(fds, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe: " << strerror(errno);
   pipe.readEnd = fds[0];
   pipe.writeEnd = fds[1];
   if (pipeWithoutReader(to)) {
      close(pipe.readEnd);
      pipe.readEnd = -1;
   }
   if (to == Stdout::NonBlockingPipeFills) fcntl(pipe.writeEnd, F_SETFL, O_NONBLOCK);
   return pipe;
}

// The program's descriptors: standard input from /dev/null, standard output
// where `inv` says (`pipe` when it is one), standard error to its file
// unless it is closed.
void addDescriptors(posix_spawn_file_actions_t *actions, const Invocation &inv,
                    const OutputPipe &pipe, const RunFiles &files) {
   posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0);
   switch (inv.stdoutTo) {
   case Stdout::File:
      posix_spawn_file_actions_addopen(actions, 1, files.out.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
      break;
   case Stdout::DevFull:
      posix_spawn_file_actions_addopen(actions, 1, "/dev/full", O_WRONLY, 0);
      break;
   case Stdout::Closed:
      posix_spawn_file_actions_addclose(actions, 1);
      break;
   case Stdout::PipeNoReader:
   case Stdout::PipeNoReaderSigpipeIgnored:
   case Stdout::PipeStoppedWhileBlocked:
   case Stdout::NonBlockingPipeFills:
      posix_spawn_file_actions_adddup2(actions, pipe.writeEnd, 1);
      break;
   }
   if (inv.stderrClosed)
      posix_spawn_file_actions_addclose(actions, 2);
   else
      posix_spawn_file_actions_addopen(actions, 2, files.err.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
}

// Starts `binary` with SIGPIPE ignored for PipeNoReaderSigpipeIgnored, as a
// shell's trap '' PIPE leaves it, and at its default otherwise. An ignored
// signal stays ignored across exec, so the runner ignores it itself for the
// start; a default one is reset in the child whatever the runner does with
// it. Returns posix_spawn's result.
int startProgram(pid_t *pid, const std::string &binary, const posix_spawn_file_actions_t *actions,
                 Stdout to, std::vector<std::string> &args, std::vector<std::string> &env) {
   posix_spawnattr_t attr;
   posix_spawnattr_init(&attr);
   sigset_t pipeSignal;
   sigemptyset(&pipeSignal);
   sigaddset(&pipeSignal, SIGPIPE);
   struct sigaction ignore = {}, before = {};
   ignore.sa_handler = SIG_IGN;
   const bool ignored = to == Stdout::PipeNoReaderSigpipeIgnored;
   if (ignored) {
      sigaction(SIGPIPE, &ignore, &before);
   } else {
      posix_spawnattr_setsigdefault(&attr, &pipeSignal);
      posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
   }
   const std::vector<char *> argv = pointersTo(args), envp = pointersTo(env);
   const int rc = posix_spawn(pid, binary.c_str(), actions, &attr, argv.data(), envp.data());
   if (ignored) sigaction(SIGPIPE, &before, nullptr);
   posix_spawnattr_destroy(&attr);
   return rc;
}

// Once the program has started: the runner keeps a view of the writing
// end when it reads as a pager, and closes the end itself, so that the
// program holds the only one.
void leaveWritingEnd(OutputPipe &pipe, Stdout to) {
   if (pipeReadAsPager(to)) pipe.watch = fcntl(pipe.writeEnd, F_DUPFD_CLOEXEC, 0);
   if (pipe.writeEnd >= 0) close(pipe.writeEnd);
   pipe.writeEnd = -1;
}

void closeRunnerEnds(OutputPipe &pipe) {
   if (pipe.readEnd >= 0) close(pipe.readEnd);
   if (pipe.watch >= 0) close(pipe.watch);
   pipe.readEnd = pipe.watch = -1;
}

// Reads the pipe as a pager reads it: the first page once the pipe is
// full; then, once it is full again, the write that found that page's room
// has written part of its bytes and waits (or, not blocking, has failed)
// for the rest. For PipeStoppedWhileBlocked the program is stopped and
// continued there; then the rest is read to the end. Returns true when the
// program ended before it could be stopped, `wstatus` then its status.
bool readAsPager(pid_t pid, Stdout to, OutputPipe &pipe, Clock::time_point deadline,
                 std::string &out, int &wstatus) {
   const bool stop = to == Stdout::PipeStoppedWhileBlocked;
   const int watch = pipe.watch;
   const std::function<bool()> full = [pid, watch, stop] {
      return pipeFull(watch) && (!stop || blockedOnPipe(pid));
   };
   awaitFull(pid, full, deadline);
   out = readPage(pipe.readEnd);
   awaitFull(pid, full, deadline);
   // The pipe reaches its end only once no writer is left.
   close(pipe.watch);
   pipe.watch = -1;
   bool reaped = false;
   if (stop && kill(pid, SIGSTOP) == 0) {
      waitpid(pid, &wstatus, WUNTRACED);
      reaped = !WIFSTOPPED(wstatus);
      if (!reaped) kill(pid, SIGCONT);
   }
   out += drainPipe(pipe.readEnd, deadline);
   closeRunnerEnds(pipe);
   return reaped;
}

// Waits for the program to end, killing it at the deadline. Returns false
// when it had to be killed.
bool reap(pid_t pid, Clock::time_point deadline, int &wstatus) {
   for (;;) {
      if (waitpid(pid, &wstatus, WNOHANG) == pid) return true;
      if (Clock::now() > deadline) {
         kill(pid, SIGKILL);
         waitpid(pid, &wstatus, 0);
         return false;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
   }
}

// What the ended run left: its status, its output files and its trace, one
// JSON object per line.
void collect(Result &run, int wstatus, const Invocation &inv, const RunFiles &files) {
   if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
   if (WIFSIGNALED(wstatus)) run.signal = WTERMSIG(wstatus);
   if (inv.stdoutTo == Stdout::File) run.out = readFile(files.out);
   run.err = readFile(files.err);
   std::istringstream trace(readFile(files.trace));
   for (std::string line; std::getline(trace, line);) {
      try {
         run.trace.push_back(json::parse(line));
      } catch (const json::parse_error &e) {
         ADD_FAILURE() << "trace line is not JSON: " << line;
      }
   }
}

// Runs `binary` once in `dir` as `inv` says, on `hostFile` (empty: the
// built-in default host), traced unless `traced` is false.
Result spawnIn(const fs::path &dir, const std::string &binary, const Invocation &inv,
               const fs::path &hostFile, bool traced = true) {
   Result run;
   const RunFiles files = {dir / "stdout", dir / "stderr", dir / "trace"};
   fs::remove(files.trace);
   std::vector<std::string> args = argumentsOf(binary, inv);
   std::vector<std::string> env = environmentOf(inv, hostFile, traced ? files.trace : fs::path());

   OutputPipe pipe = makeOutputPipe(inv.stdoutTo);
   posix_spawn_file_actions_t actions;
   posix_spawn_file_actions_init(&actions);
   addDescriptors(&actions, inv, pipe, files);
   pid_t pid;
   const int rc = startProgram(&pid, binary, &actions, inv.stdoutTo, args, env);
   posix_spawn_file_actions_destroy(&actions);
   leaveWritingEnd(pipe, inv.stdoutTo);
   if (rc != 0) {
      closeRunnerEnds(pipe);
      ADD_FAILURE() << "cannot run " << binary << ": " << strerror(rc);
      return run;
   }

   const auto deadline = Clock::now() + std::chrono::seconds(inv.timeoutSeconds);
   int wstatus = 0;
   const bool reaped = pipeReadAsPager(inv.stdoutTo) &&
                       readAsPager(pid, inv.stdoutTo, pipe, deadline, run.out, wstatus);
   if (!reaped) run.timedOut = !reap(pid, deadline, wstatus);
   collect(run, wstatus, inv, files);
   return run;
}

// An empty path means no VMKSIM_HOST at all. hostText wins over `host` and is written as it
// stands, so it can hold text that is not valid JSON.
fs::path writeHost(const fs::path &dir, const Invocation &inv) {
   if (!inv.hostText && inv.host.is_null()) return {};
   const fs::path hostFile = dir / "host.json";
   writeFile(hostFile, inv.hostText ? *inv.hostText : inv.host.dump(2));
   return hostFile;
}

// One run of runBoth: which build, traced or not.
struct PlannedRun {
   const char *what;
   const std::string &binary;
   bool traced;
};

// The programs under test carry the sanitizers (TARVEX_SANITIZE).
#ifdef TARVEX_SANITIZED_PROGRAMS
constexpr bool SANITIZED_PROGRAMS = true;
#else
constexpr bool SANITIZED_PROGRAMS = false;
#endif

// The runs of `inv`, the reference (the traced x86-64 run) second: each
// build traced, then each untraced unless the trace is the subject. What
// the builds without sanitizers compare, the sanitizer builds need not
// compare again: there the 32-bit build runs once, untraced (traced when
// the trace is the subject), so that each build, and the library's traced
// and untraced paths, still run under the sanitizers and against the
// reference.
std::vector<PlannedRun> plannedRuns(const Invocation &inv, const Builds &builds) {
   const PlannedRun traced32 = {"32-bit build", builds.bits32, true},
                    traced64 = {"x86-64 build", builds.bits64, true},
                    untraced32 = {"untraced 32-bit build", builds.bits32, false},
                    untraced64 = {"untraced x86-64 build", builds.bits64, false};
   if (inv.tracedOnly) return {traced32, traced64};
   if (SANITIZED_PROGRAMS) return {untraced32, traced64};
   return {traced32, traced64, untraced32, untraced64};
}

std::string describe(const Invocation &inv) {
   std::string s = "args:";
   for (const std::string &a : inv.args) s += " [" + a + "]";
   return s;
}

} // namespace

const std::string &binary64() {
   static const std::string path = TARVEX_CLI_64;
   return path;
}

const std::string &binary32() {
   static const std::string path = TARVEX_CLI_32;
   return path;
}

// A single run without comparisons. Unlike runBoth it does not put the state file back between
// calls, so successive calls build on each other's state.
Result runBinary(const std::string &binary, const Invocation &inv, bool traced) {
   TempDir dir;
   return spawnIn(dir.path, binary, inv, writeHost(dir.path, inv), traced);
}

const Builds &projectBuilds() {
   static const Builds builds = {binary64(), binary32()};
   return builds;
}

Result runBoth(const Invocation &inv) { return runBoth(inv, projectBuilds()); }

Result runBoth(const Invocation &inv, const Builds &builds) {
   checkBuildsOnce(builds);
   TempDir dir;
   const fs::path hostFile = writeHost(dir.path, inv);
   // Every run starts from the same state file; each run's leaving is kept.
   const bool withState = !inv.statePath.empty();
   std::optional<std::string> stateBefore;
   if (withState && fs::exists(inv.statePath)) stateBefore = readFile(inv.statePath);
   auto stateNow = [&]() -> std::optional<std::string> {
      if (!withState || !fs::exists(inv.statePath)) return std::nullopt;
      return readFile(inv.statePath);
   };
   auto restoreState = [&] {
      if (!withState) return;
      if (stateBefore) writeFile(inv.statePath, *stateBefore);
      else fs::remove(inv.statePath);
   };

   struct Run {
      const char *what;
      bool traced;
      Result result;
      std::optional<std::string> state;
   };
   std::vector<Run> runs;
   for (const PlannedRun &p : plannedRuns(inv, builds)) {
      if (!runs.empty()) restoreState();
      Result r = spawnIn(dir.path, p.binary, inv, hostFile, p.traced);
      runs.push_back({p.what, p.traced, std::move(r), stateNow()});
   }

   // The traced x86-64 run is the reference; the state file stays as the
   // last run left it.
   const Run &ref = runs[1];
   const std::string what = describe(inv);
   for (const Run &run : runs) {
      const Result &r = run.result;
      EXPECT_FALSE(r.timedOut) << what << ": timed out (" << run.what << ")";
      EXPECT_EQ(r.signal, 0) << what << ": ended by signal (" << run.what << ")";
      if (inv.stdoutTo == Stdout::File && !inv.plainText) {
         EXPECT_TRUE(wellFormedXml(r.out))
             << what << ": output is not well-formed XML (" << run.what << "):\n" << r.out;
      }
      EXPECT_EQ(r.err.find("runtime error:"), std::string::npos) << what << "\n" << r.err;
      EXPECT_EQ(r.err.find("AddressSanitizer"), std::string::npos) << what << "\n" << r.err;
      if (&run == &ref) continue;
      EXPECT_EQ(r.out, ref.result.out) << what << ": standard output of the " << run.what
                                       << " differs";
      EXPECT_EQ(r.err, ref.result.err) << what << ": standard error of the " << run.what
                                       << " differs";
      EXPECT_EQ(r.status, ref.result.status) << what << ": exit status of the " << run.what
                                             << " differs";
      EXPECT_EQ(run.state, ref.state) << what << ": state file of the " << run.what << " differs";
   }
   for (const Run &run : runs) {
      if (&run == &ref) continue;
      if (run.traced)
         EXPECT_EQ(run.result.trace, ref.result.trace) << what << ": trace differs between builds";
      else
         EXPECT_TRUE(run.result.trace.empty()) << what << ": a trace without VMKSIM_TRACE";
   }
   return ref.result;
}

Result runBoth(const json &host, const std::vector<std::string> &args) {
   Invocation inv;
   inv.host = host;
   inv.args = args;
   return runBoth(inv);
}

bool wellFormedXml(const std::string &text) {
   // Checks the syntax only, against no schema. The options keep libxml2 off the network and stop
   // it from printing its own messages; the caller reports the failure.
   xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "output.xml",
                                 nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR |
                                             XML_PARSE_NOWARNING);
   if (!doc) return false;
   xmlFreeDoc(doc);
   return true;
}

std::vector<json> calls(const Result &run) {
   std::vector<json> out = run.trace;
   // The expected lines built in requests.h carry no reply unless `replied` adds one, so it is
   // dropped from the copy before comparing.
   for (json &line : out) line.erase("reply");
   return out;
}

std::vector<json> invokes(const Result &run) {
   std::vector<json> out;
   for (const json &line : calls(run))
      if (line.value("call", "") == "invoke") out.push_back(line);
   return out;
}

// Runs the x86-64 build with a command name of its own and takes that run's invokes as start-up's.
// The answer is remembered for the life of the process, so cases with the same key share one
// probe.
std::vector<json> startupRequests(const Invocation &inv, const Builds &builds) {
   Invocation probe = inv;
   probe.args = {"tarvex.start-up.only"};
   // The probe writes to a plain file whatever the case asks for, so closed or blocking outputs do
   // not shape what is learnt.
   probe.stdoutTo = Stdout::File;
   probe.statePath.clear();
   TempDir dir;
   std::string stateText;
   if (!inv.statePath.empty() && fs::exists(inv.statePath)) {
      // A copy: the probe must not touch the case's own state file.
      stateText = readFile(inv.statePath);
      probe.statePath = (dir.path / "state.json").string();
      writeFile(probe.statePath, stateText);
   }
   // The null separators keep neighbouring fields apart: "ab" with "c" would otherwise equal "a"
   // with "bc". The "text:" mark separates a raw host text from a dumped host that reads the same.
   const std::string key = builds.bits64 + '\0' + inv.argv1 + '\0' +
                           (inv.hostText ? "text:" + *inv.hostText : inv.host.dump()) + '\0' +
                           stateText;
   static std::map<std::string, std::vector<json>> known;
   auto it = known.find(key);
   if (it != known.end()) return it->second;
   const Result r = spawnIn(dir.path, builds.bits64, probe, writeHost(dir.path, probe));
   return known[key] = invokes(r);
}

std::vector<json> commandRequests(const Invocation &inv, const Result &run, const Builds &builds) {
   const std::vector<json> startup = startupRequests(inv, builds);
   const std::vector<json> all = invokes(run);
   // The shorter length keeps the iterators in range when a run ends before start-up is complete;
   // the comparison then fails and the result is empty. With 9 start-up requests and 11 in the
   // run, the last 2 are returned.
   const size_t n = std::min(startup.size(), all.size());
   EXPECT_EQ(std::vector<json>(all.begin(), all.begin() + n), startup)
       << describe(inv) << ": the run's first requests are not start-up's";
   if (all.size() < startup.size()) return {};
   return std::vector<json>(all.begin() + startup.size(), all.end());
}

} // namespace tarvex_test
