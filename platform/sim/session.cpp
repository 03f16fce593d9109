// Opening and closing a family, and taking one invoke through the fault
// rules, the driver's answer and the trace.
#include "session.h"
#include "signature.h"

namespace vmksim {

Session sessions[FAMILY_COUNT];
bool plainRequests = false;

namespace {

vmk_MgmtUserHandle handleOf(Family f) { return reinterpret_cast<vmk_MgmtUserHandle>(&sessions[f]); }

// The family whose session `handle` is, if any.
std::optional<Family> familyOf(vmk_MgmtUserHandle handle) {
   for (int f = 0; f < FAMILY_COUNT; f++)
      if (handle == handleOf(static_cast<Family>(f))) return static_cast<Family>(f);
   return std::nullopt;
}

// Reads the request fields that rules and the trace look at, as sent.
void decode(Request &req) {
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

} // namespace

int openFamily(vmk_MgmtApiSignature *sig, vmk_MgmtUserHandle *handle) {
   if (handle) *handle = nullptr;
   const std::string name = sig ? signatureName(*sig) : "";
   const std::optional<Family> family = familyOfSignature(name);
   const char *familyName = family ? familyNames[*family] : nullptr;
   std::string error;
   const Host *host = runHost();
   if (!host) error = "host";
   else if (!sig || !family) error = "name";
   else error = signatureError(*sig, *family, *host, handle != nullptr);
   if (!error.empty()) {
      traceInit(familyName, name, 1, error.c_str());
      return 1;
   }
   plainRequests = host->faults.empty() && !traceEnabled();
   sessions[*family].open = true;
   *handle = handleOf(*family);
   traceInit(familyName, name, 0, nullptr);
   return 0;
}

int invokeRequest(vmk_MgmtUserHandle handle, uint64_t instanceId, uint64_t callbackId,
                  uint32_t numParams, void *deviceHandle, void *envelope) {
   const std::optional<Family> f = familyOf(handle);
   const uint64_t *dev = static_cast<const uint64_t *>(deviceHandle);
   if (!f || !sessions[*f].open) {
      traceInvoke(nullptr, callbackId, dev, nullptr, 1);
      return 1;
   }
   const char *family = familyNames[*f];
   if (instanceId != 0 || numParams != 2 || !dev || !envelope || callbackId < TVDRV_CB_FIRST ||
       callbackId >= TVDRV_CB_MAX) {
      traceInvoke(family, callbackId, dev, nullptr, 1);
      return 1;
   }
   Host &host = *runHost();
   Request req;
   req.family = *f;
   req.callback = static_cast<uint32_t>(callbackId);
   memcpy(&req.handle, dev, sizeof req.handle);
   req.envelope = envelope;
   req.envelopeSize = envelopeSizes[callbackId - TVDRV_CB_FIRST];
   memcpy(&req.cmd, envelope, sizeof req.cmd);
   if (plainRequests) return answerRequest(host, req);
   decode(req);
   const FaultRule *rule = matchFault(host, req);
   const int rc = rule ? applyFault(host, *rule, req) : answerRequest(host, req);
   traceInvoke(family, callbackId, &req.handle, &req, rc);
   return rc;
}

void closeFamily(vmk_MgmtUserHandle handle) {
   const std::optional<Family> f = familyOf(handle);
   const bool open = f && sessions[*f].open;
   if (open) sessions[*f].open = false;
   traceDestroy(open ? familyNames[*f] : nullptr);
}

} // namespace vmksim
