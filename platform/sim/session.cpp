// Opening and closing a family, the device lookup, and the bookkeeping of
// an invoke: fault rules and the trace.
#include <cstring>

#include "drivers.h"
#include "faults.h"
#include "host.h"
#include "inprocess.h"
#include "session.h"
#include "signature.h"
#include "trace.h"

namespace vmksim {

Session sessions[FAMILY_COUNT];

namespace {

vmk_MgmtUserHandle handleOf(Family f) { return reinterpret_cast<vmk_MgmtUserHandle>(&sessions[f]); }

// The family's device of `handle` on the session's host, or null: the
// session's last device when it is that one, else looked up by handle.
Device *deviceOf(const Session &s, uint64_t handle) {
   if (s.lastDevice && s.lastDevice->handle == handle) return s.lastDevice;
   const auto it = s.host->byHandle.find(handle);
   if (it == s.host->byHandle.end() || it->second->family != s.family) return nullptr;
   return it->second;
}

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

// A call that cannot be read as a request: refused, and traced with what it
// carried.
int refuse(const Session *s, uint64_t callbackId, const uint64_t *handle) {
   if (inProcessRun()) observeRefusal(callbackId);
   traceInvoke(s ? familyNames[s->family] : nullptr, callbackId, handle, nullptr, nullptr, 1);
   return 1;
}

// The answer with the bookkeeping: a run's script, else the first
// matching fault rule, decides; the call is observed in a run in process,
// and traced.
int answerAndTrace(Session &s, Device *device, const Request &req) {
   Host &host = *s.host;
   const Sent sent = decode(req);
   const FaultRule *rule = scriptAnswers() ? nullptr : matchFault(host, req, sent);
   int rc;
   if (scriptAnswers()) {
      rc = answerFromScript(req);
   } else if (!rule || rule->action == FaultRule::NONE) {
      rc = answerRequest(host, device, req);
   } else if (rule->action == FaultRule::ANSWER) {
      usualAnswer(host, device, req);
      amendAnswer(rule->answer, req);
      rc = 0;
   } else if (rule->action == FaultRule::SILENT) {
      rc = 0; // taken as done: nothing written, nothing changed
   } else {
      rc = failAsRuled(*rule, req);
   }
   if (inProcessRun()) observeAnswer(req, sent, rc);
   traceInvoke(familyNames[s.family], req.callback, &req.handle, &req, &sent, rc);
   return rc;
}

} // namespace

int invokeRequest(const Call &call) {
   Session *s = openSession(call.handle);
   if (!s || !isRequest(call))
      return refuse(s, call.callbackId, static_cast<const uint64_t *>(call.deviceHandle));
   uint32_t cmd;
   memcpy(&cmd, call.envelope, sizeof cmd);
   const Request req{
      .family = s->family,
      .callback = static_cast<uint32_t>(call.callbackId),
      .handle = namedHandle(call),
      .cmd = cmd,
      .envelope = call.envelope,
   };
   Device *device = deviceOf(*s, req.handle);
   // Remembered for the next call: a dump names the same device each time.
   if (device) s->lastDevice = device;
   return s->bookkeeping ? answerAndTrace(*s, device, req) : answerRequest(*s->host, device, req);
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
   if (error.empty() && scriptAnswers() && !scriptOpens(*family)) error = "closed";
   if (family && inProcessRun()) observeOpen(*family, error.empty() ? 0 : 1);
   if (!error.empty()) {
      traceInit(familyName, name, 1, error.c_str());
      return 1;
   }
   // Opened anew, a session remembers no device yet.
   sessions[*family] = Session{
      .open = true,
      .family = *family,
      .host = host,
      .bookkeeping = !host->faults.empty() || traceEnabled() || inProcessRun(),
   };
   *handle = handleOf(*family);
   traceInit(familyName, name, 0, nullptr);
   return 0;
}

void resetSessions() {
   for (Session &s : sessions) s = Session{};
}

void closeFamily(vmk_MgmtUserHandle handle) {
   Session *s = openSession(handle);
   if (s) s->open = false;
   traceDestroy(s ? familyNames[s->family] : nullptr);
}

} // namespace vmksim
