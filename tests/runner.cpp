/*
 * Runs a command-line program as a child process and checks its 32-bit and 64-bit builds against
 * each other with gtest expectations. A call turns an Invocation into a host file, an argument
 * list and a fresh environment, spawns the binary with its output sent to files in a temporary
 * directory, waits up to a deadline and reads the files back into a Result. The comparing run uses
 * one directory and one host file for both builds and puts the state file back between them. The
 * other functions build or edit host descriptions as JSON, filter traces and compute expected fill
 * values.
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
   std::string head = readFile(binary).substr(0, 20);
   // ASSERT leaves this function at once, so the reads of head[4] and head[18] stay in range. Byte
   // 18 is the low byte of the little-endian e_machine field.
   ASSERT_GE(head.size(), 20u) << binary;
   EXPECT_EQ(head.substr(0, 4), "\x7f" "ELF") << binary;
   EXPECT_EQ(head[4], elfClass) << binary << ": wrong ELF class";
   EXPECT_EQ(static_cast<uint8_t>(head[18]), machine) << binary << ": wrong machine";
}

void checkBinariesOnce() {
   static bool checked = false;
   if (checked) return;
   // Set before the checks, so a wrong binary is reported in the first comparing run and not again
   // in later ones.
   checked = true;
   expectElf(binary64(), 2, 62); // ELFCLASS64, EM_X86_64
   expectElf(binary32(), 1, 3);  // ELFCLASS32, EM_386
}

Result spawnIn(const fs::path &dir, const std::string &binary, const Invocation &inv,
            const fs::path &hostFile) {
   Result run;
   const fs::path outFile = dir / "stdout", errFile = dir / "stderr", traceFile = dir / "trace";
   // Both runs of runBoth share this directory. The output files are truncated when opened below,
   // but the trace file is written by the child itself, so an earlier run's trace is removed here.
   fs::remove(traceFile);

   std::vector<std::string> argStrings = {binary, inv.argv1};
   argStrings.insert(argStrings.end(), inv.args.begin(), inv.args.end());
   std::vector<char *> argv;
   // argv and envp hold pointers into the string vectors, so they are filled after the last string
   // is added; a later push_back could move the strings and leave the pointers dangling.
   for (std::string &a : argStrings) argv.push_back(a.data());
   argv.push_back(nullptr);

   // The child gets this list and nothing from the parent's environment, so a VMKSIM variable set
   // in the shell cannot change a test.
   std::vector<std::string> envStrings = {"PATH=/usr/bin:/bin",
                                          "VMKSIM_TRACE=" + traceFile.string()};
   if (!hostFile.empty()) envStrings.push_back("VMKSIM_HOST=" + hostFile.string());
   if (!inv.statePath.empty()) envStrings.push_back("VMKSIM_STATE=" + inv.statePath);
   // Sanitizer builds: a report must show on standard error, never abort silently.
   envStrings.push_back("ASAN_OPTIONS=detect_leaks=0:abort_on_error=0");
   envStrings.push_back("UBSAN_OPTIONS=print_stacktrace=1");
   std::vector<char *> envp;
   for (std::string &e : envStrings) envp.push_back(e.data());
   envp.push_back(nullptr);

   posix_spawn_file_actions_t actions;
   posix_spawn_file_actions_init(&actions);
   posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
   posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                    0644);
   posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                    0644);
   pid_t pid;
   // posix_spawn returns the error number itself, hence strerror(rc). On failure the Result keeps
   // status -1 and signal 0.
   int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
   posix_spawn_file_actions_destroy(&actions);
   if (rc != 0) {
      ADD_FAILURE() << "cannot run " << binary << ": " << strerror(rc);
      return run;
   }

   const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(inv.timeoutSeconds);
   int wstatus = 0;
   for (;;) {
      pid_t done = waitpid(pid, &wstatus, WNOHANG);
      if (done == pid) break;
      if (std::chrono::steady_clock::now() > deadline) {
         // After the kill, the blocking waitpid reaps the child and fills wstatus, so a timed-out
         // run usually shows signal SIGKILL and status -1 as well as timedOut.
         kill(pid, SIGKILL);
         waitpid(pid, &wstatus, 0);
         run.timedOut = true;
         break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
   }
   if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
   if (WIFSIGNALED(wstatus)) run.signal = WTERMSIG(wstatus);

   run.out = readFile(outFile);
   run.err = readFile(errFile);
   std::istringstream trace(readFile(traceFile));
   for (std::string line; std::getline(trace, line);) {
      try {
         // The black-box suites compare requests; what the driver answered
         // (`reply`) is the library tests' subject.
         json parsed = json::parse(line);
         parsed.erase("reply");
         run.trace.push_back(std::move(parsed));
      } catch (const json::parse_error &e) {
         ADD_FAILURE() << "trace line is not JSON: " << line;
      }
   }
   return run;
}

fs::path writeHost(const fs::path &dir, const Invocation &inv) {
   // An empty path tells spawnIn to leave VMKSIM_HOST unset. An engaged hostText wins over host,
   // even when its text is empty.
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

Result runBinary(const std::string &binary, const Invocation &inv) {
   TempDir dir;
   return spawnIn(dir.path, binary, inv, writeHost(dir.path, inv));
}

Result runBoth(const Invocation &inv) {
   checkBinariesOnce();
   TempDir dir;
   const fs::path hostFile = writeHost(dir.path, inv);
   // Both builds start from the same state file and must leave the same.
   std::optional<std::string> stateBefore;
   // Stays empty when there is no file yet, which is kept apart from a file with no content: the
   // first case is restored by removing the file, the second by writing it.
   if (!inv.statePath.empty() && fs::exists(inv.statePath)) stateBefore = readFile(inv.statePath);

   Result r32 = spawnIn(dir.path, binary32(), inv, hostFile);
   std::optional<std::string> state32;
   if (!inv.statePath.empty()) {
      if (fs::exists(inv.statePath)) state32 = readFile(inv.statePath);
      if (stateBefore) writeFile(inv.statePath, *stateBefore);
      else fs::remove(inv.statePath);
   }
   // The 64-bit build runs last, so the state file left on disk is the one it wrote.
   Result r64 = spawnIn(dir.path, binary64(), inv, hostFile);

   const std::string what = describe(inv);
   EXPECT_EQ(r64.out, r32.out) << what << ": standard output differs between builds";
   EXPECT_EQ(r64.err, r32.err) << what << ": standard error differs between builds";
   EXPECT_EQ(r64.status, r32.status) << what << ": exit status differs between builds";
   EXPECT_EQ(r64.trace, r32.trace) << what << ": trace differs between builds";
   if (!inv.statePath.empty()) {
      std::optional<std::string> state64;
      if (fs::exists(inv.statePath)) state64 = readFile(inv.statePath);
      EXPECT_EQ(state64, state32) << what << ": state file differs between builds";
   }
   for (const Result *r : {&r64, &r32}) {
      EXPECT_FALSE(r->timedOut) << what << ": timed out";
      EXPECT_EQ(r->signal, 0) << what << ": ended by signal";
      EXPECT_TRUE(wellFormedXml(r->out)) << what << ": output is not well-formed XML:\n" << r->out;
      // Sanitizer reports are looked for in the text because UBSan by default goes on after a
      // report, so the exit status may look normal.
      EXPECT_EQ(r->err.find("runtime error:"), std::string::npos) << what << "\n" << r->err;
      EXPECT_EQ(r->err.find("AddressSanitizer"), std::string::npos) << what << "\n" << r->err;
   }
   return r64;
}

Result runBoth(const json &host, const std::vector<std::string> &args) {
   Invocation inv;
   inv.host = host;
   inv.args = args;
   return runBoth(inv);
}

bool wellFormedXml(const std::string &text) {
   xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "output.xml",
                                 nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR |
                                             XML_PARSE_NOWARNING);
   if (!doc) return false;
   xmlFreeDoc(doc);
   return true;
}

json defaultHost() { return json::parse(readFile(TARVEX_DEFAULT_HOST_JSON)); }

json testHost() {
   return json::parse(R"({
     "families": {
       "urvo":   {"regdumpLen": 64, "devices": [
                   {"handle": "0x1000", "vmnic": "vmnic0", "eepromLen": 4096},
                   {"handle": "0x1001", "vmnic": "vmnic1", "eepromLen": 4096}]},
       "pemrax": {"regdumpLen": 128, "devices": [
                   {"handle": "0x2000", "vmnic": "vmnic2", "eepromLen": 8192},
                   {"handle": "0x2001", "vmnic": "vmnic3", "eepromLen": 8192}]},
       "zormi":  {"regdumpLen": 256, "devices": [
                   {"handle": "0x3000", "vmnic": "vmnic4", "numVfs": 4, "eepromLen": 8192},
                   {"handle": "0x3001", "vmnic": "vmnic5", "numVfs": 4, "eepromLen": 8192}]}
     }
   })");
}

json hostWith(const std::function<void(json &)> &edit) {
   json h = testHost();
   edit(h);
   return h;
}

json &device(json &host, const std::string &family, size_t index) {
   // operator[] on a mutable json creates what is missing, so a misspelt family or an index past
   // the end adds an entry instead of failing.
   return host["families"][family]["devices"][index];
}

void addFault(json &host, const json &rule) {
   if (!host.contains("faults")) host["faults"] = json::array();
   host["faults"].push_back(rule);
}

uint64_t hostNumber(const json &value) {
   // Drops the two prefix characters, so "0x1000" gives 4096. A negative integer, handled last,
   // wraps: -5 becomes 2^64 - 5.
   if (value.is_string()) return std::stoull(value.get<std::string>().substr(2), nullptr, 16);
   if (value.is_number_unsigned()) return value.get<uint64_t>();
   return static_cast<uint64_t>(value.get<int64_t>());
}

std::vector<json> invokes(const Result &run) {
   std::vector<json> out;
   for (const json &line : run.trace)
      if (line.value("call", "") == "invoke") out.push_back(line);
   return out;
}

std::vector<json> commandRequests(const Result &run) {
   std::vector<json> all = invokes(run);
   // Ends one past the last match: with the request at index 2 the result begins at index 3, and
   // with no match it holds every invoke. The default handle of 1 keeps a line without a handle
   // from matching.
   size_t start = 0;
   for (size_t i = 0; i < all.size(); i++)
      if (all[i].value("callback", 0) == 17 && all[i].value("handle", uint64_t(1)) == 0)
         start = i + 1;
   return std::vector<json>(all.begin() + start, all.end());
}

uint32_t registerFill(uint64_t handle, uint32_t address) {
   // Arithmetic is modulo 2^32 and the high half of the handle is dropped. Handle 0x1000 at
   // address 0 gives 0x9E3779B9 + 0x1000 = 0x9E3789B9; address 0xFFFFFFFF wraps to 0 and leaves
   // 0x1000.
   return 0x9E3779B9u * (address + 1u) + static_cast<uint32_t>(handle);
}

uint8_t eepromFill(uint64_t handle, uint64_t k) { return static_cast<uint8_t>(31 * k + handle); }

} // namespace tarvex_test
