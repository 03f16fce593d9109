// Stands in for the x86-64 program while the black-box suites run, to make
// the fuzz targets' seeds from their tables (target fuzz_seeds). For each
// run it writes the command line as a seed of the command-line target, runs
// the program once aside with a trace (on a copy of the state file, output
// thrown away) and writes that run's answers as a script, with the command
// line, as a seed of the driver-answers target; then it becomes the program
// (exec) with the run's own arguments and environment, so that every test
// sees the program itself. Seeds are named by a hash of their bytes, so a
// row run many times makes one file.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "inprocess.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Larger seeds (long words, long dumps) are not written.
const size_t MAX_SEED = 4096;
const size_t MAX_DRIVER_WORDS = 15;

std::string hashName(const std::string &bytes) {
   uint64_t h = 14695981039346656037ull;
   for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
   char name[17];
   snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(h));
   return name;
}

void writeSeed(const std::string &target, const std::string &bytes) {
   if (bytes.size() > MAX_SEED) return;
   const fs::path dir = fs::path(TARVEX_SEED_DIR) / target;
   fs::create_directories(dir);
   std::ofstream(dir / hashName(bytes), std::ios::binary) << bytes;
}

// The script's patches of one answer.
struct Answer {
   std::string patches;
   unsigned count = 0;
   void patch(uint32_t offset, const std::string &bytes) {
      for (size_t at = 0; at < bytes.size(); at += 255) {
         const std::string part = bytes.substr(at, 255);
         const uint32_t o = offset + static_cast<uint32_t>(at);
         patches += static_cast<char>(o & 0xff);
         patches += static_cast<char>(o >> 8);
         patches += static_cast<char>(part.size());
         patches += part;
         count++;
      }
   }
};

std::string little(uint64_t value, size_t bytes) {
   std::string s;
   for (size_t i = 0; i < bytes; i++) s += static_cast<char>(value >> 8 * i & 0xff);
   return s;
}

// One request's answer as the trace shows it.
std::string answerOf(const json &line) {
   const int rc = line["rc"].get<int>();
   if (rc != 0) {
      std::string s(1, static_cast<char>(vmksim::SCRIPT_FAILS));
      return s + static_cast<char>(rc >= -128 && rc <= 127 ? rc : 1);
   }
   const json &reply = line["reply"];
   const unsigned callback = line["callback"].get<unsigned>();
   Answer a;
   if (callback == TVDRV_CB_ACCESS_100B) {
      if (reply["address"] != line["address"])
         a.patch(offsetof(tvdrv_Data100Bytes, cmdReq.regAccess.address),
                 little(reply["address"].get<uint32_t>(), 4));
      a.patch(offsetof(tvdrv_Data100Bytes, cmdReq.regAccess.value),
              little(reply["value"].get<uint32_t>(), 4));
   } else if (callback == TVDRV_CB_ACCESS_500B) {
      // vmnicName to eepromLen, the driver's own status word 0.
      std::string name = reply["vmnicName"].get<std::string>();
      name.resize(TVDRV_TEXT_LEN, '\0');
      a.patch(offsetof(tvdrv_Data500Bytes, cmdReq.drvInfo.vmnicName),
              name + little(reply["numVfs"].get<uint8_t>(), 1) +
                 little(reply["regdumpLen"].get<uint32_t>(), 4) + little(0, 4) +
                 little(reply["eepromLen"].get<uint32_t>(), 4));
   } else if (callback == TVDRV_CB_ACCESS_3KB) {
      std::string list = little(reply["devCount"].get<uint8_t>(), 1);
      for (const json &h : reply["handles"]) list += little(0, 2) + little(h.get<uint64_t>(), 8);
      a.patch(offsetof(tvdrv_Data3Kbytes, cmdReq.drvDevices.devCount), list);
   } else if (callback == TVDRV_CB_ACCESS_5KB && reply.contains("len")) {
      if (reply["offset"] != line["offset"] || reply["len"] != line["len"])
         a.patch(offsetof(tvdrv_Data5Kbytes, cmdReq.drvNvm.offset),
                 little(reply["offset"].get<uint32_t>(), 4) + little(reply["len"].get<uint32_t>(), 4));
   } else if (callback == TVDRV_CB_ACCESS_5KB && reply.contains("vf")) {
      a.patch(offsetof(tvdrv_Data5Kbytes, cmdReq.vfPriv.trusted),
              little(reply["trusted"].get<uint8_t>(), 1) + little(reply["spoofStatus"].get<uint8_t>(), 1) +
                 little(reply["vf"].get<uint8_t>(), 1));
   }
   const int32_t status = reply["status"].get<int32_t>();
   uint8_t control = static_cast<uint8_t>(a.count << vmksim::SCRIPT_PATCHES_SHIFT);
   if (status != 0) control |= vmksim::SCRIPT_STATUS;
   std::string s = std::string(1, static_cast<char>(control)) + a.patches;
   if (status != 0) s += little(static_cast<uint32_t>(status), 4);
   return s;
}

// The script of a run's trace; empty when it cannot be one.
std::string scriptOf(const std::string &trace) {
   uint8_t closed = 0;
   std::string answers;
   std::istringstream lines(trace);
   for (std::string text; std::getline(lines, text);) {
      const json line = json::parse(text);
      if (line["call"] == "init" && line["rc"] != 0 && line["family"].is_string()) {
         const auto f = vmksim::familyNamed(line["family"].get<std::string>());
         if (f) closed |= static_cast<uint8_t>(1u << *f);
      }
      if (line["call"] == "invoke") {
         if (!line.contains("cmd")) return ""; // no request
         const std::string a = answerOf(line);
         if (a.size() > vmksim::SCRIPT_MAX_PATCHES * 258 + 6) return "";
         answers += a;
         if (answers.size() > MAX_SEED) return "";
      }
   }
   return std::string(1, static_cast<char>(closed)) + answers;
}

int spawnAside(const char *program, char **argv, const std::vector<std::string> &env) {
   std::vector<char *> envp;
   std::vector<std::string> strings = env;
   for (std::string &e : strings) envp.push_back(e.data());
   envp.push_back(nullptr);
   posix_spawn_file_actions_t actions;
   posix_spawn_file_actions_init(&actions);
   posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
   posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
   posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
   pid_t pid;
   const int rc = posix_spawn(&pid, program, &actions, nullptr, argv, envp.data());
   posix_spawn_file_actions_destroy(&actions);
   if (rc != 0) return -1;
   int status = 0;
   waitpid(pid, &status, 0);
   return status;
}

void recordSeeds(int argc, char **argv) {
   std::vector<std::string> words(argv + 2, argv + argc);
   std::string line;
   for (size_t i = 0; i < words.size(); i++) line += (i ? std::string(1, '\0') : "") + words[i];
   writeSeed("cmdline", line);
   if (words.size() > MAX_DRIVER_WORDS) return;

   // The run aside: its own trace, and its own copy of the state file.
   char dir[] = "/tmp/tarvex-seed-XXXXXX";
   if (!mkdtemp(dir)) return;
   const fs::path trace = fs::path(dir) / "trace", state = fs::path(dir) / "state";
   std::vector<std::string> env;
   for (char **e = environ; *e; e++) {
      const std::string entry = *e;
      if (entry.rfind("VMKSIM_TRACE=", 0) == 0) continue;
      if (entry.rfind("VMKSIM_STATE=", 0) == 0) {
         std::error_code ignored;
         fs::copy_file(entry.substr(13), state, ignored);
         env.push_back("VMKSIM_STATE=" + state.string());
         continue;
      }
      env.push_back(entry);
   }
   env.push_back("VMKSIM_TRACE=" + trace.string());
   std::vector<char *> args(argv, argv + argc);
   args[0] = const_cast<char *>(TARVEX_CLI);
   args.push_back(nullptr);
   if (spawnAside(TARVEX_CLI, args.data(), env) >= 0) {
      std::ifstream in(trace, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      std::string script;
      try {
         script = scriptOf(text);
      } catch (const json::exception &) {
         script.clear();
      }
      if (!script.empty()) {
         std::string seed(1, static_cast<char>(words.size()));
         for (const std::string &w : words) seed += w + std::string(1, '\0');
         writeSeed("driver", seed + script);
      }
   }
   std::error_code ignored;
   fs::remove_all(dir, ignored);
}

} // namespace

int main(int argc, char **argv) {
   if (argc >= 2) recordSeeds(argc, argv);
   argv[0] = const_cast<char *>(TARVEX_CLI);
   execv(TARVEX_CLI, argv);
   perror("seed recorder: exec");
   return 127;
}
