// The request trace: one JSON object per library call, appended to the file
// that VMKSIM_TRACE names before the call returns.
#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "io.h"
#include "trace.h"

namespace vmksim {

namespace {

using Line = nlohmann::ordered_json;

// Set once by the first traceFd() call and kept for the rest of the process, so a later change of
// the environment variable has no effect.
int fd = -2; // -2: VMKSIM_TRACE not read yet; -1: no trace

int traceFd() {
   if (fd == -2) {
      const char *path = getenv("VMKSIM_TRACE");
      // Settles the state before the path is looked at: an unset or empty variable leaves -1. A
      // failed open also yields -1, so the failure is reported once and not retried.
      fd = -1;
      if (path && *path) {
         // O_APPEND puts each write at the file's current end, so successive runs add to one trace
         // instead of overwriting it.
         fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
         if (fd < 0) report(path, std::string("cannot open trace: ") + strerror(errno));
      }
   }
   return fd;
}

void write(const Line &line) {
   // Indent -1 keeps the object on one line. The replace handler turns invalid UTF-8, which a name
   // from the caller may hold, into U+FFFD; the default handler would throw.
   std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
   text += '\n';
   if (traceFd() >= 0) writeAll(traceFd(), text);
}

// A null pointer must not reach the string conversion, so it becomes JSON null.
Line familyValue(const char *family) { return family ? Line(family) : Line(nullptr); }

// What the envelope holds after a call that returned 0, whoever answered it.
Line reply(const Request &req) {
   int32_t status;
   // The status word is the last four bytes of every envelope: in one of 100 bytes, bytes 96 to
   // 99. memcpy reads it without needing alignment.
   memcpy(&status, static_cast<const uint8_t *>(req.envelope) + envelopeSize(req) - sizeof status,
          sizeof status);
   Line r = {{"status", status}};
   switch (req.callback) {
   case TVDRV_CB_ACCESS_100B: {
      const tvdrv_RegisterAccess a = static_cast<const tvdrv_Data100Bytes *>(req.envelope)->cmdReq.regAccess;
      r["address"] = a.address;
      r["value"] = a.value;
      break;
   }
   case TVDRV_CB_ACCESS_500B: {
      const tvdrv_DrvInfo &info = static_cast<const tvdrv_Data500Bytes *>(req.envelope)->cmdReq.drvInfo;
      const char *name = reinterpret_cast<const char *>(info.vmnicName);
      // A name that fills the whole field has no NUL, so the length is bounded by the field size.
      r["vmnicName"] = std::string(name, strnlen(name, sizeof info.vmnicName));
      r["numVfs"] = info.numVfs;
      r["eepromLen"] = uint32_t(info.eepromLen);
      r["regdumpLen"] = uint32_t(info.regdumpLen);
      break;
   }
   case TVDRV_CB_ACCESS_3KB: {
      const tvdrv_DrvDevices &list = static_cast<const tvdrv_Data3Kbytes *>(req.envelope)->cmdReq.drvDevices;
      // Bounds the loop to the array. devCount itself is logged as answered, so it can exceed the
      // number of handles listed.
      const unsigned count = std::min<unsigned>(list.devCount, TVDRV_MAX_DEVICES);
      Line handles = Line::array();
      for (unsigned i = 0; i < count; i++) handles.push_back(uint64_t(list.devList[i].handle));
      r["devCount"] = list.devCount;
      r["handles"] = handles;
      break;
   }
   case TVDRV_CB_ACCESS_5KB: {
      const auto *env = static_cast<const tvdrv_Data5Kbytes *>(req.envelope);
      // The command decides which part of cmdReq is read; for other commands the reply holds just
      // the status.
      if (req.cmd == TVDRV_CMD_ESXCLI_GET_EEPROM) {
         r["offset"] = uint32_t(env->cmdReq.drvNvm.offset);
         r["len"] = uint32_t(env->cmdReq.drvNvm.len);
      } else if (req.cmd == TVDRV_CMD_SET_VF_PRIVILEGE || req.cmd == TVDRV_CMD_GET_VF_PRIVILEGE) {
         r["vf"] = env->cmdReq.vfPriv.vfId;
         r["trusted"] = env->cmdReq.vfPriv.trusted;
         r["spoofStatus"] = env->cmdReq.vfPriv.spoofStatus;
      }
      break;
   }
   }
   return r;
}

} // namespace

bool traceEnabled() { return traceFd() >= 0; }

void traceInit(const char *family, const std::string &name, int rc, const char *error) {
   if (!traceEnabled()) return;
   Line line = {{"call", "init"}, {"family", familyValue(family)}, {"name", name}, {"rc", rc}};
   if (error) line["error"] = error;
   write(line);
}

void traceInvoke(const char *family, uint64_t callback, const uint64_t *handle,
                 const Request *req, const Sent *sent, int rc) {
   if (!traceEnabled()) return;
   Line line = {{"call", "invoke"}, {"family", familyValue(family)}, {"callback", callback}};
   if (handle) line["handle"] = *handle;
   // Request fields come from `sent`, since by now the envelope may hold the answer instead.
   if (req && sent) {
      line["cmd"] = req->cmd;
      if (req->callback == TVDRV_CB_ACCESS_100B) {
         line["regCmd"] = sent->regCmd;
         line["address"] = sent->address;
         line["value"] = sent->value;
      } else if (req->callback == TVDRV_CB_ACCESS_5KB) {
         if (req->cmd == TVDRV_CMD_ESXCLI_GET_EEPROM) {
            line["nvmCmd"] = sent->nvmCmd;
            line["config"] = sent->config;
            line["offset"] = sent->offset;
            line["len"] = sent->len;
         } else if (req->cmd == TVDRV_CMD_SET_VF_PRIVILEGE ||
                    req->cmd == TVDRV_CMD_GET_VF_PRIVILEGE) {
            line["vf"] = sent->vf;
            line["trusted"] = sent->trusted;
            line["spoofStatus"] = sent->spoofStatus;
         }
      }
   }
   line["rc"] = rc;
   // An rc of 0 means just that the call went through; a refusal by the driver shows as a nonzero
   // status inside the reply.
   if (req && rc == 0) line["reply"] = reply(*req);
   write(line);
}

void traceDestroy(const char *family) {
   if (!traceEnabled()) return;
   write(Line{{"call", "destroy"}, {"family", familyValue(family)}});
}

} // namespace vmksim
