// Device state kept in a VMKSIM_STATE file: parallel runs that share it lose
// no update, a corrupt file stops every open and is left as it was, and a
// change that cannot be stored fails its request without losing what was
// stored before. A VF set holds its device's VF lock file (the platform's
// PATH.FAMILY-HANDLE.lock) from the read of the VF to the set, so that
// parallel sets of one VF keep both changes.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "files.h"
#include "fixture.h"

using namespace tarvex_test;
namespace fs = std::filesystem;

namespace {

const std::string INIT_FAILED = INIT_1G + INIT_10G + INIT_40G;

std::string hex(uint32_t v) {
   char buf[16];
   snprintf(buf, sizeof buf, "%x", v);
   return buf;
}

Invocation on(const std::string &state, std::vector<std::string> args) {
   Invocation inv;
   inv.host = testHost();
   inv.statePath = state;
   inv.args = std::move(args);
   return inv;
}

// vmnic4 is a zormi port (regdumpLen 256): a read of 32 registers from 0
// is in range and prints "0x%x\t\t0x%x" first, then "0x%x\t0x%x".
std::string readBack(const std::vector<uint32_t> &values) {
   std::string body = REGISTER_HEADER;
   for (size_t i = 0; i < values.size(); i++)
      body += "\n0x" + hex(static_cast<uint32_t>(4 * i)) + (i == 0 ? "\t\t0x" : "\t0x") + hex(values[i]);
   return envelope(block(body));
}

TEST(StateParallel, ParallelWritesToOneDeviceAllSurvive) {
   TempDir scratch("tarvex-state");
   const std::string state = (scratch.path / "state.json").string();
   constexpr int RUNS = 32;
   for (uint32_t round = 1; round <= 4; round++) {
      SCOPED_TRACE("round " + std::to_string(round));
      std::vector<uint32_t> values(RUNS);
      std::vector<Result> results(RUNS);
      std::vector<std::thread> threads;
      for (int i = 0; i < RUNS; i++) {
         values[i] = 0xa0000000u | round << 16 | static_cast<uint32_t>(i) << 4 | round;
         threads.emplace_back([&, i] {
            // Both builds share the one state file.
            const std::string &binary = i % 2 ? binary32() : binary64();
            results[i] = runBinary(binary, on(state, {REGISTER_WRITE, "-n", "vmnic4", "-a",
                                                      hex(4 * i), "-v", hex(values[i])}));
         });
      }
      for (std::thread &t : threads) t.join();
      for (int i = 0; i < RUNS; i++) {
         EXPECT_EQ(results[i].out, envelope(block(WRITTEN)))
            << "run " << i << "\n" << results[i].err;
         EXPECT_EQ(results[i].err, "") << "run " << i;
         EXPECT_EQ(results[i].status, 0) << "run " << i;
      }
      // A later run reads every register back, on both builds.
      Result r = runBoth(on(state, {REGISTER_READ, "-n", "vmnic4", "-a", "0", "-c", "32"}));
      EXPECT_EQ(r.out, readBack(values));
      EXPECT_FALSE(fs::exists(state + ".tmp")) << "a temporary file was left behind";
   }
}

TEST(StateParallel, CorruptStateFailsEveryOpenAndIsLeftUntouched) {
   const std::vector<std::string> corrupt = {
      "not json at all", "{\"devices\": {\"4096\": {\"registers\": {\"8\": 1}}}", "[1, 2, 3]\n",
      "{\"devices\": 5}", "{\"devices\": {\"4096\": {\"registers\": {\"8\": -1}}}}",
      std::string("{\"devices\"\0: {}}", 16)};
   for (const std::string &text : corrupt) {
      SCOPED_TRACE("state: " + text);
      TempDir scratch("tarvex-state");
      const std::string state = (scratch.path / "state.json").string();
      writeFile(state, text);
      Result r = runBoth(on(state, {REGISTER_WRITE, "-n", "vmnic0", "-a", "8", "-v", "5"}));
      EXPECT_EQ(r.out, envelope(""));
      EXPECT_EQ(r.status, 1);
      ASSERT_GT(r.err.size(), INIT_FAILED.size());
      const std::string vmksim = r.err.substr(0, r.err.size() - INIT_FAILED.size());
      EXPECT_EQ(r.err.substr(vmksim.size()), INIT_FAILED);
      EXPECT_EQ(vmksim.rfind("vmksim: " + state + ": ", 0), 0u) << r.err;
      EXPECT_EQ(std::count(vmksim.begin(), vmksim.end(), '\n'), 1) << r.err;
      EXPECT_EQ(invokes(r).size(), 0u);
      EXPECT_EQ(readFile(state), text) << "the corrupt state file was changed";
   }
}

// A change that cannot be stored: the request fails with one vmksim line,
// and the values stored before stay readable.
TEST(StateParallel, UnstorableChangeFailsTheRequestAndKeepsTheStore) {
   struct Blocker {
      const char *what;
      const char *suffix; // a directory in the way of the file the change needs
   };
   for (const Blocker &b : {Blocker{"temporary file", ".tmp"}, Blocker{"lock file", ".lock"}}) {
      SCOPED_TRACE(b.what);
      TempDir scratch("tarvex-state");
      const std::string state = (scratch.path / "state.json").string();
      Result w = runBoth(on(state, {REGISTER_WRITE, "-n", "vmnic4", "-a", "8", "-v", "1234"}));
      ASSERT_EQ(w.out, envelope(block(WRITTEN)));
      Result vf = runBoth(on(state, {SRIOV_VF_SET, "-n", "vmnic4", "-v", "2", "-t", "true",
                                     "-s", "false"}));
      ASSERT_EQ(vf.out, envelope(block(vfConfirmation(true, false))));
      const std::string stored = readFile(state);

      fs::remove(state + b.suffix);
      ASSERT_TRUE(fs::create_directory(state + b.suffix));
      Result r = runBoth(on(state, {REGISTER_WRITE, "-n", "vmnic4", "-a", "8", "-v", "99"}));
      EXPECT_EQ(r.out, envelope(block("\n" + SET_FAILED)));
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err.rfind("vmksim: " + state + ": ", 0), 0u) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      Result s = runBoth(on(state, {SRIOV_VF_SET, "-n", "vmnic4", "-v", "2", "-t", "false",
                                    "-s", "true"}));
      EXPECT_EQ(s.out, envelope(block(SET_FAILED)));
      EXPECT_EQ(s.status, 1);
      EXPECT_EQ(std::count(s.err.begin(), s.err.end(), '\n'), 1) << s.err;
      EXPECT_EQ(readFile(state), stored) << "the stored state changed";

      // What was stored before is still there.
      Result reg = runBoth(on(state, {REGISTER_READ, "-n", "vmnic4", "-a", "8"}));
      EXPECT_EQ(reg.out, envelope(block(REGISTER_HEADER + "\n0x8\t\t0x1234")));
      Result get = runBoth(on(state, {SRIOV_VF_GET, "-n", "vmnic4", "-v", "2"}));
      EXPECT_EQ(get.out, envelope(block(VF_HEADER + "2\t\ttrue\t\tfalse\n")));
   }
}

// vmnic4 (zormi, handle 0x3000) with 64 VFs, all untrusted with spoof
// check on, and the lock file its VF changes take beside `state`.
json manyVfs() {
   return hostWith([](json &h) { device(h, "zormi", 0)["numVfs"] = 64; });
}
std::string vfLock(const std::string &state) { return state + ".zormi-3000.lock"; }

// The lock file held exclusively while the object lives. Not inherited by
// the runs spawned meanwhile, which would otherwise hold it too.
struct HeldLock {
   int fd;
   explicit HeldLock(const std::string &path)
      : fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
      EXPECT_GE(fd, 0) << path;
      EXPECT_EQ(flock(fd, LOCK_EX), 0) << path;
   }
   void release() {
      if (fd >= 0) close(fd);
      fd = -1;
   }
   ~HeldLock() { release(); }
};

// One run on a thread of its own, to see whether it has finished.
struct Background {
   Result result;
   std::atomic<bool> done{false};
   std::thread thread;
   Background(const std::string &binary, Invocation inv)
      : thread([this, binary, inv] {
           result = runBinary(binary, inv);
           done = true;
        }) {}
   ~Background() {
      if (thread.joinable()) thread.join();
   }
};

TEST(StateParallel, VfSetWaitsForItsDevicesLock) {
   TempDir scratch("tarvex-state");
   const std::string state = (scratch.path / "state.json").string();
   Invocation inv = on(state, {SRIOV_VF_SET, "-n", "vmnic4", "-v", "0", "-t", "true"});
   inv.host = manyVfs();
   inv.timeoutSeconds = 30;
   HeldLock lock(vfLock(state));
   Background run(binary64(), inv);
   std::this_thread::sleep_for(std::chrono::milliseconds(300));
   EXPECT_FALSE(run.done) << "the set did not wait for the lock";
   EXPECT_FALSE(fs::exists(state)) << "the set changed the state under the lock:\n"
                                   << (fs::exists(state) ? readFile(state) : "");
   lock.release();
   run.thread.join();
   EXPECT_EQ(run.result.status, 0) << run.result.err;
   EXPECT_EQ(run.result.out, envelope(block(vfConfirmation(true, true))));
   Result get = runBinary(binary64(), on(state, {SRIOV_VF_GET, "-n", "vmnic4", "-v", "0"}));
   EXPECT_EQ(get.out, envelope(block(VF_HEADER + "0\t\ttrue\t\ttrue\n")));
}

// 40 pairs of runs, each pair on a VF of its own: one makes it trusted, the
// other turns its spoof check off. Released together: each VF ends with
// both changes.
TEST(StateParallel, ParallelSetsOfOneVfKeepBothChanges) {
   TempDir scratch("tarvex-state");
   const std::string state = (scratch.path / "state.json").string();
   constexpr int PAIRS = 40;
   std::vector<std::unique_ptr<Background>> runs;
   {
      HeldLock lock(vfLock(state));
      for (int vf = 0; vf < PAIRS; vf++)
         for (const char *change : {"-t", "-s"}) {
            Invocation inv = on(state, {SRIOV_VF_SET, "-n", "vmnic4", "-v", std::to_string(vf),
                                        change, change[1] == 't' ? "true" : "false"});
            inv.host = manyVfs();
            inv.timeoutSeconds = 60;
            // Both builds share the one state file.
            runs.push_back(std::make_unique<Background>(runs.size() % 2 ? binary32() : binary64(),
                                                        inv));
         }
      // Time for every run to come to the lock.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
   }
   for (size_t i = 0; i < runs.size(); i++) {
      runs[i]->thread.join();
      EXPECT_EQ(runs[i]->result.status, 0) << "run " << i << "\n" << runs[i]->result.err;
      EXPECT_EQ(runs[i]->result.err, "") << "run " << i;
   }
   std::string want = VF_HEADER;
   for (int vf = 0; vf < 64; vf++)
      want += std::to_string(vf) + (vf < PAIRS ? "\t\ttrue\t\tfalse\n" : "\t\tfalse\t\ttrue\n");
   Invocation get = on(state, {SRIOV_VF_GET, "-n", "vmnic4"});
   get.host = manyVfs();
   EXPECT_EQ(runBinary(binary64(), get).out, envelope(block(want)));
}

} // namespace
