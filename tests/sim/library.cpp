// Unit tests of the simulated management library, called directly through
// its three entry points with the contract's tables.
//
// The library reads its host description, trace and state settings once per
// process, so every case runs in a child process (a death test expecting exit
// status 0): the child sets the environment, makes its calls, writes each
// failed check to standard error and exits 1 if any failed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "files.h"
#include "fills.h"
#include "markdown.h"
#include "model.h"
#include "requests.h"

using nlohmann::json;

namespace {

namespace fs = std::filesystem;
using tarvex_test::destroyLine;
using tarvex_test::Device;
using tarvex_test::deviceListRequest;
using tarvex_test::eepromRequest;
using tarvex_test::eepromFill;
using tarvex_test::fencedBlocks;
using tarvex_test::FencedBlock;
using tarvex_test::hostNumber;
using tarvex_test::initLine;
using tarvex_test::invokeLine;
using tarvex_test::REG_READ;
using tarvex_test::REG_WRITE;
using tarvex_test::registerRequest;
using tarvex_test::readFile;
using tarvex_test::refusedInvoke;
using tarvex_test::registerFill;
using tarvex_test::replied;
using tarvex_test::TempDir;
using tarvex_test::VF_GET;
using tarvex_test::VF_SET;
using tarvex_test::vfRequest;
using tarvex_test::writeFile;

// The checks of one child process.
struct Child {
   fs::path dir;
   // Goes from true to false and is not set back; inChild turns it into the child's exit status,
   // which is what the parent tests.
   bool ok = true;

   fs::path hostPath() const { return dir / "host.json"; }
   fs::path tracePath() const { return dir / "trace.jsonl"; }

   // Reports a mismatch and goes on, so one run of a child can show several failures. Code that
   // indexes a vector after a failed size check must therefore guard itself, as the callers here
   // do with an if or a bounded loop. Both types need operator== and operator<<, since the values
   // are printed.
   template <class A, class B>
   void eq(const A &got, const B &want, const char *what, int line) {
      if (got == want) return;
      std::ostringstream s;
      s << "line " << line << ": " << what << "\n  got:  " << got << "\n  want: " << want;
      std::cerr << s.str() << std::endl;
      ok = false;
   }

   // Parses the whole file anew on each call and throws on a line that is not JSON. Tests call it
   // while the library is still loaded in the same process, so they rely on a line being in the
   // file once the call it records has returned.
   std::vector<json> trace() const {
      std::vector<json> lines;
      std::istringstream in(readFile(tracePath()));
      for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
      return lines;
   }
};

// Uses the source text of `got` as the label. Loops over table rows call Child::eq directly with
// the row's name, because the source text would be the same for each row and would not tell which
// one failed.
#define CHECK_EQ(c, got, want) (c).eq((got), (want), #got, __LINE__)

// Runs `body` in a child process on the host text `hostText`, with a trace.
void inChild(const std::string &hostText, const std::function<void(Child &)> &body,
             const std::function<void(Child &)> &environment = nullptr) {
   // Belongs to the parent: the child ends in std::exit, which does not unwind local objects. In
   // the child the host file and the variables are set first, then `environment` may change or
   // remove them, and `body` makes the library calls last, because settings are read once per
   // process. The empty pattern accepts whatever the child prints, so the exit status alone
   // decides.
   TempDir dir;
   EXPECT_EXIT(
      {
         Child c;
         c.dir = dir.path;
         writeFile(c.hostPath(), hostText);
         setenv("VMKSIM_HOST", c.hostPath().c_str(), 1);
         setenv("VMKSIM_TRACE", c.tracePath().c_str(), 1);
         unsetenv("VMKSIM_STATE");
         if (environment) environment(c);
         body(c);
         std::exit(c.ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Takes no `environment` argument; cases that need one pass host.dump() to the text overload.
void inChild(const json &host, const std::function<void(Child &)> &body) {
   inChild(host.dump(), body);
}

// One urvo device, one pemrax device, zormi with none.
json smallHost() {
   // The empty object still makes zormi a loaded family that opens with no devices, unlike a
   // family left out of the host. The urvo EEPROM of 100 bytes is what several tests below measure
   // their ranges against, for example offset 90 plus 16 bytes running past the end.
   return json::parse(R"({
     "families": {
       "urvo":   {"regdumpLen": 64, "devices": [{"handle": "0x1000", "vmnic": "vmnic0",
                                                  "eepromLen": 100}]},
       "pemrax": {"regdumpLen": 128, "devices": [{"handle": "0x2000", "vmnic": "vmnic2"}]},
       "zormi":  {}
     }
   })");
}

// The driver id is the index into the library's table. The reference is to the shared row, so a
// test that alters a signature copies it first.
vmk_MgmtApiSignature &row(int driverId) { return tvdrv_MgmtSignatures[driverId]; }

// Adds one init line to the trace, so tests that index or count trace lines have to allow for
// their opens. A failed open is recorded in the child, and the test carries on with the handle it
// got.
vmk_MgmtUserHandle open(Child &c, int driverId) {
   vmk_MgmtUserHandle h = nullptr;
   CHECK_EQ(c, vmk_MgmtUserInit(&row(driverId), 0, &h), 0);
   CHECK_EQ(c, h != nullptr, true);
   return h;
}

// The common form of a call: instance 0 and two variadic parameters, the address of the device
// handle and the envelope. Tests of another instance, another count or a null handle pointer call
// the library function itself.
int invoke(vmk_MgmtUserHandle h, uint64_t callback, uint64_t device, void *envelope) {
   return vmk_MgmtUserCallbackInvokeInt(h, 0, callback, 2, &device, envelope);
}

// A 100-byte register request, its other bytes set to a pattern.
tvdrv_Data100Bytes registerEnvelope(uint32_t op, uint32_t address, uint32_t value = 0x55555555) {
   tvdrv_Data100Bytes e;
   // The pattern makes a driver's write visible: an untouched status word reads 0x5a5a5a5a,
   // whereas in a zeroed envelope a status of 0 written by the driver could not be told from one
   // it left alone.
   memset(&e, 0x5a, sizeof e);
   e.cmd = TVDRV_CMD_RW_REG;
   e.cmdReq.regAccess.cmd = op;
   e.cmdReq.regAccess.address = address;
   e.cmdReq.regAccess.value = value;
   return e;
}

// Sets the commands, offset and length and leaves the rest at 0x5a, among them config, the status
// word and the data area; tests later look for 0x5a to find where the driver stopped writing.
tvdrv_Data5Kbytes eepromEnvelope(uint32_t offset, uint32_t len) {
   tvdrv_Data5Kbytes e;
   memset(&e, 0x5a, sizeof e);
   e.cmd = TVDRV_CMD_ESXCLI_GET_EEPROM;
   e.cmdReq.drvNvm.cmd = TVDRV_NVM_READ_EEPROM;
   e.cmdReq.drvNvm.offset = offset;
   e.cmdReq.drvNvm.len = len;
   return e;
}

// A 5 KB VF privilege get of VF `vf`, every byte it does not set `fill`
// (its answer bytes too).
tvdrv_Data5Kbytes vfGetEnvelope(uint8_t vf, int fill = 0x5a) {
   tvdrv_Data5Kbytes e;
   memset(&e, fill, sizeof e);
   e.cmd = TVDRV_CMD_GET_VF_PRIVILEGE;
   e.cmdReq.vfPriv.vfId = vf;
   return e;
}

// A 5 KB VF privilege set of VF `vf`, its other bytes zero.
tvdrv_Data5Kbytes vfSetEnvelope(uint8_t vf, uint8_t trusted, uint8_t spoofStatus) {
   tvdrv_Data5Kbytes e;
   memset(&e, 0, sizeof e);
   e.cmd = TVDRV_CMD_SET_VF_PRIVILEGE;
   e.cmdReq.vfPriv = {trusted, spoofStatus, vf};
   return e;
}

template <class T> bool sameBytes(const T &a, const T &b) { return memcmp(&a, &b, sizeof a) == 0; }

// Any envelope, viewed as the callback it goes to expects.
union Envelope {
   // The members share their first word, the command. The whole union is filled and compared, so a
   // call on a small envelope that writes beyond its own size is seen in the bytes that follow.
   tvdrv_Data100Bytes reg;
   tvdrv_Data500Bytes info;
   tvdrv_Data3Kbytes list;
   tvdrv_Data5Kbytes big;
};

using Edit = std::function<void(Envelope &)>;

Edit registerOp(uint32_t op, uint32_t address, uint32_t value = 0x55555555) {
   return [=](Envelope &e) { e.reg = registerEnvelope(op, address, value); };
}
Edit readAt(uint32_t address) { return registerOp(TVDRV_REG_READ, address); }

} // namespace

// ---------------------------------------------------------------------------
// Opening a family
// ---------------------------------------------------------------------------

TEST(SimOpenDeathTest, SignatureDifferingInOneMemberFailsToOpen) {
   // `change` edits a private signature or its private callback table, and `error` is the member
   // the trace should blame. Callback errors carry the table index but not the parameter index:
   // changes to parmSizes[1] and to parmSizes[2] are both reported as parmSizes of their callback.
   struct Row {
      const char *name;
      int driverId;
      std::function<void(vmk_MgmtApiSignature &, vmk_MgmtCallbackInfo *)> change;
      const char *error;
   };
   const Row rows[] = {
      {"parmSizes", TVDRV_DRIVER_ID_URVO,
       [](vmk_MgmtApiSignature &, vmk_MgmtCallbackInfo *cb) { cb[2].parmSizes[1] = 3009; },
       "callbacks[2].parmSizes"},
      {"third parameter size", TVDRV_DRIVER_ID_PEMRAX,
       [](vmk_MgmtApiSignature &, vmk_MgmtCallbackInfo *cb) { cb[0].parmSizes[2] = 8; },
       "callbacks[0].parmSizes"},
      {"parmTypes", TVDRV_DRIVER_ID_ZORMI,
       [](vmk_MgmtApiSignature &, vmk_MgmtCallbackInfo *cb) {
          cb[1].parmTypes[0] = VMK_MGMT_PARMTYPE_OUT;
       },
       "callbacks[1].parmTypes"},
      {"location", TVDRV_DRIVER_ID_URVO,
       [](vmk_MgmtApiSignature &, vmk_MgmtCallbackInfo *cb) {
          cb[0].location = VMK_MGMT_CALLBACK_USER;
       },
       "callbacks[0].location"},
      {"callback", TVDRV_DRIVER_ID_URVO,
       [](vmk_MgmtApiSignature &, vmk_MgmtCallbackInfo *cb) { cb[3].callback = cb; },
       "callbacks[3].callback"},
      {"synchronous", TVDRV_DRIVER_ID_URVO,
       [](vmk_MgmtApiSignature &, vmk_MgmtCallbackInfo *cb) { cb[1].synchronous = 0; },
       "callbacks[1].synchronous"},
      {"numParms", TVDRV_DRIVER_ID_URVO,
       [](vmk_MgmtApiSignature &, vmk_MgmtCallbackInfo *cb) { cb[2].numParms = 3; },
       "callbacks[2].numParms"},
      {"callbackId", TVDRV_DRIVER_ID_URVO,
       [](vmk_MgmtApiSignature &, vmk_MgmtCallbackInfo *cb) { cb[3].callbackId = 18; },
       "callbacks[3].callbackId"},
      {"vendor", TVDRV_DRIVER_ID_URVO,
       [](vmk_MgmtApiSignature &s, vmk_MgmtCallbackInfo *) {
          snprintf(s.vendor.string, sizeof s.vendor.string, "Vorak Corporation ");
       },
       "vendor"},
      {"version of the 40G row on 1G", TVDRV_DRIVER_ID_URVO,
       [](vmk_MgmtApiSignature &s, vmk_MgmtCallbackInfo *) { s.version = 0x01000002; },
       "version"},
      {"version of the 1G row on 40G", TVDRV_DRIVER_ID_ZORMI,
       [](vmk_MgmtApiSignature &s, vmk_MgmtCallbackInfo *) { s.version = 0x01000001; },
       "version"},
      {"numCallbacks", TVDRV_DRIVER_ID_PEMRAX,
       [](vmk_MgmtApiSignature &s, vmk_MgmtCallbackInfo *) { s.numCallbacks = 3; },
       "numCallbacks"},
      {"name", TVDRV_DRIVER_ID_URVO,
       [](vmk_MgmtApiSignature &s, vmk_MgmtCallbackInfo *) {
          // Family names are matched by case: the capital U is enough to make this a name no
          // family bears, so the trace line is expected to hold a null family and the offending
          // name.
          snprintf(s.name.string, sizeof s.name.string, "Urvo_DrvMgmtToKernel");
       },
       "name"},
   };
   for (const Row &r : rows) {
      SCOPED_TRACE(r.name);
      inChild(smallHost(), [&](Child &c) {
         vmk_MgmtCallbackInfo callbacks[TVDRV_CB_NUMBER_OF_CALLBACKS];
         // A copied signature still points at the library's callback table, so the table is copied
         // as well and the pointer redirected; otherwise `change` would write into the shared
         // table. `intact` is taken after the redirection, so restoring it keeps the private
         // table.
         memcpy(callbacks, tvdrv_MgmtCallbacks, sizeof callbacks);
         vmk_MgmtApiSignature sig = row(r.driverId);
         sig.callbacks = callbacks;
         const vmk_MgmtApiSignature intact = sig;
         r.change(sig, callbacks);

         vmk_MgmtUserHandle h = nullptr;
         CHECK_EQ(c, vmk_MgmtUserInit(&sig, 0, &h), 1);
         CHECK_EQ(c, h == nullptr, true);
         // The handle is null after the failed open, and the call on it writes a trace line too.
         // That is why three lines are expected: the failed open at 0, this call at 1 and the good
         // open at 2.
         CHECK_EQ(c, invoke(h, TVDRV_CB_ACCESS_3KB, 0, nullptr), 1);

         // The same signature without the change opens.
         memcpy(callbacks, tvdrv_MgmtCallbacks, sizeof callbacks);
         sig = intact;
         vmk_MgmtUserHandle good = nullptr;
         CHECK_EQ(c, vmk_MgmtUserInit(&sig, 0, &good), 0);
         CHECK_EQ(c, good != nullptr, true);

         const std::string name = row(r.driverId).name.string;
         const std::string family = name.substr(0, name.find('_'));
         std::vector<json> trace = c.trace();
         CHECK_EQ(c, trace.size(), 3u);
         if (trace.size() == 3) {
            json failed = initLine(family, 1, r.error);
            // A name no family bears names no family.
            if (std::string(r.error) == "name") {
               failed["family"] = nullptr;
               failed["name"] = "Urvo_DrvMgmtToKernel";
            }
            CHECK_EQ(c, trace[0], failed);
            CHECK_EQ(c, trace[2], initLine(family));
         }
      });
   }
}

// Covers three states a family can have in a host: `open` false gives the error `closed`, a
// missing entry gives `not loaded`, and an empty object opens with no devices.
TEST(SimOpenDeathTest, ClosedAndNotLoadedFamiliesFailToOpen) {
   json host = {{"families", {{"urvo", {{"open", false}}}, {"zormi", json::object()}}}};
   inChild(host, [](Child &c) {
      vmk_MgmtUserHandle urvo = nullptr, pemrax = nullptr, zormi = nullptr;
      CHECK_EQ(c, vmk_MgmtUserInit(&row(TVDRV_DRIVER_ID_URVO), 0, &urvo), 1);
      CHECK_EQ(c, vmk_MgmtUserInit(&row(TVDRV_DRIVER_ID_PEMRAX), 0, &pemrax), 1);
      CHECK_EQ(c, vmk_MgmtUserInit(&row(TVDRV_DRIVER_ID_ZORMI), 0, &zormi), 0);
      CHECK_EQ(c, urvo == nullptr && pemrax == nullptr && zormi != nullptr, true);
      tvdrv_Data3Kbytes list;
      memset(&list, 0x5a, sizeof list);
      list.cmd = TVDRV_CMD_GET_DEVICE_INFO;
      // This call must fail without touching the envelope, which is then sent again, unchanged, on
      // the zormi handle.
      CHECK_EQ(c, invoke(urvo, TVDRV_CB_ACCESS_3KB, 0, &list), 1);
      CHECK_EQ(c, invoke(zormi, TVDRV_CB_ACCESS_3KB, 0, &list), 0);
      CHECK_EQ(c, unsigned(list.cmdReq.drvDevices.devCount), 0u);
      // The reply's status is the 0x5a pattern: a device list call is expected to leave the status
      // word as it was sent, even when it succeeds with a count of 0.
      const std::vector<json> want = {
         initLine("urvo", 1, "closed"),
         initLine("pemrax", 1, "not loaded"),
         initLine("zormi"),
         refusedInvoke(nullptr, 18, 0),
         replied(deviceListRequest("zormi"),
                 {{"status", 0x5a5a5a5a}, {"devCount", 0}, {"handles", json::array()}})};
      CHECK_EQ(c, json(c.trace()), json(want));
   });
}

// ---------------------------------------------------------------------------
// An unusable host description
// ---------------------------------------------------------------------------

TEST(SimHostDeathTest, UnusableHostFailsEveryOpenWithOneReport) {
   struct Row {
      const char *name;
      std::string text; // empty: no host file at all
      std::string state; // non-empty: VMKSIM_STATE file with this text
   };
   const Row rows[] = {
      {"unknown top-level member", R"({"families": {}, "extra": 1})", ""},
      {"unknown device member",
       R"({"families": {"urvo": {"devices": [{"handle": 1, "colour": "red"}]}}})", ""},
      {"unknown family", R"({"families": {"gigabit": {}}})", ""},
      {"duplicate handle across families",
       R"({"families": {"urvo": {"devices": [{"handle": 5}]},
                        "zormi": {"devices": [{"handle": "0x5"}]}}})", ""},
      {"zero handle", R"({"families": {"urvo": {"devices": [{"handle": 0}]}}})", ""},
      {"odd-length eeprom",
       R"({"families": {"urvo": {"devices": [{"handle": 1, "eepromLen": 16, "eeprom": "a1b"}]}}})",
       ""},
      {"non-hex eeprom",
       R"({"families": {"urvo": {"devices": [{"handle": 1, "eepromLen": 16, "eeprom": "zz"}]}}})",
       ""},
      {"two actions in one rule", R"({"families": {}, "faults": [{"rc": 1, "status": 2}]})", ""},
      {"silent with another action",
       R"({"families": {}, "faults": [{"callback": 16, "answer": {}, "silent": true}]})", ""},
      {"silent false", R"({"families": {}, "faults": [{"silent": false}]})", ""},
      {"silent not a boolean", R"({"families": {}, "faults": [{"silent": 1}]})", ""},
      {"rc 0", R"({"families": {}, "faults": [{"callback": 16, "rc": 0}]})", ""},
      {"list answer on callback 16",
       R"({"families": {}, "faults": [{"callback": 16, "answer": {"devCount": 1}}]})", ""},
      {"numVfs out of range",
       R"({"families": {"zormi": {"devices": [{"handle": 1, "numVfs": 256}]}}})", ""},
      {"33-character vmnic",
       R"({"families": {"urvo": {"devices": [{"handle": 1, "vmnic": ")" + std::string(33, 'n') +
          R"("}]}}})", ""},
      {"33-character busInfo",
       R"({"families": {"urvo": {"devices": [{"handle": 1, "busInfo": ")" + std::string(33, 'b') +
          R"("}]}}})", ""},
      {"33-character answer vmnic",
       R"({"families": {}, "faults": [{"callback": 17, "answer": {"vmnic": ")" +
          std::string(33, 'r') + R"("}}]})", ""},
      {"not JSON", "{\"families\": ", ""},
      {"no such file", "", ""},
      {"unreadable state file", R"({"families": {"urvo": {}}})", "not a state"},
   };
   for (const Row &r : rows) {
      SCOPED_TRACE(r.name);
      inChild(
         r.text,
         [&](Child &c) {
            const fs::path errPath = c.dir / "stderr";
            int saved = dup(2);
            int fd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 2);
            close(fd);
            vmk_MgmtUserHandle h[3] = {nullptr, nullptr, nullptr};
            const int order[3] = {TVDRV_DRIVER_ID_URVO, TVDRV_DRIVER_ID_PEMRAX,
                                  TVDRV_DRIVER_ID_ZORMI};
            int rc[3];
            for (int i = 0; i < 3; i++) rc[i] = vmk_MgmtUserInit(&row(order[i]), 0, &h[i]);
            dup2(saved, 2);
            close(saved);

            for (int i = 0; i < 3; i++) {
               CHECK_EQ(c, rc[i], 1);
               CHECK_EQ(c, h[i] == nullptr, true);
            }
            const std::vector<json> want = {
               initLine("urvo", 1, "host"),
               initLine("pemrax", 1, "host"),
               initLine("zormi", 1, "host")};
            CHECK_EQ(c, json(c.trace()), json(want));

            const std::string err = readFile(errPath);
            const fs::path blamed = r.state.empty() ? c.hostPath() : c.dir / "state";
            const std::string prefix = "vmksim: " + blamed.string() + ": ";
            CHECK_EQ(c, err.rfind(prefix, 0), 0u);
            CHECK_EQ(c, err.size() > prefix.size() + 1, true);
            CHECK_EQ(c, std::count(err.begin(), err.end(), '\n'), 1);
            CHECK_EQ(c, err.empty() ? '\0' : err.back(), '\n');
            if (!r.state.empty()) CHECK_EQ(c, readFile(c.dir / "state"), r.state);
         },
         [&](Child &c) {
            if (r.text.empty()) fs::remove(c.hostPath());
            if (!r.state.empty()) {
               writeFile(c.dir / "state", r.state);
               setenv("VMKSIM_STATE", (c.dir / "state").c_str(), 1);
            }
         });
   }
}

// ---------------------------------------------------------------------------
// Invokes that fail, and destroy
// ---------------------------------------------------------------------------

// Each failing call leaves the envelope as it was and writes its trace
// line: only what the library checked before it failed the call (nothing
// of the envelope when it turned the call away), with rc 1 and no reply.
TEST(SimInvokeDeathTest, FailingCallsWriteNothing) {
   inChild(smallHost(), [](Child &c) {
      vmk_MgmtUserHandle urvo = open(c, TVDRV_DRIVER_ID_URVO);
      vmk_MgmtUserHandle pemrax = open(c, TVDRV_DRIVER_ID_PEMRAX);
      uint64_t device = 0x1000;
      const Device dev{"urvo", device}, zero{"urvo", 0};
      // What the pattern-filled envelope carries where a field was not set.
      const uint32_t pattern = 0x5a5a5a5a;
      // A trace line with one member changed.
      auto with = [](json line, const char *member, const json &value) {
         line[member] = value;
         return line;
      };
      // `call` gets the filled envelope and returns the library's result; `cmd` and `inner` are
      // the two command words put into that envelope beforehand, and `line` is the trace line
      // expected for the call.
      struct Row {
         const char *name;
         std::function<int(void *)> call;
         uint32_t cmd;
         uint32_t inner; // inner command of the 100-byte and 5-kilobyte payloads
         json line;
      };
      // The inner command, offset and length of an EEPROM request are the
      // register operation, value and the next word of a register request.
      const Row rows[] = {
         {"null handle",
          [&](void *e) { return invoke(nullptr, TVDRV_CB_ACCESS_100B, device, e); },
          TVDRV_CMD_RW_REG, TVDRV_REG_READ, refusedInvoke(nullptr, 16, device)},
         {"instance id 1",
          [&](void *e) {
             return vmk_MgmtUserCallbackInvokeInt(urvo, 1, TVDRV_CB_ACCESS_100B, 2, &device, e);
          },
          TVDRV_CMD_RW_REG, TVDRV_REG_READ, refusedInvoke("urvo", 16, device)},
         {"one parameter",
          [&](void *e) {
             // The envelope stands where the device handle pointer belongs. With a count of 1 it
             // must not be taken for a handle, hence no device in the trace line.
             return vmk_MgmtUserCallbackInvokeInt(urvo, 0, TVDRV_CB_ACCESS_100B, 1, e);
          },
          TVDRV_CMD_RW_REG, TVDRV_REG_READ, refusedInvoke("urvo", 16, std::nullopt)},
         {"three parameters",
          [&](void *e) {
             return vmk_MgmtUserCallbackInvokeInt(urvo, 0, TVDRV_CB_ACCESS_100B, 3, &device, e,
                                                  e);
          },
          TVDRV_CMD_RW_REG, TVDRV_REG_READ, refusedInvoke("urvo", 16, std::nullopt)},
         {"null device handle",
          [&](void *e) {
             return vmk_MgmtUserCallbackInvokeInt(urvo, 0, TVDRV_CB_ACCESS_100B, 2, nullptr, e);
          },
          TVDRV_CMD_RW_REG, TVDRV_REG_READ, refusedInvoke("urvo", 16, std::nullopt)},
         {"callback 15", [&](void *e) { return invoke(urvo, 15, device, e); }, 3, 9,
          refusedInvoke("urvo", 15, device)},
         {"callback 20", [&](void *e) { return invoke(urvo, 20, device, e); }, 0, 0,
          refusedInvoke("urvo", 20, device)},
         {"device of another family",
          [&](void *e) { return invoke(pemrax, TVDRV_CB_ACCESS_100B, device, e); },
          TVDRV_CMD_RW_REG, TVDRV_REG_READ,
          registerRequest({"pemrax", device}, REG_READ, pattern, 0, 1)},
         {"unknown device", [&](void *e) { return invoke(urvo, TVDRV_CB_ACCESS_100B, 0x1001, e); },
          TVDRV_CMD_RW_REG, TVDRV_REG_READ, registerRequest({"urvo", 0x1001}, REG_READ, pattern, 0, 1)},
         {"register read on handle 0",
          [&](void *e) { return invoke(urvo, TVDRV_CB_ACCESS_100B, 0, e); }, TVDRV_CMD_RW_REG,
          TVDRV_REG_READ, registerRequest(zero, REG_READ, pattern, 0, 1)},
         {"100-byte code 0", [&](void *e) { return invoke(urvo, TVDRV_CB_ACCESS_100B, device, e); },
          TVDRV_CMD_GET_LINK_INFO, TVDRV_REG_READ,
          with(registerRequest(dev, REG_READ, pattern, 0, 1), "cmd", 0)},
         {"register operation 11",
          [&](void *e) { return invoke(urvo, TVDRV_CB_ACCESS_100B, device, e); },
          TVDRV_CMD_RW_REG, 11, registerRequest(dev, 11, pattern, 0, 1)},
         {"500-byte code 2", [&](void *e) { return invoke(urvo, TVDRV_CB_ACCESS_500B, device, e); },
          TVDRV_CMD_GET_PORT_INFO, 0, invokeLine(dev, 17, 2, 1)},
         {"3-kilobyte code 1", [&](void *e) { return invoke(urvo, TVDRV_CB_ACCESS_3KB, 0, e); }, 1,
          0, invokeLine(zero, 18, 1, 1)},
         {"5-kilobyte code 3", [&](void *e) { return invoke(urvo, TVDRV_CB_ACCESS_5KB, device, e); },
          TVDRV_CMD_GET_REGS_SET, 0, invokeLine(dev, 19, 3, 1)},
         {"EEPROM read on handle 0",
          [&](void *e) { return invoke(urvo, TVDRV_CB_ACCESS_5KB, 0, e); },
          TVDRV_CMD_ESXCLI_GET_EEPROM, TVDRV_NVM_READ_EEPROM, eepromRequest(zero, 0, 4, 1, pattern)},
         {"EEPROM operation 12",
          [&](void *e) { return invoke(urvo, TVDRV_CB_ACCESS_5KB, device, e); },
          TVDRV_CMD_ESXCLI_GET_EEPROM, 12, with(eepromRequest(dev, 0, 4, 1, pattern), "nvmCmd", 12)},
         {"VF of a device without VFs",
          [&](void *e) { return invoke(urvo, TVDRV_CB_ACCESS_5KB, device, e); },
          TVDRV_CMD_GET_VF_PRIVILEGE, 0, vfRequest(dev, VF_GET, 0, 0, 0, 1)},
         {"null envelope",
          [&](void *) {
             // Passes null in place of the filled envelope. The device handle could still be read,
             // so the trace line shows it.
             return vmk_MgmtUserCallbackInvokeInt(urvo, 0, TVDRV_CB_ACCESS_3KB, 2, &device,
                                                  nullptr);
          },
          TVDRV_CMD_GET_DEVICE_INFO, 0, refusedInvoke("urvo", 18, device)},
      };
      for (const Row &r : rows) {
         // The largest envelope serves every size; a pattern shows any write.
         tvdrv_Data5Kbytes e, before;
         memset(&e, 0x5a, sizeof e);
         // The command is the first word of the envelope whichever callback is used, so one cast
         // to the 5-kilobyte type sets it for every row.
         e.cmd = static_cast<TVDRV_CMD_ACCESS_5KB>(r.cmd);
         // These fields overlay the other payloads. In a register request offset 0 is seen as
         // value 0 and the unset config as address 0x5a5a5a5a; in a VF request an inner command of
         // 0 makes vfId, trusted and spoofStatus all 0.
         e.cmdReq.drvNvm.cmd = r.inner;
         e.cmdReq.drvNvm.offset = 0;
         e.cmdReq.drvNvm.len = 4;
         before = e;
         c.eq(r.call(&e), 1, r.name, __LINE__);
         c.eq(sameBytes(e, before), true, r.name, __LINE__);
      }
      // After the two opens, one line per call.
      const std::vector<json> trace = c.trace();
      // Two opens plus one line for each row. The loop below is bounded by the trace as well as by
      // the table, because a failed check here does not end the test.
      CHECK_EQ(c, trace.size(), 2 + std::size(rows));
      for (size_t i = 0; i < std::size(rows) && 2 + i < trace.size(); i++)
         c.eq(trace[2 + i], rows[i].line, rows[i].name, __LINE__);
   });
}

TEST(SimInvokeDeathTest, DestroyedHandleNoLongerAnswers) {
   inChild(smallHost(), [](Child &c) {
      vmk_MgmtUserHandle urvo = open(c, TVDRV_DRIVER_ID_URVO);
      tvdrv_Data3Kbytes list;
      memset(&list, 0, sizeof list);
      list.cmd = TVDRV_CMD_GET_DEVICE_INFO;
      CHECK_EQ(c, invoke(urvo, TVDRV_CB_ACCESS_3KB, 0, &list), 0);
      CHECK_EQ(c, vmk_MgmtUserDestroy(urvo), 0);
      // Destroying a handle makes later calls on it fail, but destroying it again, or destroying
      // null, still returns 0.
      CHECK_EQ(c, invoke(urvo, TVDRV_CB_ACCESS_3KB, 0, &list), 1);
      CHECK_EQ(c, vmk_MgmtUserDestroy(urvo), 0);
      CHECK_EQ(c, vmk_MgmtUserDestroy(nullptr), 0);
      // Opened again, the family answers again.
      vmk_MgmtUserHandle again = open(c, TVDRV_DRIVER_ID_URVO);
      CHECK_EQ(c, invoke(again, TVDRV_CB_ACCESS_3KB, 0, &list), 0);
      std::vector<json> trace = c.trace();
      CHECK_EQ(c, trace.size(), 8u);
      if (trace.size() == 8) {
         CHECK_EQ(c, trace[2], destroyLine("urvo"));
         CHECK_EQ(c, trace[3]["family"], json(nullptr));
         CHECK_EQ(c, trace[3]["rc"], json(1));
         CHECK_EQ(c, trace[4], destroyLine(nullptr));
         CHECK_EQ(c, trace[5], destroyLine(nullptr));
         CHECK_EQ(c, trace[7]["family"], json("urvo"));
         CHECK_EQ(c, trace[7]["rc"], json(0));
      }
   });
}

// ---------------------------------------------------------------------------
// What the simulated drivers answer
// ---------------------------------------------------------------------------

TEST(SimDriverDeathTest, RegisterAndEepromFills) {
   // The first handle needs more than 32 bits, so the high part has to be kept for the device to
   // be found. Register keys and values come in both notations: the key "64" is address 0x40, and
   // its value "0x8" is 8. The eeprom text gives bytes 0 and 1; the other 98 are computed.
   json host = json::parse(R"({
     "families": {"urvo": {"regdumpLen": 64, "devices": [
       {"handle": "0x100001234", "eepromLen": 100, "eeprom": "a1b2",
        "registers": {"0x10": 7, "64": "0x8"}},
       {"handle": "0x77", "eepromLen": 8192}]}}
   })");
   inChild(host, [](Child &c) {
      const uint64_t dev = 0x100001234, other = 0x77;
      vmk_MgmtUserHandle h = open(c, TVDRV_DRIVER_ID_URVO);
      struct Reg {
         uint32_t address, want;
      };
      // The last two expected values are written out instead of taken from registerFill, so the
      // formula is itself checked. Address 0 gives 0x00001234 + 0x9E3779B9 = 0x9E378BED, and at
      // 0xFFFFFFFF the factor is 0, which leaves the low half of the handle.
      for (const Reg &r : {Reg{0x10, 7}, Reg{0x40, 8}, Reg{0x24, registerFill(dev, 0x24)},
                           Reg{0, 0x00001234u + 0x9E3779B9u},
                           Reg{0xFFFFFFFF, 0x00001234u}}) { // address + 1 wraps to 0
         tvdrv_Data100Bytes e = registerEnvelope(TVDRV_REG_READ, r.address);
         CHECK_EQ(c, invoke(h, TVDRV_CB_ACCESS_100B, dev, &e), 0);
         CHECK_EQ(c, e.cmdReq.regAccess.value, r.want);
         CHECK_EQ(c, e.status, 0);
         CHECK_EQ(c, e.cmdReq.regAccess.address, r.address);
      }
      tvdrv_Data100Bytes w = registerEnvelope(TVDRV_REG_WRITE, 0x24, 0xdeadbeef);
      CHECK_EQ(c, invoke(h, TVDRV_CB_ACCESS_100B, dev, &w), 0);
      CHECK_EQ(c, w.status, 0);
      tvdrv_Data100Bytes r = registerEnvelope(TVDRV_REG_READ, 0x24);
      CHECK_EQ(c, invoke(h, TVDRV_CB_ACCESS_100B, dev, &r), 0);
      CHECK_EQ(c, r.cmdReq.regAccess.value, 0xdeadbeefu);
      // The same address on the other device still gives its computed value, so a written register
      // belongs to one device and not to the family.
      r = registerEnvelope(TVDRV_REG_READ, 0x24);
      CHECK_EQ(c, invoke(h, TVDRV_CB_ACCESS_100B, other, &r), 0);
      CHECK_EQ(c, r.cmdReq.regAccess.value, registerFill(other, 0x24));

      // EEPROM: the given bytes, then (31 k + handle) mod 256; nothing past len.
      struct Read {
         uint64_t device;
         uint32_t offset, len;
         int rc;
      };
      // Ranges are tested on both sides of their ends. In the 100-byte EEPROM 90 + 10 passes and
      // 91 + 10 fails; 0xFFFFFFFF + 2 would be 1 in 32-bit arithmetic, so a sum that wraps would
      // let it through. In the 8192-byte one 4097 bytes fail even from offset 0, because one call
      // carries at most 4096, while 4097 + 4095 ends exactly at the end.
      for (const Read &q : {Read{dev, 0, 10, 0}, Read{dev, 90, 10, 0}, Read{dev, 1, 99, 0},
                            Read{dev, 91, 10, 1}, Read{dev, 0, 101, 1},
                            Read{dev, 0xFFFFFFFF, 2, 1}, Read{other, 4096, 4096, 0},
                            Read{other, 0, 4097, 1}, Read{other, 4097, 4095, 0},
                            Read{other, 4097, 4096, 1}}) {
         tvdrv_Data5Kbytes e = eepromEnvelope(q.offset, q.len), before = e;
         const std::string what = "eeprom offset " + std::to_string(q.offset) + " len " +
                                  std::to_string(q.len);
         c.eq(invoke(h, TVDRV_CB_ACCESS_5KB, q.device, &e), q.rc, what.c_str(), __LINE__);
         if (q.rc != 0) {
            c.eq(sameBytes(e, before), true, what.c_str(), __LINE__);
            continue;
         }
         for (uint32_t i = 0; i < q.len; i++) {
            const uint64_t k = q.offset + i;
            // Byte k counts from the start of the EEPROM, not of the read. For the first device
            // the handle's low byte is 0x34, so byte 2 is 31 * 2 + 52 = 114; bytes 0 and 1 come
            // from the host text instead.
            uint8_t want = eepromFill(q.device, k);
            if (q.device == dev && k == 0) want = 0xa1;
            if (q.device == dev && k == 1) want = 0xb2;
            // Compares first and calls eq for the first wrong byte alone, so a wrong fill gives
            // one message and not thousands.
            if (e.cmdReq.drvNvm.data[i] != want) {
               c.eq(unsigned(e.cmdReq.drvNvm.data[i]), unsigned(want), what.c_str(), __LINE__);
               break;
            }
         }
         // Looks for the pattern in the byte after the answer. When the read fills the whole data
         // area there is no such byte in the array, so the check is skipped.
         if (q.len < TVDRV_NVM_DATA_LEN)
            c.eq(unsigned(e.cmdReq.drvNvm.data[q.len]), 0x5au, what.c_str(), __LINE__);
         c.eq(e.status, before.status, what.c_str(), __LINE__);
      }
   });
}

TEST(SimDriverDeathTest, DeviceListAndDriverInformation) {
   // The family's regdumpLen of 0x2e0 is a default: the second device overrides it with 16, while
   // the first device and the family-wide request get 0x2e0.
   json host = json::parse(R"({
     "families": {"urvo": {"regdumpLen": "0x2e0", "devices": [
       {"handle": "0x1000", "vmnic": "vmnic0", "eepromLen": 4096},
       {"handle": "0x123456789", "bus": 3, "device": 10, "function": 1, "vmnic": "vmnic1",
        "numVfs": 7, "regdumpLen": 16, "eepromLen": 2048}]}}
   })");
   inChild(host, [](Child &c) {
      vmk_MgmtUserHandle h = open(c, TVDRV_DRIVER_ID_URVO);
      tvdrv_Data3Kbytes list;
      memset(&list, 0x5a, sizeof list);
      list.cmd = TVDRV_CMD_GET_DEVICE_INFO;
      CHECK_EQ(c, invoke(h, TVDRV_CB_ACCESS_3KB, 0, &list), 0);
      // Reads the answer by byte offset, so that the packed layout is checked apart from the
      // struct definition. The command takes 4 bytes and the count 1; an entry takes 10, for bus,
      // device with function, and an 8-byte handle. Entry 1 therefore starts at 5 + 10 = 15 and
      // entry 2 at 25.
      const uint8_t *raw = reinterpret_cast<const uint8_t *>(&list);
      CHECK_EQ(c, unsigned(raw[4]), 2u);  // devCount
      CHECK_EQ(c, unsigned(raw[15]), 3u); // bus of entry 1
      CHECK_EQ(c, unsigned(raw[16]), 0x2au); // device 10 in the low bits, function 1 above
      uint64_t handle1;
      memcpy(&handle1, raw + 17, sizeof handle1);
      CHECK_EQ(c, handle1, 0x123456789ull);
      CHECK_EQ(c, unsigned(raw[25]), 0x5au); // entry 2 untouched
      CHECK_EQ(c, list.status, static_cast<int32_t>(0x5a5a5a5a));

      struct Info {
         uint64_t device;
         const char *vmnic, *busInfo;
         unsigned numVfs;
         uint32_t regdumpLen, eepromLen;
      };
      // busInfo is built from the host's numbers in hexadecimal: bus 3, device 10 and function 1
      // give 0000:03:0a.1, and numbers left out count as 0. Handle 0 asks about the family as a
      // whole, so the answer names no port and has no VFs or EEPROM.
      for (const Info &q : {Info{0x123456789, "vmnic1", "0000:03:0a.1", 7, 16, 2048},
                            Info{0x1000, "vmnic0", "0000:00:00.0", 0, 0x2e0, 4096},
                            Info{0, "", "", 0, 0x2e0, 0}}) {
         tvdrv_Data500Bytes e;
         memset(&e, 0x5a, sizeof e);
         e.cmd = TVDRV_CMD_GET_DRV_INFO;
         CHECK_EQ(c, invoke(h, TVDRV_CB_ACCESS_500B, q.device, &e), 0);
         const tvdrv_DrvInfo &info = e.cmdReq.drvInfo;
         // These conversions stop at a NUL, which is there because the texts are shorter than
         // their 32-byte fields. The test after this one covers texts that fill the field.
         CHECK_EQ(c, std::string(reinterpret_cast<const char *>(info.driver)), "urvo");
         CHECK_EQ(c, std::string(reinterpret_cast<const char *>(info.version)), "1.0.0");
         CHECK_EQ(c, std::string(reinterpret_cast<const char *>(info.fwVersion)), "1.0");
         CHECK_EQ(c, std::string(reinterpret_cast<const char *>(info.busInfo)), q.busInfo);
         CHECK_EQ(c, std::string(reinterpret_cast<const char *>(info.vmnicName)), q.vmnic);
         CHECK_EQ(c, unsigned(info.numVfs), q.numVfs);
         CHECK_EQ(c, uint32_t(info.regdumpLen), q.regdumpLen);
         // This status is part of the driver information and is set to 0; the envelope's own
         // status word, checked last, keeps the pattern.
         CHECK_EQ(c, uint32_t(info.status), 0u);
         CHECK_EQ(c, uint32_t(info.eepromLen), q.eepromLen);
         CHECK_EQ(c, e.status, static_cast<int32_t>(0x5a5a5a5a));
      }
   });
}

// A text of 32 characters fills its field: the answer carries no NUL, and
// the trace's reply shows all 32 bytes.
TEST(SimDriverDeathTest, ThirtyTwoCharacterTextsFillTheirFields) {
   const std::string vmnic(32, 'n'), driver(32, 'd'), version(32, 'v'), fw(32, 'f'),
      bus(32, 'b'), renamed(32, 'r');
   // The first device sets all five texts itself; the second sets none, so its 32-character name
   // has to come from the fault rule's answer. Both sources are thus tested at full length.
   const json host = {
      {"families",
       {{"urvo",
         {{"devices",
           {{{"handle", 1}, {"vmnic", vmnic}, {"driver", driver}, {"version", version},
             {"fwVersion", fw}, {"busInfo", bus}},
            {{"handle", 2}}}}}}}},
      {"faults", {{{"callback", 17}, {"handle", 2}, {"answer", {{"vmnic", renamed}}}}}}};
   inChild(host, [&](Child &c) {
      vmk_MgmtUserHandle h = open(c, TVDRV_DRIVER_ID_URVO);
      // Takes the array by reference, so that sizeof gives the field's length and all 32 bytes are
      // copied. Building a string from the bare pointer would run on into the next field in search
      // of a NUL.
      auto field = [](const vmk_uint8(&f)[TVDRV_TEXT_LEN]) {
         return std::string(reinterpret_cast<const char *>(f), sizeof f);
      };
      tvdrv_Data500Bytes e;
      memset(&e, 0x5a, sizeof e);
      e.cmd = TVDRV_CMD_GET_DRV_INFO;
      CHECK_EQ(c, invoke(h, TVDRV_CB_ACCESS_500B, 1, &e), 0);
      const tvdrv_DrvInfo &info = e.cmdReq.drvInfo;
      CHECK_EQ(c, field(info.vmnicName), vmnic);
      CHECK_EQ(c, field(info.driver), driver);
      CHECK_EQ(c, field(info.version), version);
      CHECK_EQ(c, field(info.fwVersion), fw);
      CHECK_EQ(c, field(info.busInfo), bus);
      CHECK_EQ(c, unsigned(info.numVfs), 0u); // the byte after vmnicName
      memset(&e, 0x5a, sizeof e);
      e.cmd = TVDRV_CMD_GET_DRV_INFO;
      CHECK_EQ(c, invoke(h, TVDRV_CB_ACCESS_500B, 2, &e), 0);
      CHECK_EQ(c, field(info.vmnicName), renamed);
      const std::vector<json> lines = c.trace();
      CHECK_EQ(c, lines.size(), 3u);
      if (lines.size() == 3) {
         CHECK_EQ(c, lines[1]["reply"]["vmnicName"], json(vmnic));
         CHECK_EQ(c, lines[2]["reply"]["vmnicName"], json(renamed));
      }
   });
}

// ---------------------------------------------------------------------------
// Fault rules
// ---------------------------------------------------------------------------

TEST(SimFaultDeathTest, NthCountsEveryMatchingCallEvenOneAnEarlierRuleDecided) {
   json host = smallHost();
   host["faults"] = json::parse(R"([
     {"callback": 16, "address": 0, "nth": 1, "rc": 7},
     {"family": "urvo", "callback": 16, "nth": 2, "rc": 9}
   ])");
   inChild(host, [](Child &c) {
      vmk_MgmtUserHandle h = open(c, TVDRV_DRIVER_ID_URVO);
      // A call on a handle that is not open counts for no rule.
      tvdrv_Data100Bytes e = registerEnvelope(TVDRV_REG_READ, 0);
      // If this call counted, the first real read of address 0 would be the first rule's second
      // match and would not return 7.
      CHECK_EQ(c, invoke(nullptr, TVDRV_CB_ACCESS_100B, 0x1000, &e), 1);
      // Traced through the rules: address 0 is the first match of both, and rule 1 returns 7.
      // Address 4 is rule 2's second match and returns 9. Address 8 is its third, and the last
      // read is the second match of rule 1 and the fourth of rule 2, so these two succeed.
      struct Step {
         uint32_t address;
         int rc;
      };
      // Rule 1 decides the first call, which rule 2 counts as its first.
      for (const Step &s : {Step{0, 7}, Step{4, 9}, Step{8, 0}, Step{0, 0}}) {
         e = registerEnvelope(TVDRV_REG_READ, s.address);
         const tvdrv_Data100Bytes before = e;
         const std::string what = "address " + std::to_string(s.address);
         c.eq(invoke(h, TVDRV_CB_ACCESS_100B, 0x1000, &e), s.rc, what.c_str(), __LINE__);
         if (s.rc != 0)
            c.eq(sameBytes(e, before), true, what.c_str(), __LINE__);
         else
            c.eq(e.cmdReq.regAccess.value, registerFill(0x1000, s.address), what.c_str(), __LINE__);
      }
   });
}

TEST(SimFaultDeathTest, AddressRuleCountsOnlyRegisterCalls) {
   json host = smallHost();
   // The rule names no callback, yet an address exists only in a register request. The driver
   // information and EEPROM calls, and the read of address 4, must not advance its count: the
   // first read of address 0 returns 0, the second returns 3.
   host["faults"] = json::parse(R"([{"address": 0, "nth": 2, "rc": 3}])");
   inChild(host, [](Child &c) {
      vmk_MgmtUserHandle h = open(c, TVDRV_DRIVER_ID_URVO);
      tvdrv_Data500Bytes info;
      memset(&info, 0, sizeof info);
      info.cmd = TVDRV_CMD_GET_DRV_INFO;
      CHECK_EQ(c, invoke(h, TVDRV_CB_ACCESS_500B, 0x1000, &info), 0);
      tvdrv_Data5Kbytes nvm = eepromEnvelope(0, 4);
      CHECK_EQ(c, invoke(h, TVDRV_CB_ACCESS_5KB, 0x1000, &nvm), 0);
      tvdrv_Data100Bytes e = registerEnvelope(TVDRV_REG_READ, 4);
      CHECK_EQ(c, invoke(h, TVDRV_CB_ACCESS_100B, 0x1000, &e), 0);
      e = registerEnvelope(TVDRV_REG_READ, 0);
      CHECK_EQ(c, invoke(h, TVDRV_CB_ACCESS_100B, 0x1000, &e), 0);
      e = registerEnvelope(TVDRV_REG_READ, 0);
      CHECK_EQ(c, invoke(h, TVDRV_CB_ACCESS_100B, 0x1000, &e), 3);
   });
}

TEST(SimFaultDeathTest, AnswerOnRegisterAndFiveKilobyteCallsWritesNothing) {
   json host = smallHost();
   // An empty answer still decides the call: it returns 0 in place of the driver's own answer. For
   // a register call that means even the status word, which a normal access sets to 0, stays at
   // the pattern.
   host["faults"] = json::parse(R"([{"callback": 16, "answer": {}},
                                     {"callback": 19, "answer": {}}])");
   inChild(host, [](Child &c) {
      vmk_MgmtUserHandle h = open(c, TVDRV_DRIVER_ID_URVO);
      for (uint32_t op : {TVDRV_REG_READ, TVDRV_REG_WRITE}) {
         tvdrv_Data100Bytes e = registerEnvelope(op, 0x24, 0x1234), before = e;
         CHECK_EQ(c, invoke(h, TVDRV_CB_ACCESS_100B, 0x1000, &e), 0);
         CHECK_EQ(c, sameBytes(e, before), true);
      }
      // Length beyond the EEPROM, and a VF the device lacks: still 0, nothing written.
      tvdrv_Data5Kbytes nvm = eepromEnvelope(0, 4096), before = nvm;
      CHECK_EQ(c, invoke(h, TVDRV_CB_ACCESS_5KB, 0x1000, &nvm), 0);
      CHECK_EQ(c, sameBytes(nvm, before), true);
      nvm.cmd = TVDRV_CMD_GET_VF_PRIVILEGE;
      before = nvm;
      CHECK_EQ(c, invoke(h, TVDRV_CB_ACCESS_5KB, 0x1000, &nvm), 0);
      CHECK_EQ(c, sameBytes(nvm, before), true);
   });
   // The write that the answer decided changed no register.
   host["faults"] = json::parse(R"([{"callback": 16, "nth": 1, "answer": {}}])");
   // A new child starts with fresh registers and rule counts. With nth 1 the rule takes the write
   // alone, and the read then reaches the driver and shows the computed value.
   inChild(host, [](Child &c) {
      vmk_MgmtUserHandle h = open(c, TVDRV_DRIVER_ID_URVO);
      tvdrv_Data100Bytes e = registerEnvelope(TVDRV_REG_WRITE, 0x24, 0x1234);
      CHECK_EQ(c, invoke(h, TVDRV_CB_ACCESS_100B, 0x1000, &e), 0);
      e = registerEnvelope(TVDRV_REG_READ, 0x24);
      CHECK_EQ(c, invoke(h, TVDRV_CB_ACCESS_100B, 0x1000, &e), 0);
      CHECK_EQ(c, e.cmdReq.regAccess.value, registerFill(0x1000, 0x24));
   });
}

TEST(SimFaultDeathTest, AnswerOnDiscoveryCallsReplacesOnlyWhatItNames) {
   json host = smallHost();
   // The first rule replaces two fields, and the rest, such as eepromLen, still comes from the
   // host. The second answers for a handle no device has. The third gives a list of its own.
   host["faults"] = json::parse(R"([
     {"callback": 17, "handle": "0x1000", "answer": {"vmnic": "vmnicX", "regdumpLen": 5}},
     {"callback": 17, "handle": "0x7777", "answer": {"numVfs": 3}},
     {"callback": 18, "answer": {"devices": [{"handle": "0x9999", "bus": 1}]}}
   ])");
   inChild(host, [](Child &c) {
      vmk_MgmtUserHandle h = open(c, TVDRV_DRIVER_ID_URVO);
      tvdrv_Data500Bytes e;
      memset(&e, 0x5a, sizeof e);
      e.cmd = TVDRV_CMD_GET_DRV_INFO;
      CHECK_EQ(c, invoke(h, TVDRV_CB_ACCESS_500B, 0x1000, &e), 0);
      CHECK_EQ(c, std::string(reinterpret_cast<const char *>(e.cmdReq.drvInfo.vmnicName)),
               "vmnicX");
      CHECK_EQ(c, uint32_t(e.cmdReq.drvInfo.regdumpLen), 5u);
      CHECK_EQ(c, uint32_t(e.cmdReq.drvInfo.eepromLen), 100u);
      // An unknown device is answered as the family-wide request.
      CHECK_EQ(c, invoke(h, TVDRV_CB_ACCESS_500B, 0x7777, &e), 0);
      CHECK_EQ(c, std::string(reinterpret_cast<const char *>(e.cmdReq.drvInfo.vmnicName)), "");
      CHECK_EQ(c, unsigned(e.cmdReq.drvInfo.numVfs), 3u);
      CHECK_EQ(c, uint32_t(e.cmdReq.drvInfo.regdumpLen), 64u);

      tvdrv_Data3Kbytes list;
      memset(&list, 0, sizeof list);
      list.cmd = TVDRV_CMD_GET_DEVICE_INFO;
      CHECK_EQ(c, invoke(h, TVDRV_CB_ACCESS_3KB, 0, &list), 0);
      CHECK_EQ(c, unsigned(list.cmdReq.drvDevices.devCount), 1u);
      CHECK_EQ(c, uint64_t(list.cmdReq.drvDevices.devList[0].handle), 0x9999ull);
      CHECK_EQ(c, unsigned(list.cmdReq.drvDevices.devList[0].bus), 1u);
      // The answered device is not one of the family's.
      tvdrv_Data100Bytes r = registerEnvelope(TVDRV_REG_READ, 0);
      CHECK_EQ(c, invoke(h, TVDRV_CB_ACCESS_100B, 0x9999, &r), 1);
   });
}

TEST(SimFaultDeathTest, StatusRuleSetsOnlyTheStatusWord) {
   json host = smallHost();
   host["faults"] = json::parse(R"([{"callback": 16, "nth": 1, "status": -5},
                                     {"callback": 17, "status": 7},
                                     {"callback": 19, "status": "0x7fffffff"}])");
   inChild(host, [](Child &c) {
      vmk_MgmtUserHandle h = open(c, TVDRV_DRIVER_ID_URVO);
      tvdrv_Data100Bytes w = registerEnvelope(TVDRV_REG_WRITE, 0x24, 0x1111), before = w;
      // The call itself still returns 0: a status rule reports through the envelope, not through
      // the return value.
      CHECK_EQ(c, invoke(h, TVDRV_CB_ACCESS_100B, 0x1000, &w), 0);
      CHECK_EQ(c, w.status, -5);
      // Puts the one changed word back to what was sent, so that comparing all bytes shows that
      // nothing else differs. The two other envelope sizes are checked in the same way below.
      w.status = before.status;
      CHECK_EQ(c, sameBytes(w, before), true);
      // The refused write changed nothing.
      tvdrv_Data100Bytes r = registerEnvelope(TVDRV_REG_READ, 0x24);
      // The rule has nth 1 and was used up by the write, so this read reaches the driver and gets
      // status 0 again.
      CHECK_EQ(c, invoke(h, TVDRV_CB_ACCESS_100B, 0x1000, &r), 0);
      CHECK_EQ(c, r.cmdReq.regAccess.value, registerFill(0x1000, 0x24));
      CHECK_EQ(c, r.status, 0);

      tvdrv_Data500Bytes info;
      memset(&info, 0x5a, sizeof info);
      info.cmd = TVDRV_CMD_GET_DRV_INFO;
      tvdrv_Data500Bytes infoBefore = info;
      CHECK_EQ(c, invoke(h, TVDRV_CB_ACCESS_500B, 0x1000, &info), 0);
      CHECK_EQ(c, info.status, 7);
      info.status = infoBefore.status;
      CHECK_EQ(c, sameBytes(info, infoBefore), true);

      tvdrv_Data5Kbytes nvm = eepromEnvelope(0, 16), nvmBefore = nvm;
      CHECK_EQ(c, invoke(h, TVDRV_CB_ACCESS_5KB, 0x1000, &nvm), 0);
      CHECK_EQ(c, nvm.status, 0x7fffffff);
      nvm.status = nvmBefore.status;
      CHECK_EQ(c, sameBytes(nvm, nvmBefore), true);
   });
}

// A silent rule: the call returns 0 and not one byte of the envelope
// changes, on every callback and whatever the request (one that would
// fail, too); the trace's reply is the envelope as the call left it.
TEST(SimFaultDeathTest, SilentRuleWritesNothingOnAnyCallback) {
   json host = smallHost();
   host["families"]["zormi"] = json::parse(R"({"devices": [{"handle": "0x3000", "numVfs": 2}]})");
   host["faults"] = json::parse(R"([{"silent": true}])");
   inChild(host, [](Child &c) {
      vmk_MgmtUserHandle urvo = open(c, TVDRV_DRIVER_ID_URVO);
      vmk_MgmtUserHandle zormi = open(c, TVDRV_DRIVER_ID_ZORMI);
      auto vfOp = [](uint32_t cmd, uint8_t vf) {
         return [=](Envelope &e) {
            e.big.cmd = static_cast<TVDRV_CMD_ACCESS_5KB>(cmd);
            e.big.cmdReq.vfPriv = {1, 0, vf};
         };
      };
      struct Row {
         const char *name;
         vmk_MgmtUserHandle *handle;
         uint64_t callback, device;
         Edit request;
      };
      const Row rows[] = {
         {"device list", &urvo, 18, 0, [](Envelope &e) { e.list.cmd = TVDRV_CMD_GET_DEVICE_INFO; }},
         {"family-wide driver information", &urvo, 17, 0,
          [](Envelope &e) { e.info.cmd = TVDRV_CMD_GET_DRV_INFO; }},
         {"driver information", &zormi, 17, 0x3000,
          [](Envelope &e) { e.info.cmd = TVDRV_CMD_GET_DRV_INFO; }},
         {"register read", &urvo, 16, 0x1000, readAt(0x24)},
         {"register write", &urvo, 16, 0x1000, registerOp(TVDRV_REG_WRITE, 0x24, 0x1234)},
         {"EEPROM read", &urvo, 19, 0x1000, [](Envelope &e) { e.big = eepromEnvelope(0, 16); }},
         {"EEPROM read past the end", &urvo, 19, 0x1000,
          [](Envelope &e) { e.big = eepromEnvelope(90, 16); }},
         {"VF get", &zormi, 19, 0x3000, vfOp(TVDRV_CMD_GET_VF_PRIVILEGE, 1)},
         {"VF set", &zormi, 19, 0x3000, vfOp(TVDRV_CMD_SET_VF_PRIVILEGE, 1)},
         {"VF the device lacks", &zormi, 19, 0x3000, vfOp(TVDRV_CMD_GET_VF_PRIVILEGE, 9)},
      };
      const int64_t pattern = 0x5a5a5a5a;
      for (const Row &r : rows) {
         Envelope e;
         memset(&e, 0x5a, sizeof e);
         r.request(e);
         const Envelope before = e;
         uint64_t device = r.device;
         c.eq(vmk_MgmtUserCallbackInvokeInt(*r.handle, 0, r.callback, 2, &device, &e), 0, r.name,
              __LINE__);
         c.eq(sameBytes(e, before), true, r.name, __LINE__);
      }
      const std::vector<json> trace = c.trace();
      CHECK_EQ(c, trace.size(), 2 + std::size(rows));
      for (size_t i = 0; i < std::size(rows) && 2 + i < trace.size(); i++) {
         const json &line = trace[2 + i];
         c.eq(line["rc"], json(0), rows[i].name, __LINE__);
         c.eq(line.contains("reply") ? line["reply"]["status"] : json(), json(pattern),
              rows[i].name, __LINE__);
      }
      // The register write's reply holds the value as it was sent.
      if (trace.size() > 6) CHECK_EQ(c, trace[6]["reply"]["value"], json(0x1234));
   });
}

// A silent write or VF set changes nothing: a later read gets the host's
// value, with or without a state file, and the state file stores nothing.
TEST(SimFaultDeathTest, SilentChangesLeaveTheDeviceAsItWas) {
   json host = smallHost();
   host["families"]["zormi"] = json::parse(R"({"devices": [{"handle": "0x3000", "numVfs": 2,
                                               "vfs": [{"trusted": true}]}]})");
   host["faults"] = json::parse(R"([{"callback": 16, "nth": 1, "silent": true},
                                     {"cmd": 5, "silent": true}])");
   for (const bool stored : {false, true}) {
      SCOPED_TRACE(stored ? "with a state file" : "without a state file");
      inChild(
         host.dump(),
         [&](Child &c) {
            vmk_MgmtUserHandle urvo = open(c, TVDRV_DRIVER_ID_URVO);
            vmk_MgmtUserHandle zormi = open(c, TVDRV_DRIVER_ID_ZORMI);
            tvdrv_Data100Bytes w = registerEnvelope(TVDRV_REG_WRITE, 0x24, 0x1234);
            CHECK_EQ(c, invoke(urvo, TVDRV_CB_ACCESS_100B, 0x1000, &w), 0);
            tvdrv_Data100Bytes r = registerEnvelope(TVDRV_REG_READ, 0x24);
            CHECK_EQ(c, invoke(urvo, TVDRV_CB_ACCESS_100B, 0x1000, &r), 0);
            CHECK_EQ(c, r.cmdReq.regAccess.value, registerFill(0x1000, 0x24));

            tvdrv_Data5Kbytes set = vfSetEnvelope(0, 0, 0);
            CHECK_EQ(c, invoke(zormi, TVDRV_CB_ACCESS_5KB, 0x3000, &set), 0);
            tvdrv_Data5Kbytes get = vfGetEnvelope(0);
            CHECK_EQ(c, invoke(zormi, TVDRV_CB_ACCESS_5KB, 0x3000, &get), 0);
            CHECK_EQ(c, unsigned(get.cmdReq.vfPriv.trusted), 1u);
            CHECK_EQ(c, unsigned(get.cmdReq.vfPriv.spoofStatus), 1u);
            if (stored) CHECK_EQ(c, fs::exists(c.dir / "state"), false);
         },
         [&](Child &c) {
            if (stored) setenv("VMKSIM_STATE", (c.dir / "state").c_str(), 1);
         });
   }
}

// A rule without an action only counts: whatever it matches, a register
// read is answered as usual, with the register's value and status 0.
TEST(SimFaultDeathTest, RuleWithoutActionLeavesTheRegisterReadItsValue) {
   struct Row {
      const char *name;
      json faults;
      uint32_t address;
      uint32_t want;
      std::optional<uint32_t> written = std::nullopt; // written to `address` before the read
   };
   // An empty rule has no conditions and matches all calls. The fifth row shows that a matching
   // rule ends the search even without an action: the later rule would fail the read with 3, but
   // the expected result is 0. In the last row the rule matches both the write and the read.
   const Row rows[] = {
      {"rule matching every call, explicit register", json::parse(R"([{}])"), 0x10, 7},
      {"rule naming the callback, filled register", json::parse(R"([{"callback": 16}])"), 0x24,
       registerFill(0x1000, 0x24)},
      {"rule naming the address", json::parse(R"([{"address": "0x24"}])"), 0x24,
       registerFill(0x1000, 0x24)},
      {"rule on its nth call", json::parse(R"([{"callback": 16, "nth": 1}])"), 0x10, 7},
      {"counting rule before an rc rule", json::parse(R"([{"callback": 16}, {"rc": 3}])"), 0x24,
       registerFill(0x1000, 0x24)},
      {"read of a register written under the rule", json::parse(R"([{"family": "urvo"}])"),
       0x28, 0x1234, 0x1234},
   };
   for (const Row &r : rows) {
      SCOPED_TRACE(r.name);
      json host = smallHost();
      host["families"]["urvo"]["devices"][0]["registers"] = {{"0x10", 7}};
      host["faults"] = r.faults;
      inChild(host, [&](Child &c) {
         vmk_MgmtUserHandle h = open(c, TVDRV_DRIVER_ID_URVO);
         if (r.written) {
            tvdrv_Data100Bytes w = registerEnvelope(TVDRV_REG_WRITE, r.address, *r.written);
            CHECK_EQ(c, invoke(h, TVDRV_CB_ACCESS_100B, 0x1000, &w), 0);
         }
         tvdrv_Data100Bytes e = registerEnvelope(TVDRV_REG_READ, r.address);
         CHECK_EQ(c, invoke(h, TVDRV_CB_ACCESS_100B, 0x1000, &e), 0);
         CHECK_EQ(c, e.cmdReq.regAccess.value, r.want);
         CHECK_EQ(c, e.status, 0);
         const std::vector<json> trace = c.trace();
         // The trace's copy of the answer is checked too. An empty trace is compared as null, so
         // back() is not called on an empty vector.
         CHECK_EQ(c, trace.empty() ? json() : trace.back()["reply"],
                  json({{"status", 0}, {"address", r.address}, {"value", r.want}}));
      });
   }
}

// An answer may claim more VFs than the device has, and the program then
// asks for them: every VF from the device's own count up fails and writes
// nothing, and a set there changes no VF, in the run or in the state file.
TEST(SimFaultDeathTest, VfFromTheDevicesCountUpFailsWhateverAnAnswerClaimed) {
   const json host = json::parse(R"({
     "families": {"zormi": {"devices": [
       {"handle": "0x3000", "numVfs": 4, "vfs": [{}, {}, {}, {"trusted": true, "spoofchk": false}]}]}},
     "faults": [{"callback": 17, "handle": "0x3000", "answer": {"numVfs": 8}}]
   })");
   struct Row {
      const char *name;
      uint32_t cmd;
      uint8_t vf;
      int rc;
      uint8_t trusted = 0, spoofStatus = 0; // sent by a set, answered to a get
   };
   const uint32_t GET = TVDRV_CMD_GET_VF_PRIVILEGE, SET = TVDRV_CMD_SET_VF_PRIVILEGE;
   // The rows run in order on one device, whose own VFs are 0 to 3. Numbers 4 and 7 are the first
   // beyond the device's count and the last within the claimed 8, and 255 is the largest an 8-bit
   // id can hold. The second get of VF 3 comes after the refused sets to show they did not reach
   // it, and then a valid set shows that setting works.
   const Row rows[] = {
      {"get of the last VF", GET, 3, 0, 1, 0},
      {"get at the device's count", GET, 4, 1},
      {"set at the device's count", SET, 4, 1, 0, 1},
      {"get within the claimed count", GET, 7, 1},
      {"set within the claimed count", SET, 7, 1, 0, 1},
      {"set of VF 255", SET, 255, 1, 0, 1},
      {"the last VF as it was", GET, 3, 0, 1, 0},
      {"set of the last VF", SET, 3, 0, 0, 1},
      {"get of the last VF after it", GET, 3, 0, 0, 1},
   };
   // Run twice, since a refused set might spare the running values and still reach the file, or
   // the other way round.
   for (const bool stored : {false, true}) {
      SCOPED_TRACE(stored ? "with a state file" : "without a state file");
      inChild(
         host.dump(),
         [&](Child &c) {
            vmk_MgmtUserHandle h = open(c, TVDRV_DRIVER_ID_ZORMI);
            tvdrv_Data500Bytes info;
            memset(&info, 0x5a, sizeof info);
            info.cmd = TVDRV_CMD_GET_DRV_INFO;
            CHECK_EQ(c, invoke(h, TVDRV_CB_ACCESS_500B, 0x3000, &info), 0);
            CHECK_EQ(c, unsigned(info.cmdReq.drvInfo.numVfs), 8u);
            for (const Row &r : rows) {
               tvdrv_Data5Kbytes e;
               memset(&e, 0x5a, sizeof e);
               e.cmd = static_cast<TVDRV_CMD_ACCESS_5KB>(r.cmd);
               e.cmdReq.vfPriv.vfId = r.vf;
               // A get sends the two flags as 0x5a, so the 0 or 1 expected afterwards must have
               // been written by the call.
               if (r.cmd == SET) {
                  e.cmdReq.vfPriv.trusted = r.trusted;
                  e.cmdReq.vfPriv.spoofStatus = r.spoofStatus;
               }
               const tvdrv_Data5Kbytes before = e;
               c.eq(invoke(h, TVDRV_CB_ACCESS_5KB, 0x3000, &e), r.rc, r.name, __LINE__);
               if (r.rc != 0) {
                  c.eq(sameBytes(e, before), true, r.name, __LINE__);
               } else if (r.cmd == GET) {
                  c.eq(unsigned(e.cmdReq.vfPriv.trusted), unsigned(r.trusted), r.name, __LINE__);
                  c.eq(unsigned(e.cmdReq.vfPriv.spoofStatus), unsigned(r.spoofStatus), r.name,
                       __LINE__);
               }
            }
            if (stored) {
               const json state = json::parse(readFile(c.dir / "state"));
               // Device keys are decimal: 12288 is 0x3000. VF 3 is the single entry, so the
               // refused sets on 4, 7 and 255 left nothing behind, and the values are those of the
               // one valid set.
               CHECK_EQ(c, state["devices"]["12288"]["vfs"],
                        json({{"3", {{"trusted", false}, {"spoofchk", true}}}}));
            }
         },
         [&](Child &c) {
            if (stored) setenv("VMKSIM_STATE", (c.dir / "state").c_str(), 1);
         });
   }
}

// ---------------------------------------------------------------------------
// The state file
// ---------------------------------------------------------------------------

// A VF get answers from the state file as it is at that get: another
// process that changes the VF between two gets of this one shows in the
// second; a file emptied since shows the host's value again, and one that
// no longer parses fails the get with one vmksim line.
TEST(SimStateDeathTest, VfGetSeesWhatAnotherProcessStoredSince) {
   const json host = json::parse(R"({"families": {"zormi": {"devices": [
     {"handle": "0x3000", "numVfs": 2, "vfs": [{}, {"trusted": true}]}]}}})");
   inChild(
      host.dump(),
      [](Child &c) {
         const fs::path state = c.dir / "state";
         vmk_MgmtUserHandle h = open(c, TVDRV_DRIVER_ID_ZORMI);
         auto get = [&](tvdrv_Data5Kbytes &e) {
            e = vfGetEnvelope(1);
            return invoke(h, TVDRV_CB_ACCESS_5KB, 0x3000, &e);
         };
         auto privileges = [](const tvdrv_Data5Kbytes &e) {
            return std::to_string(e.cmdReq.vfPriv.trusted) + "/" +
                   std::to_string(e.cmdReq.vfPriv.spoofStatus);
         };
         tvdrv_Data5Kbytes e;
         CHECK_EQ(c, get(e), 0);
         CHECK_EQ(c, privileges(e), "0/0"); // as stored when the run began

         // Another process sets VF 1 through its own copy of the library.
         const pid_t other = fork();
         if (other == 0) {
            tvdrv_Data5Kbytes set = vfSetEnvelope(1, 0, 1);
            _exit(invoke(h, TVDRV_CB_ACCESS_5KB, 0x3000, &set) == 0 ? 0 : 1);
         }
         int status = -1;
         waitpid(other, &status, 0);
         CHECK_EQ(c, status, 0);
         CHECK_EQ(c, get(e), 0);
         CHECK_EQ(c, privileges(e), "0/1");

         writeFile(state, "");
         CHECK_EQ(c, get(e), 0);
         CHECK_EQ(c, privileges(e), "1/1"); // the host's

         writeFile(state, "{\"devices\": ");
         const fs::path errPath = c.dir / "stderr";
         const int saved = dup(2);
         const int fd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
         dup2(fd, 2);
         close(fd);
         CHECK_EQ(c, get(e), 1);
         dup2(saved, 2);
         close(saved);
         CHECK_EQ(c, sameBytes(e, vfGetEnvelope(1)), true);
         const std::string err = readFile(errPath);
         CHECK_EQ(c, err.rfind("vmksim: " + state.string() + ": ", 0), 0u);
         CHECK_EQ(c, std::count(err.begin(), err.end(), '\n'), 1);
      },
      [](Child &c) {
         writeFile(c.dir / "state",
                   R"({"devices": {"12288": {"vfs": {"1": {"trusted": false, "spoofchk": false}}}}})");
         setenv("VMKSIM_STATE", (c.dir / "state").c_str(), 1);
      });
}

// A VF get takes the state's lock as a change does: a get made while
// another process holds it for a change waits, and answers what that
// change stored.
TEST(SimStateDeathTest, VfGetWaitsForAChangeInProgress) {
   const json host = json::parse(R"({"families": {"zormi": {"devices": [
     {"handle": "0x3000", "numVfs": 2}]}}})");
   inChild(
      host.dump(),
      [](Child &c) {
         const fs::path state = c.dir / "state";
         vmk_MgmtUserHandle h = open(c, TVDRV_DRIVER_ID_ZORMI);
         int ready[2];
         CHECK_EQ(c, pipe(ready), 0);
         const pid_t other = fork();
         if (other == 0) {
            const int lock = ::open((state.string() + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
            flock(lock, LOCK_EX);
            if (write(ready[1], "x", 1) != 1) _exit(1);
            usleep(300 * 1000);
            writeFile(state.string() + ".tmp",
                      R"({"devices": {"12288": {"vfs": {"1": {"trusted": true, "spoofchk": false}}}}})");
            rename((state.string() + ".tmp").c_str(), state.c_str());
            _exit(0);
         }
         char byte;
         CHECK_EQ(c, read(ready[0], &byte, 1), 1);
         tvdrv_Data5Kbytes e = vfGetEnvelope(1, 0);
         CHECK_EQ(c, invoke(h, TVDRV_CB_ACCESS_5KB, 0x3000, &e), 0);
         CHECK_EQ(c, unsigned(e.cmdReq.vfPriv.trusted), 1u);
         CHECK_EQ(c, unsigned(e.cmdReq.vfPriv.spoofStatus), 0u);
         int status = -1;
         waitpid(other, &status, 0);
         CHECK_EQ(c, status, 0);
      },
      [](Child &c) { setenv("VMKSIM_STATE", (c.dir / "state").c_str(), 1); });
}

// ---------------------------------------------------------------------------
// The plain path (no trace, no fault rules) and the general path
// ---------------------------------------------------------------------------

namespace {

using vmksim::Family;
using vmksim::FAMILY_COUNT;
using vmksim::PEMRAX;
using vmksim::URVO;

// The answer to a register access: `value` and a status word of 0.
Edit answered(uint32_t value) {
   return [=](Envelope &e) {
      e.reg.cmdReq.regAccess.value = value;
      e.reg.status = 0;
   };
}

} // namespace

// One table of calls, run once with a trace (every call takes the general
// path) and once with neither trace nor fault rules (register reads of the
// last device are answered on the plain path). Both must give the same
// results and leave the same envelopes.
TEST(SimPathsDeathTest, PlainAndTracedCallsGetTheSameAnswers) {
   json host = json::parse(R"({
     "families": {
       "urvo":   {"regdumpLen": 64, "devices": [
                   {"handle": "0x1000", "vmnic": "vmnic0", "eepromLen": 64,
                    "registers": {"0x10": 7}},
                   {"handle": "0x1001", "vmnic": "vmnic1"}]},
       "pemrax": {"regdumpLen": 128, "devices": [{"handle": "0x2000", "vmnic": "vmnic2"}]}
     }
   })");
   enum Action { CALL, DESTROY, OPEN };
   struct Step {
      const char *name;
      Action action;
      Family family; // whose handle the call goes to
      uint64_t device;
      Edit request;
      int rc = 0;
      Edit answer = nullptr; // applied to the request: the envelope wanted after the call
      uint64_t callback = TVDRV_CB_ACCESS_100B;
      uint64_t instance = 0;
      uint32_t params = 2;
   };
   const uint64_t A = 0x1000, B = 0x1001, P = 0x2000;
   // The order matters, since the plain path depends on which device was read last. The table
   // therefore changes devices and families between reads, and tries the last device with another
   // family's handle, a bad instance, a wrong count and a destroyed handle: a read that took the
   // short way without these checks would succeed where 1 is expected.
   const Step steps[] = {
      {"first read of a device", CALL, URVO, A, readAt(0x24), 0, answered(registerFill(A, 0x24))},
      {"next read, explicit register", CALL, URVO, A, readAt(0x10), 0, answered(7)},
      {"next read, address + 1 wraps", CALL, URVO, A, readAt(0xFFFFFFFF), 0,
       answered(static_cast<uint32_t>(A))},
      {"write", CALL, URVO, A, registerOp(TVDRV_REG_WRITE, 0x24, 0xdeadbeef), 0,
       [](Envelope &e) { e.reg.status = 0; }},
      {"read of the written register", CALL, URVO, A, readAt(0x24), 0, answered(0xdeadbeef)},
      {"read of another device", CALL, URVO, B, readAt(0x24), 0, answered(registerFill(B, 0x24))},
      {"back to the first device", CALL, URVO, A, readAt(0x24), 0, answered(0xdeadbeef)},
      {"last device through another family's handle", CALL, PEMRAX, A, readAt(0x24), 1},
      {"read of the other family's device", CALL, PEMRAX, P, readAt(0x8), 0,
       answered(registerFill(P, 0x8))},
      {"its device through the first family's handle", CALL, URVO, P, readAt(0x8), 1},
      {"instance id 1", CALL, PEMRAX, P, readAt(0x8), 1, nullptr, TVDRV_CB_ACCESS_100B, 1},
      {"three parameters", CALL, PEMRAX, P, readAt(0x8), 1, nullptr, TVDRV_CB_ACCESS_100B, 0, 3},
      {"register operation 11", CALL, PEMRAX, P, registerOp(11, 0x8), 1},
      {"100-byte code 0", CALL, PEMRAX, P,
       [](Envelope &e) {
          e.reg = registerEnvelope(TVDRV_REG_READ, 0x8);
          e.reg.cmd = TVDRV_CMD_GET_LINK_INFO;
       },
       1},
      {"read on callback 19", CALL, PEMRAX, P, readAt(0x8), 1, nullptr, TVDRV_CB_ACCESS_5KB},
      {"driver information", CALL, URVO, A,
       [](Envelope &e) {
          memset(&e, 0x5a, sizeof e);
          e.info.cmd = TVDRV_CMD_GET_DRV_INFO;
       },
       0,
       [](Envelope &e) {
          tvdrv_DrvInfo &i = e.info.cmdReq.drvInfo;
          // Clears the five adjacent text fields in one go, 5 * 32 = 160 bytes. The copies below
          // then leave out the NUL, because the expected answer has zeros after each text.
          memset(&i, 0, 5 * TVDRV_TEXT_LEN);
          memcpy(i.driver, "urvo", 4);
          memcpy(i.version, "1.0.0", 5);
          memcpy(i.fwVersion, "1.0", 3);
          memcpy(i.busInfo, "0000:00:00.0", 12);
          memcpy(i.vmnicName, "vmnic0", 6);
          i.numVfs = 0;
          i.regdumpLen = 64;
          i.status = 0;
          i.eepromLen = 64;
       },
       TVDRV_CB_ACCESS_500B},
      {"device list", CALL, URVO, 0,
       [](Envelope &e) {
          memset(&e, 0x5a, sizeof e);
          e.list.cmd = TVDRV_CMD_GET_DEVICE_INFO;
       },
       0,
       [=](Envelope &e) {
          tvdrv_DrvDevices &l = e.list.cmdReq.drvDevices;
          // Entries from index 2 on are left at the pattern, so a driver that cleared the unused
          // part of the list would fail the comparison.
          l.devCount = 2;
          for (int i = 0; i < 2; i++) {
             l.devList[i].bus = 0;
             l.devList[i].device = 0;
             l.devList[i].function = 0;
             l.devList[i].handle = i == 0 ? A : B;
          }
       },
       TVDRV_CB_ACCESS_3KB},
      {"EEPROM read", CALL, URVO, A, [](Envelope &e) { e.big = eepromEnvelope(60, 4); }, 0,
       [=](Envelope &e) {
          // Bytes 60 to 63 are the last four of the 64-byte EEPROM and land in data[0] to data[3].
          // With 0x1000 ending in a zero byte, the first is 31 * 60 = 1860 mod 256 = 68.
          for (uint32_t k = 60; k < 64; k++)
             e.big.cmdReq.drvNvm.data[k - 60] = eepromFill(A, k);
       },
       TVDRV_CB_ACCESS_5KB},
      {"read after the other callbacks", CALL, URVO, A, readAt(0x28), 0, answered(registerFill(A, 0x28))},
      {"destroy", DESTROY, URVO, 0, nullptr},
      {"read on the destroyed handle", CALL, URVO, A, readAt(0x28), 1},
      {"open again", OPEN, URVO, 0, nullptr},
      {"read on the handle opened again", CALL, URVO, A, readAt(0x2c), 0, answered(registerFill(A, 0x2c))},
      {"and the next", CALL, URVO, A, readAt(0x10), 0, answered(7)},
   };
   for (const bool traced : {true, false}) {
      SCOPED_TRACE(traced ? "traced" : "plain");
      inChild(
         host.dump(),
         [&](Child &c) {
            // Indexed by Family, so the order here must match the enum. The third family is not in
            // the host and keeps a null handle.
            vmk_MgmtUserHandle handles[FAMILY_COUNT] = {open(c, TVDRV_DRIVER_ID_URVO),
                                                        open(c, TVDRV_DRIVER_ID_PEMRAX), nullptr};
            // An open or a destroy writes a trace line as well, so the count checked at the end is
            // the two first opens plus all steps.
            for (const Step &s : steps) {
               if (s.action == DESTROY) {
                  c.eq(vmk_MgmtUserDestroy(handles[s.family]), 0, s.name, __LINE__);
                  continue;
               }
               if (s.action == OPEN) {
                  handles[s.family] = open(c, TVDRV_DRIVER_ID_URVO);
                  continue;
               }
               // `sent` is the request over the pattern, and `want` is the same with the step's
               // answer applied. A step without an answer, as the failing ones are, expects the
               // envelope back unchanged.
               Envelope sent, want;
               memset(&sent, 0x5a, sizeof sent);
               s.request(sent);
               want = sent;
               if (s.answer) s.answer(want);
               Envelope e = sent;
               uint64_t device = s.device;
               // The envelope is passed once more than two parameters need. The extra argument is
               // there for the step with a count of 3; a variadic argument that is not read does
               // no harm in the other steps.
               c.eq(vmk_MgmtUserCallbackInvokeInt(handles[s.family], s.instance, s.callback,
                                                  s.params, &device, &e, &e),
                    s.rc, s.name, __LINE__);
               c.eq(sameBytes(e, want), true, s.name, __LINE__);
               if (s.callback == TVDRV_CB_ACCESS_100B)
                  c.eq(e.reg.cmdReq.regAccess.value, want.reg.cmdReq.regAccess.value, s.name,
                       __LINE__);
            }
            // The traced run took the general path for every call.
            if (traced) CHECK_EQ(c, c.trace().size(), 2 + std::size(steps));
         },
         [&](Child &) {
            // inChild sets VMKSIM_TRACE for all children, so the plain run has to remove it before
            // the first library call.
            if (!traced) unsetenv("VMKSIM_TRACE");
         });
   }
}

// ---------------------------------------------------------------------------
// The trace's reply
// ---------------------------------------------------------------------------

// Each successful invoke line also holds what the envelope says after the
// call, whichever rule answered; the request fields stay as sent, and a
// failed call has no reply.
TEST(SimTraceDeathTest, ReplyRecordsTheEnvelopeAfterEachSuccessfulCall) {
   json host = smallHost();
   // Replaces the empty zormi entry with a device of four VFs. VF 1 is given trusted true and
   // spoofchk false, which the VF get row below expects as 1 and 0.
   host["families"]["zormi"] = json::parse(R"({"devices": [{"handle": "0x3000", "numVfs": 4,
                                               "vfs": [{}, {"trusted": true, "spoofchk": false}]}]})");
   // One rule for each way a reply can differ from the driver's own: a status that leaves the rest
   // unwritten, a list that claims three devices but supplies one, and a failure that produces no
   // reply.
   host["faults"] = json::parse(R"([
     {"callback": 17, "handle": "0x2000", "status": -3},
     {"family": "pemrax", "callback": 18, "answer": {"devices": [{"handle": "0x77"}], "devCount": 3}},
     {"callback": 16, "address": "0x99", "rc": 5}
   ])");
   inChild(host, [](Child &c) {
      vmk_MgmtUserHandle urvo = open(c, TVDRV_DRIVER_ID_URVO);
      vmk_MgmtUserHandle pemrax = open(c, TVDRV_DRIVER_ID_PEMRAX);
      vmk_MgmtUserHandle zormi = open(c, TVDRV_DRIVER_ID_ZORMI);
      const int64_t pattern = 0x5a5a5a5a;
      const uint64_t patternHandle = 0x5a5a5a5a5a5a5a5aull;
      const json zs = std::string(32, 'Z'); // 32 bytes of the pattern, no zero byte
      const Device urvo0{"urvo", 0x1000}, pemrax0{"pemrax", 0x2000}, zormi0{"zormi", 0x3000};
      struct Row {
         const char *name;
         vmk_MgmtUserHandle *handle;
         uint64_t callback, device;
         Edit request;
         json line; // the invoke line wanted
      };
      // Request fields are those sent and reply fields those found afterwards, so the two may
      // differ: the register read sends 0x55555555 and is answered with the computed value. In the
      // rule's list, entries 1 and 2 show handles of pattern bytes because nothing was written
      // there.
      const Row rows[] = {
         {"device list", &urvo, 18, 0,
          [](Envelope &e) { e.list.cmd = TVDRV_CMD_GET_DEVICE_INFO; },
          replied(deviceListRequest("urvo"),
                  {{"status", pattern}, {"devCount", 1}, {"handles", {0x1000}}})},
         {"device list answered by a rule: three entries, one written", &pemrax, 18, 0,
          [](Envelope &e) { e.list.cmd = TVDRV_CMD_GET_DEVICE_INFO; },
          replied(deviceListRequest("pemrax"),
                  {{"status", pattern},
                   {"devCount", 3},
                   {"handles", {0x77, patternHandle, patternHandle}}})},
         {"driver information", &urvo, 17, 0x1000,
          [](Envelope &e) { e.info.cmd = TVDRV_CMD_GET_DRV_INFO; },
          replied(driverInfoRequest(urvo0),
                  {{"status", pattern}, {"vmnicName", "vmnic0"}, {"numVfs", 0}, {"eepromLen", 100},
                   {"regdumpLen", 64}})},
         {"driver information refused by a status rule: the envelope as sent", &pemrax, 17, 0x2000,
          [](Envelope &e) { e.info.cmd = TVDRV_CMD_GET_DRV_INFO; },
          replied(driverInfoRequest(pemrax0),
                  {{"status", -3}, {"vmnicName", zs}, {"numVfs", 0x5a}, {"eepromLen", pattern},
                   {"regdumpLen", pattern}})},
         {"register read", &urvo, 16, 0x1000, readAt(0x24),
          replied(registerRequest(urvo0, REG_READ, 0x24, 0x55555555),
                  {{"status", 0}, {"address", 0x24}, {"value", registerFill(0x1000, 0x24)}})},
         {"register write", &urvo, 16, 0x1000, registerOp(TVDRV_REG_WRITE, 0x28, 0x1234),
          replied(registerRequest(urvo0, REG_WRITE, 0x28, 0x1234),
                  {{"status", 0}, {"address", 0x28}, {"value", 0x1234}})},
         {"register read failed by a rule", &urvo, 16, 0x1000, readAt(0x99),
          registerRequest(urvo0, REG_READ, 0x99, 0x55555555, 5)},
         {"EEPROM read", &urvo, 19, 0x1000, [](Envelope &e) { e.big = eepromEnvelope(8, 16); },
          replied(eepromRequest(urvo0, 8, 16, 0, pattern),
                  {{"status", pattern}, {"offset", 8}, {"len", 16}})},
         {"EEPROM read past the end fails", &urvo, 19, 0x1000,
          [](Envelope &e) { e.big = eepromEnvelope(90, 16); },
          eepromRequest(urvo0, 90, 16, 1, pattern)},
         {"VF get", &zormi, 19, 0x3000,
          [](Envelope &e) {
             e.big.cmd = TVDRV_CMD_GET_VF_PRIVILEGE;
             e.big.cmdReq.vfPriv.vfId = 1;
          },
          replied(vfRequest(zormi0, VF_GET, 1, 0x5a, 0x5a),
                  {{"status", pattern}, {"vf", 1}, {"trusted", 1}, {"spoofStatus", 0}})},
         {"VF set", &zormi, 19, 0x3000,
          [](Envelope &e) {
             e.big.cmd = TVDRV_CMD_SET_VF_PRIVILEGE;
             // In the order trusted, spoofStatus, vfId: VF 3 becomes trusted with spoofStatus 0.
             e.big.cmdReq.vfPriv = {1, 0, 3};
          },
          replied(vfRequest(zormi0, VF_SET, 3, 1, 0),
                  {{"status", pattern}, {"vf", 3}, {"trusted", 1}, {"spoofStatus", 0}})},
         {"VF the device lacks", &zormi, 19, 0x3000,
          [](Envelope &e) {
             e.big.cmd = TVDRV_CMD_GET_VF_PRIVILEGE;
             e.big.cmdReq.vfPriv.vfId = 4;
          },
          vfRequest(zormi0, VF_GET, 4, 0x5a, 0x5a, 1)},
      };
      // Results are not checked here, because the trace lines compared below hold the return code
      // and the reply.
      for (const Row &r : rows) {
         Envelope e;
         memset(&e, 0x5a, sizeof e);
         r.request(e);
         uint64_t device = r.device;
         vmk_MgmtUserCallbackInvokeInt(*r.handle, 0, r.callback, 2, &device, &e);
      }
      const std::vector<json> trace = c.trace();
      CHECK_EQ(c, trace.size(), 3 + std::size(rows));
      for (size_t i = 0; i < std::size(rows) && 3 + i < trace.size(); i++)
         c.eq(trace[3 + i], rows[i].line, rows[i].name, __LINE__);
   });
}

// ---------------------------------------------------------------------------
// The reference page's examples
// ---------------------------------------------------------------------------

namespace {

// Replays the calls of a trace on the library: the same opens, requests
// (each in a fresh zeroed envelope with the fields the line shows) and
// destroys.
void replay(Child &c, const std::vector<json> &lines) {
   vmk_MgmtUserHandle handles[FAMILY_COUNT] = {nullptr, nullptr, nullptr};
   // A null family in a trace line means the call went to no open family, so it is replayed on a
   // null handle. A family given as text must be one that familyNamed knows.
   auto handleOf = [&](const json &family) -> vmk_MgmtUserHandle {
      return family.is_string() ? handles[*vmksim::familyNamed(family.get<std::string>())]
                                : nullptr;
   };
   for (const json &l : lines) {
      if (l["call"] == "init") {
         for (vmk_MgmtApiSignature &sig : tvdrv_MgmtSignatures)
            if (l["name"] == sig.name.string) {
               vmk_MgmtUserHandle h = nullptr;
               vmk_MgmtUserInit(&sig, 0, &h);
               // Stored also after a failed open, when the handle is expected to be null, so calls
               // on that family are refused in the replay as well.
               if (l["family"].is_string()) handles[*vmksim::familyNamed(l["family"].get<std::string>())] = h;
            }
      } else if (l["call"] == "destroy") {
         vmk_MgmtUserDestroy(handleOf(l["family"]));
      } else {
         Envelope e;
         memset(&e, 0, sizeof e);
         const uint32_t cmd = l.value("cmd", 0u);
         memcpy(&e, &cmd, sizeof cmd);
         if (l.contains("regCmd"))
            e.reg.cmdReq.regAccess = {l["regCmd"], l["address"], l["value"]};
         if (l.contains("nvmCmd")) {
            e.big.cmdReq.drvNvm.cmd = l["nvmCmd"];
            e.big.cmdReq.drvNvm.config = l["config"];
            e.big.cmdReq.drvNvm.offset = l["offset"];
            e.big.cmdReq.drvNvm.len = l["len"];
         }
         if (l.contains("vf")) e.big.cmdReq.vfPriv = {l["trusted"], l["spoofStatus"], l["vf"]};
         uint64_t device = l.value("handle", uint64_t{0});
         vmk_MgmtUserCallbackInvokeInt(handleOf(l["family"]), 0, l["callback"].get<uint64_t>(), 2,
                                       &device, &e);
      }
   }
   // Compares whole traces, so return codes, replies and the number and order of lines all have to
   // agree, without a check after each call.
   CHECK_EQ(c, json(c.trace()), json(lines));
}

} // namespace

// Every host example opens exactly the families it loads and leaves open;
// every trace example is what its calls write on the page's first host; the
// state example is read back.
TEST(SimReferencePageDeathTest, EveryExampleHolds) {
   const std::string page = std::string(TARVEX_SOURCE_DIR) + "/docs/simulated-platform.md";
   // Has to live as long as the loop, because firstHost points at one of its elements.
   const std::vector<FencedBlock> examples = fencedBlocks(readFile(page));
   const FencedBlock *firstHost = nullptr;
   int hosts = 0, traces = 0, states = 0;
   for (const FencedBlock &ex : examples) {
      SCOPED_TRACE(page + " line " + std::to_string(ex.line));
      // Sections named Trace and State file are told apart by title; a block in any other section
      // is taken as a host description. The order on the page matters, since both kinds use the
      // first host block, which has to come before them.
      if (ex.section == "Trace") {
         traces++;
         ASSERT_NE(firstHost, nullptr) << "a trace example before any host example";
         std::vector<json> lines;
         std::istringstream in(ex.text());
         for (std::string l; std::getline(in, l);) lines.push_back(json::parse(l));
         inChild(firstHost->text(), [&](Child &c) { replay(c, lines); });
      } else if (ex.section == "State file") {
         states++;
         ASSERT_NE(firstHost, nullptr) << "a state example before any host example";
         const json host = json::parse(firstHost->text()), state = json::parse(ex.text());
         inChild(
            firstHost->text(),
            [&](Child &c) {
               vmk_MgmtUserHandle handles[FAMILY_COUNT];
               // A family that does not open keeps a null handle, and a stored device of that
               // family would then fail the calls below.
               for (int f = 0; f < FAMILY_COUNT; f++) handles[f] = nullptr;
               for (vmk_MgmtApiSignature &sig : tvdrv_MgmtSignatures) {
                  const std::string name = sig.name.string;
                  vmk_MgmtUserHandle h = nullptr;
                  if (vmk_MgmtUserInit(&sig, 0, &h) == 0)
                     handles[*vmksim::familyNamed(name.substr(0, name.find('_')))] = h;
               }
               for (auto &[key, stored] : state["devices"].items()) {
                  // State keys are decimal, while a host may write the same handle in hexadecimal;
                  // hostNumber turns the host's form into a number before the two are compared, so
                  // "12288" finds "0x3000".
                  const uint64_t device = std::stoull(key);
                  // Stays -1 when the host has no such device. The failure is recorded and the
                  // device skipped, because -1 cannot index `handles`.
                  int family = -1;
                  for (auto &[name, f] : host["families"].items())
                     for (const json &d : f.contains("devices") ? f["devices"] : json::array())
                        if (hostNumber(d["handle"]) == device)
                           family = *vmksim::familyNamed(name);
                  c.eq(family >= 0, true, key.c_str(), __LINE__);
                  if (family < 0) continue;
                  const json registers = stored.value("registers", json::object());
                  const json vfs = stored.value("vfs", json::object());
                  for (auto &[address, value] : registers.items()) {
                     Envelope e;
                     e.reg = registerEnvelope(TVDRV_REG_READ,
                                              static_cast<uint32_t>(std::stoul(address)));
                     c.eq(invoke(handles[family], TVDRV_CB_ACCESS_100B, device, &e), 0, address.c_str(), __LINE__);
                     c.eq(uint64_t(e.reg.cmdReq.regAccess.value), value.get<uint64_t>(), address.c_str(), __LINE__);
                  }
                  for (auto &[vf, want] : vfs.items()) {
                     Envelope e;
                     memset(&e, 0, sizeof e);
                     e.big.cmd = TVDRV_CMD_GET_VF_PRIVILEGE;
                     e.big.cmdReq.vfPriv.vfId = static_cast<uint8_t>(std::stoul(vf));
                     c.eq(invoke(handles[family], TVDRV_CB_ACCESS_5KB, device, &e), 0, vf.c_str(), __LINE__);
                     c.eq(bool(e.big.cmdReq.vfPriv.trusted), want["trusted"].get<bool>(), vf.c_str(), __LINE__);
                     c.eq(bool(e.big.cmdReq.vfPriv.spoofStatus), want["spoofchk"].get<bool>(), vf.c_str(), __LINE__);
                  }
               }
            },
            [&](Child &c) {
               // Written before the first library call, so the library finds the example as its
               // stored state when it loads its settings.
               writeFile(c.dir / "state", ex.text());
               setenv("VMKSIM_STATE", (c.dir / "state").c_str(), 1);
            });
      } else {
         hosts++;
         if (!firstHost) firstHost = &ex;
         const json host = json::parse(ex.text());
         inChild(ex.text(), [&](Child &c) {
            for (vmk_MgmtApiSignature &sig : tvdrv_MgmtSignatures) {
               const std::string name = sig.name.string, family = name.substr(0, name.find('_'));
               // value() returns a new object, and binding it to a const reference keeps it alive
               // until the end of the loop body.
               const json &families = host.value("families", json::object());
               // A family opens when the host names it and does not set `open` to false; leaving
               // `open` out counts as true.
               const bool opens = families.contains(family) && families[family].value("open", true);
               vmk_MgmtUserHandle h = nullptr;
               c.eq(vmk_MgmtUserInit(&sig, 0, &h), opens ? 0 : 1, name.c_str(), __LINE__);
            }
            // A family that does not open says why; never that the host is unusable.
            for (const json &line : c.trace())
               c.eq(line.value("error", std::string()) == "host", false, line.dump().c_str(),
                    __LINE__);
         });
      }
   }
   // Without these counts the test would pass when the page has no blocks or its section titles
   // have changed.
   EXPECT_GT(hosts, 0);
   EXPECT_GT(traces, 0);
   EXPECT_GT(states, 0);
}
