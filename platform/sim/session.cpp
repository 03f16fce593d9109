// Opening and closing a family, the device lookup, and the bookkeeping of
// an invoke: fault rules and the trace.
#include <cstring>

#include "drivers.h"
#include "faults.h"
#include "host.h"
#include "session.h"
#include "signature.h"
#include "trace.h"

namespace vmksim {

Session sessions[FAMILY_COUNT];

Device *findDevice(Session &s, uint64_t handle) {
   const auto it = s.host->byHandle.find(handle);
   if (it == s.host->byHandle.end() || it->second->family != s.family) return nullptr;
   s.lastDevice = it->second;
   return s.lastDevice;
}

namespace {

vmk_MgmtUserHandle handleOf(Family f) { return reinterpret_cast<vmk_MgmtUserHandle>(&sessions[f]); }

// Reads the payload fields that rules and the trace look at, as sent.
Sent decode(const Request &req) {
   Sent sent;
   if (req.callback == TVDRV_CB_ACCESS_100B) {
      const tvdrv_RegisterAccess r = static_cast<tvdrv_Data100Bytes *>(req.envelope)->cmdReq.regAccess;
      sent.regCmd = r.cmd;
      sent.address = r.address;
      sent.value = r.value;
   } else if (req.callback == TVDRV_CB_ACCESS_5KB) {
      auto *env = static_cast<tvdrv_Data5Kbytes *>(req.envelope);
      sent.nvmCmd = env->cmdReq.drvNvm.cmd;
      sent.config = env->cmdReq.drvNvm.config;
      sent.offset = env->cmdReq.drvNvm.offset;
      sent.len = env->cmdReq.drvNvm.len;
      sent.vf = env->cmdReq.vfPriv.vfId;
      sent.trusted = env->cmdReq.vfPriv.trusted;
      sent.spoofStatus = env->cmdReq.vfPriv.spoofStatus;
   }
   return sent;
}

} // namespace

int refuse(const Session *s, uint64_t callbackId, const uint64_t *handle) {
   traceInvoke(s ? familyNames[s->family] : nullptr, callbackId, handle, nullptr, nullptr, 1);
   return 1;
}

int answerAndTrace(Session &s, const Request &req) {
   Host &host = *s.host;
   const Sent sent = decode(req);
   const FaultRule *rule = matchFault(host, req, sent);
   int rc;
   if (!rule || rule->action == FaultRule::NONE) {
      rc = answerRequest(host, req);
   } else if (rule->action == FaultRule::ANSWER) {
      usualAnswer(host, req);
      amendAnswer(rule->answer, req);
      rc = 0;
   } else {
      rc = failAsRuled(*rule, req);
   }
   traceInvoke(familyNames[s.family], req.callback, &req.handle, &req, &sent, rc);
   return rc;
}

int invokeRequest(vmk_MgmtUserHandle handle, uint64_t instanceId, uint64_t callbackId,
                  uint32_t numParams, void *deviceHandle, void *envelope) {
   Session *s = openSession(handle);
   const uint64_t *dev = static_cast<const uint64_t *>(deviceHandle);
   if (!s || instanceId != 0 || numParams != 2 || !dev || !envelope ||
       callbackId < TVDRV_CB_FIRST || callbackId >= TVDRV_CB_MAX)
      return refuse(s, callbackId, dev);
   uint64_t device;
   memcpy(&device, dev, sizeof device);
   uint32_t cmd;
   memcpy(&cmd, envelope, sizeof cmd);
   const Request req{
      .family = s->family,
      .callback = static_cast<uint32_t>(callbackId),
      .handle = device,
      .device = s->lastDevice && s->lastDevice->handle == device ? s->lastDevice
                                                                 : findDevice(*s, device),
      .cmd = cmd,
      .envelope = envelope,
   };
   return s->bookkeeping ? answerAndTrace(*s, req) : answerRequest(*s->host, req);
}

int openFamily(vmk_MgmtApiSignature *sig, vmk_MgmtUserHandle *handle) {
   if (handle) *handle = nullptr;
   const std::string name = sig ? signatureName(*sig) : "";
   const std::optional<Family> family = familyOfSignature(name);
   const char *familyName = family ? familyNames[*family] : nullptr;
   std::string error;
   Host *host = runHost();
   if (!host) error = "host";
   else if (!sig || !family) error = "name";
   else error = signatureError(*sig, *family, *host, handle != nullptr);
   if (!error.empty()) {
      traceInit(familyName, name, 1, error.c_str());
      return 1;
   }
   Session &s = sessions[*family];
   s.open = true;
   s.family = *family;
   s.host = host;
   s.bookkeeping = !host->faults.empty() || traceEnabled();
   *handle = handleOf(*family);
   traceInit(familyName, name, 0, nullptr);
   return 0;
}

void closeFamily(vmk_MgmtUserHandle handle) {
   Session *s = openSession(handle);
   if (s) s->open = false;
   traceDestroy(s ? familyNames[s->family] : nullptr);
}

} // namespace vmksim
