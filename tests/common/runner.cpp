/*
 * Runs a command-line binary as a child process under a controlled environment and compares what
 * its builds do. spawnIn does a single run: it sets up the descriptors, starts the child, plays
 * the reader of its pipe where asked, reaps it and collects output, status and trace. runBoth
 * calls it for each build, traced and untraced, from the same state file, and holds every run
 * against the traced x86-64 one. startupRequests learns with a probe run which invokes come before
 * any command, and commandRequests cuts that prefix off a run's trace.
 */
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

// Runs `binary` once and returns what it left. The runs of one runBoth call share `dir`, so each
// has to clear or truncate the files of the run before.
Result spawnIn(const fs::path &dir, const std::string &binary, const Invocation &inv,
               const fs::path &hostFile, bool traced = true) {
   Result run;
   const fs::path outFile = dir / "stdout", errFile = dir / "stderr", traceFile = dir / "trace";
   // An untraced run writes no trace file, and a leftover one would be taken for its own.
   fs::remove(traceFile);

   // argv holds pointers into these strings, so the vector must be complete before the pointers
   // are taken and must live until the spawn. The binary's path is argv[0], inv.argv1 follows,
   // then the case's arguments.
   std::vector<std::string> argStrings = {binary, inv.argv1};
   argStrings.insert(argStrings.end(), inv.args.begin(), inv.args.end());
   std::vector<char *> argv;
   for (std::string &a : argStrings) argv.push_back(a.data());
   argv.push_back(nullptr);

   // The environment is built from nothing, so variables of the test process do not reach the
   // program unless inv.env names them.
   std::vector<std::string> envStrings = {"PATH=/usr/bin:/bin"};
   if (traced) envStrings.push_back("VMKSIM_TRACE=" + traceFile.string());
   if (!hostFile.empty()) envStrings.push_back("VMKSIM_HOST=" + hostFile.string());
   if (!inv.statePath.empty()) envStrings.push_back("VMKSIM_STATE=" + inv.statePath);
   envStrings.insert(envStrings.end(), inv.env.begin(), inv.env.end());
   // Sanitizer builds: a report must show on standard error, never abort silently.
   envStrings.push_back("ASAN_OPTIONS=detect_leaks=0:abort_on_error=0");
   envStrings.push_back("UBSAN_OPTIONS=print_stacktrace=1");
   std::vector<char *> envp;
   for (std::string &e : envStrings) envp.push_back(e.data());
   envp.push_back(nullptr);

   posix_spawn_file_actions_t actions;
   posix_spawn_file_actions_init(&actions);
   posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
   int pipeFds[2] = {-1, -1};
   const bool noReader =
       inv.stdoutTo == Stdout::PipeNoReader || inv.stdoutTo == Stdout::PipeNoReaderSigpipeIgnored;
   const bool readPipe =
       inv.stdoutTo == Stdout::PipeStoppedWhileBlocked || inv.stdoutTo == Stdout::NonBlockingPipeFills;
   if (noReader || readPipe) {
      // Close-on-exec keeps both pipe ends out of the program; only the copy that dup2 makes as
      // descriptor 1 survives the exec. An inherited reading end would leave the pipe with a
      // reader that never reads.
      if (pipe2(pipeFds, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe: " << strerror(errno);
      // The reader end is closed before the program starts.
      if (noReader) close(pipeFds[0]);
      // The writing end's own flag: the reading end stays blocking.
      if (inv.stdoutTo == Stdout::NonBlockingPipeFills) fcntl(pipeFds[1], F_SETFL, O_NONBLOCK);
      posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
   }
   switch (inv.stdoutTo) {
   case Stdout::File:
      posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
      break;
   case Stdout::DevFull:
      // Linux fails every write to this device with ENOSPC, as on a full disk.
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
      break;
   case Stdout::Closed:
      posix_spawn_file_actions_addclose(&actions, 1);
      break;
   case Stdout::PipeNoReader:
   case Stdout::PipeNoReaderSigpipeIgnored:
   case Stdout::PipeStoppedWhileBlocked:
   case Stdout::NonBlockingPipeFills:
      break;
   }
   if (inv.stderrClosed)
      posix_spawn_file_actions_addclose(&actions, 2);
   else
      posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
   // An ignored signal stays ignored across exec; a default one is reset
   // to the default in the child whatever this process does with it.
   posix_spawnattr_t attr;
   posix_spawnattr_init(&attr);
   sigset_t pipeSignal;
   sigemptyset(&pipeSignal);
   sigaddset(&pipeSignal, SIGPIPE);
   struct sigaction ignore = {}, before = {};
   ignore.sa_handler = SIG_IGN;
   if (inv.stdoutTo == Stdout::PipeNoReaderSigpipeIgnored) {
      // The disposition belongs to the whole test process, so it is changed only around the spawn
      // and put back right after it.
      sigaction(SIGPIPE, &ignore, &before);
   } else {
      posix_spawnattr_setsigdefault(&attr, &pipeSignal);
      posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
   }
   pid_t pid;
   // posix_spawn returns its error number instead of setting errno, hence strerror(rc) below.
   int rc = posix_spawn(&pid, binary.c_str(), &actions, &attr, argv.data(), envp.data());
   if (inv.stdoutTo == Stdout::PipeNoReaderSigpipeIgnored) sigaction(SIGPIPE, &before, nullptr);
   posix_spawnattr_destroy(&attr);
   posix_spawn_file_actions_destroy(&actions);
   // The runner's own view of the writing end, to see the pipe fill.
   const int watch = readPipe ? fcntl(pipeFds[1], F_DUPFD_CLOEXEC, 0) : -1;
   // While this process held a writing end, drainPipe would never see the end of the pipe. From
   // here `watch` is the only one left, and it is closed before the draining.
   if (pipeFds[1] >= 0) close(pipeFds[1]);
   if (rc != 0) {
      if (readPipe) {
         close(pipeFds[0]);
         close(watch);
      }
      ADD_FAILURE() << "cannot run " << binary << ": " << strerror(rc);
      return run;
   }

   // One deadline covers filling, draining and waiting together, so the phases cannot add up to
   // several timeouts.
   const auto deadline = Clock::now() + std::chrono::seconds(inv.timeoutSeconds);
   int wstatus = 0;
   bool reaped = false; // ended before it could be stopped
   if (readPipe) {
      // As a pager reads: the first page once the pipe is full; then, once
      // it is full again, the write that found that page's room has written
      // part of its bytes and waits (or, not blocking, has failed) for the rest.
      const bool stop = inv.stdoutTo == Stdout::PipeStoppedWhileBlocked;
      // A full pipe alone does not show that the program is inside a write, so the mode that stops
      // it also waits until it sleeps there.
      const std::function<bool()> full = [pid, watch, stop] {
         return pipeFull(watch) && (!stop || blockedOnPipe(pid));
      };
      awaitFull(pid, full, deadline);
      char page[4096];
      // This first page is kept in run.out and the drained rest is appended to it, so the result
      // holds the stream in order.
      const ssize_t n = read(pipeFds[0], page, sizeof page);
      if (n > 0) run.out.assign(page, static_cast<size_t>(n));
      awaitFull(pid, full, deadline);
      // The pipe reaches its end only once no writer is left.
      close(watch);
      if (stop && kill(pid, SIGSTOP) == 0) {
         // WUNTRACED makes waitpid report the stop. If the program had ended first, this call has
         // reaped it already: `reaped` then skips the wait loop, which would find no such child.
         waitpid(pid, &wstatus, WUNTRACED);
         reaped = !WIFSTOPPED(wstatus);
         if (!reaped) kill(pid, SIGCONT);
      }
      run.out += drainPipe(pipeFds[0], deadline);
      close(pipeFds[0]);
   }
   // waitpid is polled because a blocking call could not keep the deadline. After a timeout the
   // child is killed and still reaped, so the result shows both timedOut and the SIGKILL.
   while (!reaped) {
      pid_t done = waitpid(pid, &wstatus, WNOHANG);
      if (done == pid) break;
      if (Clock::now() > deadline) {
         kill(pid, SIGKILL);
         waitpid(pid, &wstatus, 0);
         run.timedOut = true;
         break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
   }
   if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
   if (WIFSIGNALED(wstatus)) run.signal = WTERMSIG(wstatus);

   // The pipe modes have filled run.out already; with /dev/full, a closed descriptor or a pipe
   // without reader it stays empty. With standard error closed there is no errFile, and readFile
   // gives an empty string.
   if (inv.stdoutTo == Stdout::File) run.out = readFile(outFile);
   run.err = readFile(errFile);
   std::istringstream trace(readFile(traceFile));
   for (std::string line; std::getline(trace, line);) {
      try {
         // A malformed line fails the test, but the lines after it are still collected.
         run.trace.push_back(json::parse(line));
      } catch (const json::parse_error &e) {
         ADD_FAILURE() << "trace line is not JSON: " << line;
      }
   }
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

// Each build runs traced first, then untraced, and every difference from the reference fails the
// test. Only the reference's result is returned.
Result runBoth(const Invocation &inv, const Builds &builds) {
   checkBuildsOnce(builds);
   TempDir dir;
   const fs::path hostFile = writeHost(dir.path, inv);
   // Every run starts from the same state file; each run's leaving is kept.
   const bool withState = !inv.statePath.empty();
   // An absent value means there was no file, which differs from an empty one: restoreState then
   // removes what a run created.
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
      Result result;
      std::optional<std::string> state;
   };
   std::vector<Run> runs;
   // The order matters: runs[1] below must be the traced x86-64 run, and the untraced runs come
   // last so that tracedOnly can drop them without moving the first two.
   const struct {
      const char *what;
      const std::string &binary;
      bool traced;
   } order[] = {{"32-bit build", builds.bits32, true},
                {"x86-64 build", builds.bits64, true},
                {"untraced 32-bit build", builds.bits32, false},
                {"untraced x86-64 build", builds.bits64, false}};
   for (const auto &o : order) {
      if (!o.traced && inv.tracedOnly) continue;
      if (!runs.empty()) restoreState();
      Result r = spawnIn(dir.path, o.binary, inv, hostFile, o.traced);
      runs.push_back({o.what, std::move(r), stateNow()});
   }

   // The traced x86-64 run is the reference; the state file stays as the
   // last run left it.
   const Run &ref = runs[1];
   const std::string what = describe(inv);
   for (const Run &run : runs) {
      const Result &r = run.result;
      EXPECT_FALSE(r.timedOut) << what << ": timed out (" << run.what << ")";
      EXPECT_EQ(r.signal, 0) << what << ": ended by signal (" << run.what << ")";
      // In the other modes the output may be cut short or missing, so it need not parse as a
      // document.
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
   // Index 0 is the traced 32-bit run. The untraced ones start at 2, and with tracedOnly the loop
   // below has nothing to check.
   EXPECT_EQ(runs[0].result.trace, ref.result.trace) << what << ": trace differs between builds";
   for (size_t k = 2; k < runs.size(); k++)
      EXPECT_TRUE(runs[k].result.trace.empty()) << what << ": a trace without VMKSIM_TRACE";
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
