// The request trace: one JSON object per library call, appended to the file
// that VMKSIM_TRACE names before the call returns.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "sim.h"

namespace vmksim {

namespace {

using Line = nlohmann::ordered_json;

int fd = -2; // -2: VMKSIM_TRACE not read yet; -1: no trace

int traceFd() {
   if (fd == -2) {
      const char *path = getenv("VMKSIM_TRACE");
      fd = -1;
      if (path && *path) {
         fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
         if (fd < 0) report(path, std::string("cannot open trace: ") + strerror(errno));
      }
   }
   return fd;
}

void write(const Line &line) {
   std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
   text += '\n';
   if (traceFd() >= 0) writeAll(traceFd(), text);
}

Line familyValue(const char *family) { return family ? Line(family) : Line(nullptr); }

} // namespace

bool traceEnabled() { return traceFd() >= 0; }

void traceInit(const char *family, const std::string &name, int rc, const char *error) {
   if (!traceEnabled()) return;
   Line line = {{"call", "init"}, {"family", familyValue(family)}, {"name", name}, {"rc", rc}};
   if (error) line["error"] = error;
   write(line);
}

void traceInvoke(const char *family, uint64_t callback, const uint64_t *handle,
                 const Request *req, int rc) {
   if (!traceEnabled()) return;
   Line line = {{"call", "invoke"}, {"family", familyValue(family)}, {"callback", callback}};
   if (handle) line["handle"] = *handle;
   if (req) {
      line["cmd"] = req->cmd;
      if (req->callback == TVDRV_CB_ACCESS_100B) {
         line["regCmd"] = req->regCmd;
         line["address"] = req->address;
         line["value"] = req->value;
      } else if (req->callback == TVDRV_CB_ACCESS_5KB) {
         if (req->cmd == TVDRV_CMD_ESXCLI_GET_EEPROM) {
            line["nvmCmd"] = req->nvmCmd;
            line["config"] = req->config;
            line["offset"] = req->offset;
            line["len"] = req->len;
         } else if (req->cmd == TVDRV_CMD_SET_VF_PRIVILEGE ||
                    req->cmd == TVDRV_CMD_GET_VF_PRIVILEGE) {
            line["vf"] = req->vf;
            line["trusted"] = req->trusted;
            line["spoofStatus"] = req->spoofStatus;
         }
      }
   }
   line["rc"] = rc;
   write(line);
}

void traceDestroy(const char *family) {
   if (!traceEnabled()) return;
   write(Line{{"call", "destroy"}, {"family", familyValue(family)}});
}

} // namespace vmksim
