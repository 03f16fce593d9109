// Fault rules: the first rule that matches a call decides how it ends.
#include <cstring>

#include "envelope.h"
#include "faults.h"

namespace vmksim {

namespace {

// The rule's members other than nth. A rule naming an address, offset or
// VF matches only calls that carry one.
bool matchesMembers(const FaultRule &r, const Request &req, const Sent &sent) {
   if (r.family && *r.family != req.family) return false;
   if (r.callback && *r.callback != req.callback) return false;
   if (r.cmd && *r.cmd != req.cmd) return false;
   if (r.handle && *r.handle != req.handle) return false;
   if (r.address) {
      if (req.callback != TVDRV_CB_ACCESS_100B || *r.address != sent.address) return false;
   }
   if (r.offset) {
      if (req.callback != TVDRV_CB_ACCESS_5KB || req.cmd != TVDRV_CMD_ESXCLI_GET_EEPROM ||
          *r.offset != sent.offset)
         return false;
   }
   if (r.vf) {
      if (req.callback != TVDRV_CB_ACCESS_5KB ||
          (req.cmd != TVDRV_CMD_SET_VF_PRIVILEGE && req.cmd != TVDRV_CMD_GET_VF_PRIVILEGE) ||
          *r.vf != sent.vf)
         return false;
   }
   return true;
}

} // namespace

FaultRule *matchFault(Host &host, const Request &req, const Sent &sent) {
   FaultRule *decides = nullptr;
   // Every rule counts its calls, also after an earlier rule has decided.
   for (FaultRule &r : host.faults) {
      if (!matchesMembers(r, req, sent)) continue;
      r.seen++;
      if (r.nth && *r.nth != r.seen) continue;
      if (!decides) decides = &r;
   }
   return decides;
}

int failAsRuled(const FaultRule &rule, const Request &req) {
   if (rule.action == FaultRule::RC) return rule.value;
   // The status word is the last four bytes of every envelope.
   memcpy(static_cast<uint8_t *>(req.envelope) + envelopeSize(req) - 4, &rule.value,
          sizeof rule.value);
   return 0;
}

void amendAnswer(const Answer &a, const Request &req) {
   if (req.callback == TVDRV_CB_ACCESS_500B) {
      tvdrv_DrvInfo &info = static_cast<tvdrv_Data500Bytes *>(req.envelope)->cmdReq.drvInfo;
      if (a.vmnic) putText(info.vmnicName, *a.vmnic);
      if (a.numVfs) info.numVfs = *a.numVfs;
      if (a.regdumpLen) info.regdumpLen = *a.regdumpLen;
      if (a.eepromLen) info.eepromLen = *a.eepromLen;
   } else if (req.callback == TVDRV_CB_ACCESS_3KB) {
      tvdrv_DrvDevices &list = static_cast<tvdrv_Data3Kbytes *>(req.envelope)->cmdReq.drvDevices;
      if (a.devices) putDeviceList(list, *a.devices);
      if (a.devCount) list.devCount = *a.devCount;
   }
   // Callbacks 16 and 19: success with nothing written.
}

} // namespace vmksim
