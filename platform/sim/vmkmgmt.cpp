// The three entry points of the simulated management library. They unpack
// their arguments and hand over; no exception leaves them.
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "sim.h"

namespace vmksim {

namespace {

struct Session {
   Family family;
   bool open;
};

Session sessions[FAMILY_COUNT] = {{URVO, false}, {PEMRAX, false}, {ZORMI, false}};

Host theHost;
enum { NOT_LOADED, LOADED, UNUSABLE } hostState = NOT_LOADED;
// No fault rules and no trace: a request needs nothing but its answer.
bool plainRequests = false;

// The device of the last plain register read, so that the next read of a
// dump (one request per byte) is answered straight away.
struct {
   const Session *session = nullptr;
   uint64_t handle = 0;
   const Device *device = nullptr;
} lastRead;

// Answers a plain register read of the last device read; false for any
// other call, which then takes the general path.
inline bool fastRegisterRead(vmk_MgmtUserHandle handle, uint64_t instanceId,
                             uint64_t callbackId, void *deviceHandle, void *envelope) {
   if (!lastRead.session || handle != reinterpret_cast<vmk_MgmtUserHandle>(
                                        const_cast<Session *>(lastRead.session)) ||
       callbackId != TVDRV_CB_ACCESS_100B || instanceId != 0 || !deviceHandle || !envelope)
      return false;
   uint64_t device;
   memcpy(&device, deviceHandle, sizeof device);
   auto *env = static_cast<tvdrv_Data100Bytes *>(envelope);
   if (device != lastRead.handle || env->cmd != TVDRV_CMD_RW_REG ||
       env->cmdReq.regAccess.cmd != TVDRV_REG_READ)
      return false;
   env->cmdReq.regAccess.value = registerOrFill(*lastRead.device, env->cmdReq.regAccess.address);
   env->status = 0;
   return true;
}

// Reads the host description and the state once per run. A failure is
// reported once; every open then fails.
Host *host() {
   if (hostState == NOT_LOADED) {
      const char *path = getenv("VMKSIM_HOST");
      const bool builtIn = !path || !*path;
      const std::string where = builtIn ? "(built-in host)" : path;
      try {
         std::string text = defaultHostJson, error;
         if (!builtIn && !readFile(path, false, text, error)) throw HostError{error};
         loadHost(text, theHost);
         loadState(theHost);
         hostState = LOADED;
         plainRequests = theHost.faults.empty() && !traceEnabled();
      } catch (const HostError &e) {
         report(e.path.empty() ? where : e.path, e.reason);
         hostState = UNUSABLE;
      } catch (const std::exception &e) {
         report(where, e.what());
         hostState = UNUSABLE;
      }
   }
   return hostState == LOADED ? &theHost : nullptr;
}

const uint32_t revisions[FAMILY_COUNT] = {0x01000001, 0x01000001, 0x01000002};
const uint32_t envelopeSizes[TVDRV_CB_NUMBER_OF_CALLBACKS] = {
   sizeof(tvdrv_Data100Bytes), sizeof(tvdrv_Data500Bytes), sizeof(tvdrv_Data3Kbytes),
   sizeof(tvdrv_Data5Kbytes)};

std::string nameText(const vmk_Name &name) {
   return std::string(name.string, strnlen(name.string, sizeof name.string));
}

std::optional<Family> familyOfName(const std::string &name) {
   static const std::string suffix = "_DrvMgmtToKernel";
   for (int f = 0; f < FAMILY_COUNT; f++)
      if (name == familyNames[f] + suffix) return static_cast<Family>(f);
   return std::nullopt;
}

// The first member of the callback table that a kernel would refuse.
std::string callbackMismatch(const vmk_MgmtCallbackInfo *rows) {
   if (!rows) return "callbacks";
   for (int r = 0; r < TVDRV_CB_NUMBER_OF_CALLBACKS; r++) {
      const vmk_MgmtCallbackInfo &row = rows[r];
      // Built by appending: GCC 12 at -O2 misreports "literal" + string.
      std::string at = "callbacks[";
      at += std::to_string(r);
      at += "].";
      if (row.location != VMK_MGMT_CALLBACK_KERNEL) return at + "location";
      if (row.callback != nullptr) return at + "callback";
      if (row.synchronous != 1) return at + "synchronous";
      if (row.numParms != 2) return at + "numParms";
      const uint32_t sizes[VMK_MGMT_MAX_CALLBACK_PARMS] = {8, envelopeSizes[r], 0, 0};
      const vmk_MgmtParmType types[VMK_MGMT_MAX_CALLBACK_PARMS] = {
         VMK_MGMT_PARMTYPE_IN, VMK_MGMT_PARMTYPE_INOUT, VMK_MGMT_PARMTYPE_IN,
         VMK_MGMT_PARMTYPE_IN};
      for (int p = 0; p < VMK_MGMT_MAX_CALLBACK_PARMS; p++)
         if (row.parmSizes[p] != sizes[p]) return at + "parmSizes";
      for (int p = 0; p < VMK_MGMT_MAX_CALLBACK_PARMS; p++)
         if (row.parmTypes[p] != types[p]) return at + "parmTypes";
      if (row.callbackId != static_cast<uint64_t>(TVDRV_CB_FIRST + r)) return at + "callbackId";
   }
   return "";
}

int init(vmk_MgmtApiSignature *sig, vmk_MgmtUserHandle *handle) {
   if (handle) *handle = nullptr;
   const std::string name = sig ? nameText(sig->name) : "";
   const std::optional<Family> family = familyOfName(name);
   const char *familyName = family ? familyNames[*family] : nullptr;
   std::string error;
   Host *h = host();
   if (!h) error = "host";
   else if (!sig || !family) error = "name";
   else if (!h->families[*family].loaded) error = "not loaded";
   else if (!h->families[*family].open) error = "closed";
   else if (nameText(sig->vendor) != TVDRV_VENDOR) error = "vendor";
   else if (sig->version != revisions[*family]) error = "version";
   else if (sig->numCallbacks != TVDRV_CB_NUMBER_OF_CALLBACKS) error = "numCallbacks";
   else if (!handle) error = "handle";
   else error = callbackMismatch(sig->callbacks);
   if (!error.empty()) {
      traceInit(familyName, name, 1, error.c_str());
      return 1;
   }
   sessions[*family].open = true;
   *handle = reinterpret_cast<vmk_MgmtUserHandle>(&sessions[*family]);
   traceInit(familyName, name, 0, nullptr);
   return 0;
}

Session *sessionOf(vmk_MgmtUserHandle handle) {
   for (Session &s : sessions)
      if (handle == reinterpret_cast<vmk_MgmtUserHandle>(&s)) return &s;
   return nullptr;
}

// Reads the request fields that rules and the trace look at, as sent.
void decode(Request &req) {
   req.regCmd = req.address = req.value = 0;
   req.nvmCmd = req.config = req.offset = req.len = 0;
   req.vf = req.trusted = req.spoofStatus = 0;
   if (req.callback == TVDRV_CB_ACCESS_100B) {
      const tvdrv_RegisterAccess r = static_cast<tvdrv_Data100Bytes *>(req.envelope)->cmdReq.regAccess;
      req.regCmd = r.cmd;
      req.address = r.address;
      req.value = r.value;
   } else if (req.callback == TVDRV_CB_ACCESS_5KB) {
      auto *env = static_cast<tvdrv_Data5Kbytes *>(req.envelope);
      req.nvmCmd = env->cmdReq.drvNvm.cmd;
      req.config = env->cmdReq.drvNvm.config;
      req.offset = env->cmdReq.drvNvm.offset;
      req.len = env->cmdReq.drvNvm.len;
      req.vf = env->cmdReq.vfPriv.vfId;
      req.trusted = env->cmdReq.vfPriv.trusted;
      req.spoofStatus = env->cmdReq.vfPriv.spoofStatus;
   }
}

int invoke(vmk_MgmtUserHandle handle, uint64_t instanceId, uint64_t callbackId,
           uint32_t numParams, void *deviceHandle, void *envelope) {
   Session *s = sessionOf(handle);
   const uint64_t *dev = static_cast<const uint64_t *>(deviceHandle);
   if (!s || !s->open) {
      traceInvoke(nullptr, callbackId, dev, nullptr, 1);
      return 1;
   }
   const char *family = familyNames[s->family];
   if (instanceId != 0 || numParams != 2 || !dev || !envelope || callbackId < TVDRV_CB_FIRST ||
       callbackId >= TVDRV_CB_MAX) {
      traceInvoke(family, callbackId, dev, nullptr, 1);
      return 1;
   }
   Request req;
   req.family = s->family;
   req.callback = static_cast<uint32_t>(callbackId);
   memcpy(&req.handle, dev, sizeof req.handle);
   req.envelope = envelope;
   req.envelopeSize = envelopeSizes[callbackId - TVDRV_CB_FIRST];
   memcpy(&req.cmd, envelope, sizeof req.cmd);
   // Dumps send one request per byte: the plain path reads nothing more.
   if (plainRequests) {
      const int rc = answerRequest(theHost, req);
      if (rc == 0 && req.callback == TVDRV_CB_ACCESS_100B) {
         lastRead.session = s;
         lastRead.handle = req.handle;
         lastRead.device = findDevice(theHost, req.family, req.handle);
         if (!lastRead.device) lastRead.session = nullptr;
      }
      return rc;
   }
   const bool tracing = traceEnabled();
   if (!theHost.faults.empty() || tracing) decode(req);
   const FaultRule *rule = theHost.faults.empty() ? nullptr : matchFault(theHost, req);
   const int rc = rule ? applyFault(theHost, *rule, req) : answerRequest(theHost, req);
   if (tracing) traceInvoke(family, callbackId, &req.handle, &req, rc);
   return rc;
}

} // namespace

} // namespace vmksim

using namespace vmksim;

extern "C" int vmk_MgmtUserInit(vmk_MgmtApiSignature *sig, vmk_uint64 cookie,
                                vmk_MgmtUserHandle *handle) {
   (void)cookie;
   try {
      return init(sig, handle);
   } catch (const std::exception &e) {
      report("vmk_MgmtUserInit", e.what());
      return 1;
   }
}

// Out of line, so that the entry point stays a leaf on the fast path.
[[gnu::noinline]] int invokeGeneral(vmk_MgmtUserHandle handle, uint64_t instanceId,
                                    uint64_t callbackId, uint32_t numParams,
                                    void *deviceHandle, void *envelope) {
   try {
      return invoke(handle, instanceId, callbackId, numParams, deviceHandle, envelope);
   } catch (...) {
      return 1;
   }
}

extern "C" int vmk_MgmtUserCallbackInvokeInt(vmk_MgmtUserHandle handle, vmk_uint64 instanceId,
                                             vmk_uint64 callbackId, vmk_uint32 numParams,
                                             ...) {
   void *deviceHandle = nullptr, *envelope = nullptr;
   if (numParams == 2) {
      va_list ap;
      va_start(ap, numParams);
      deviceHandle = va_arg(ap, void *);
      envelope = va_arg(ap, void *);
      va_end(ap);
      if (fastRegisterRead(handle, instanceId, callbackId, deviceHandle, envelope)) return 0;
   }
   return invokeGeneral(handle, instanceId, callbackId, numParams, deviceHandle, envelope);
}

extern "C" int vmk_MgmtUserDestroy(vmk_MgmtUserHandle handle) {
   try {
      Session *s = sessionOf(handle);
      const bool ours = s && s->open;
      if (ours) s->open = false;
      if (s == lastRead.session) lastRead.session = nullptr;
      traceDestroy(ours ? familyNames[s->family] : nullptr);
   } catch (...) {
   }
   return 0;
}
