// Runs in process: the script of answers and the observer (inprocess.h).
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "host.h"
#include "inprocess.h"
#include "session.h"

namespace vmksim {

namespace {

struct InProcess {
   const uint8_t *next = nullptr, *end = nullptr; // the script's unread bytes
   uint8_t closed = 0; // families that do not open
   Observer observer;
};
InProcess now;

// The next script byte, 0 past the end.
uint8_t take() { return now.next < now.end ? *now.next++ : 0; }

bool exhausted() { return now.next >= now.end; }

// Holds what a driver-information answer tells to the caps.
void capDriverInfo(void *envelope) {
   // The fields are packed: read by value, never bound to a reference.
   tvdrv_DrvInfo &info = static_cast<tvdrv_Data500Bytes *>(envelope)->cmdReq.drvInfo;
   const uint32_t regdumpLen = info.regdumpLen, eepromLen = info.eepromLen;
   const uint8_t numVfs = info.numVfs;
   info.regdumpLen = std::min(regdumpLen, SCRIPT_MAX_REGDUMP_LEN);
   info.eepromLen = std::min(eepromLen, SCRIPT_MAX_EEPROM_LEN);
   info.numVfs = std::min(numVfs, SCRIPT_MAX_VFS);
}

// Whether a driver may write byte `at` of the request's envelope: every
// byte but those of the fields the contract marks "in", which the program
// sets and the driver only reads (the command words, the register read's
// address, a register write's value, the VF set's privileges, the VF get's
// VF number).
bool driverWrites(const Request &req, uint32_t at) {
   if (at < sizeof(uint32_t)) return false; // the envelope's cmd
   const auto *env = static_cast<const uint8_t *>(req.envelope);
   switch (req.callback) {
   case TVDRV_CB_ACCESS_100B: {
      uint32_t regCmd;
      memcpy(&regCmd, env + offsetof(tvdrv_Data100Bytes, cmdReq.regAccess.cmd), sizeof regCmd);
      const size_t value = offsetof(tvdrv_Data100Bytes, cmdReq.regAccess.value);
      if (at < value) return false;
      return at >= value + sizeof(uint32_t) || regCmd == TVDRV_REG_READ;
   }
   case TVDRV_CB_ACCESS_5KB: {
      const size_t priv = offsetof(tvdrv_Data5Kbytes, cmdReq.vfPriv);
      if (req.cmd == TVDRV_CMD_SET_VF_PRIVILEGE) return at < priv || at >= priv + sizeof(tvdrv_DrvVfPriv);
      if (req.cmd == TVDRV_CMD_GET_VF_PRIVILEGE)
         return at != offsetof(tvdrv_Data5Kbytes, cmdReq.vfPriv.vfId);
      return true;
   }
   default: return true;
   }
}

} // namespace

InProcessFlags inProcessFlags;

void beginInProcessRun(const uint8_t *script, size_t size, const Observer *observer) {
   now = InProcess{};
   inProcessFlags = {.active = true, .scripted = script != nullptr};
   now.observer = observer ? *observer : Observer{};
   if (script) {
      now.next = script;
      now.end = script + size;
      now.closed = take();
   } else {
      restoreHost();
   }
   // No session outlives a run: each remembers a device of the host.
   resetSessions();
}

void endInProcessRun() {
   now = InProcess{};
   inProcessFlags = {};
   resetSessions();
}

bool scriptOpens(Family family) { return !(now.closed >> family & 1); }

int answerFromScript(const Request &req) {
   if (now.observer.sending) now.observer.sending(now.observer.context, req);
   if (exhausted()) return 0;
   const uint8_t control = take();
   if (control & SCRIPT_FAILS) {
      const int8_t rc = static_cast<int8_t>(take());
      return rc != 0 ? rc : 1;
   }
   uint8_t *envelope = static_cast<uint8_t *>(req.envelope);
   const uint32_t size = envelopeSize(req);
   const unsigned patches = (control >> SCRIPT_PATCHES_SHIFT) & SCRIPT_MAX_PATCHES;
   for (unsigned p = 0; p < patches && !exhausted(); p++) {
      const uint32_t low = take();
      const uint32_t offset = (low | uint32_t(take()) << 8) % size;
      const uint32_t len = take();
      for (uint32_t k = 0; k < len && !exhausted(); k++) {
         const uint8_t byte = take();
         if (offset + k < size && driverWrites(req, offset + k)) envelope[offset + k] = byte;
      }
   }
   if (control & SCRIPT_STATUS) {
      uint32_t status = 0;
      for (unsigned k = 0; k < sizeof status; k++) status |= uint32_t(take()) << 8 * k;
      memcpy(envelope + size - sizeof status, &status, sizeof status);
   }
   if (req.callback == TVDRV_CB_ACCESS_500B) capDriverInfo(envelope);
   return 0;
}

void observeOpen(Family family, int rc) {
   if (now.observer.opened) now.observer.opened(now.observer.context, family, rc);
}

void observeAnswer(const Request &req, const Sent &sent, int rc) {
   if (now.observer.answered) now.observer.answered(now.observer.context, req, sent, rc);
}

void observeRefusal(uint64_t callbackId) {
   if (now.observer.refused) now.observer.refused(now.observer.context, callbackId);
}

} // namespace vmksim
