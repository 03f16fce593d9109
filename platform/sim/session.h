// Open management handles and the way each call reaches the drivers.
#pragma once

#include <cstring>

#include "drivers.h"

namespace vmksim {

// One session per family; a handle is the address of its family's session.
struct Session {
   bool open = false;
};
extern Session sessions[FAMILY_COUNT];

// No fault rules and no trace: a request needs nothing but its answer.
extern bool plainRequests;

int openFamily(vmk_MgmtApiSignature *sig, vmk_MgmtUserHandle *handle);
int invokeRequest(vmk_MgmtUserHandle handle, uint64_t instanceId, uint64_t callbackId,
                  uint32_t numParams, void *deviceHandle, void *envelope);
void closeFamily(vmk_MgmtUserHandle handle);

// Answers a plain register read of the last device looked up, as the
// general path would; false for any other call, which then takes it. Inline:
// a register dump makes one such call per byte.
inline bool answerPlainRead(vmk_MgmtUserHandle handle, uint64_t instanceId, uint64_t callbackId,
                            const void *deviceHandle, void *envelope) {
   const Device *dev = lastDevice;
   if (!plainRequests || !dev || callbackId != TVDRV_CB_ACCESS_100B || instanceId != 0 ||
       !deviceHandle || !envelope)
      return false;
   const Session &s = sessions[dev->family];
   if (handle != reinterpret_cast<vmk_MgmtUserHandle>(const_cast<Session *>(&s)) || !s.open)
      return false;
   uint64_t device;
   memcpy(&device, deviceHandle, sizeof device);
   auto *env = static_cast<tvdrv_Data100Bytes *>(envelope);
   if (device != dev->handle || env->cmd != TVDRV_CMD_RW_REG ||
       env->cmdReq.regAccess.cmd != TVDRV_REG_READ)
      return false;
   readRegister(*dev, env);
   return true;
}

} // namespace vmksim
