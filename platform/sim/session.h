// Open management handles and the way each call reaches the drivers.
#pragma once

#include <cstdint>
#include <cstring>

#include "drivers.h"

namespace vmksim {

// One session per family; a handle is the address of its family's session.
struct Session {
   bool open = false;
   Family family = URVO;
   Host *host = nullptr;     // the run's host, once open
   bool bookkeeping = false; // fault rules or a trace: decode, match, trace
   // The device the last request named: a dump names the same one each time.
   Device *lastDevice = nullptr;
};
extern Session sessions[FAMILY_COUNT];

int openFamily(vmk_MgmtApiSignature *sig, vmk_MgmtUserHandle *handle);
void closeFamily(vmk_MgmtUserHandle handle);

// The device `handle` of the session's family, or null, looked up by handle;
// it becomes the session's last device.
Device *findDevice(Session &s, uint64_t handle);
// A call that cannot be read as a request: refused, and traced with what it
// carried.
int refuse(const Session *s, uint64_t callbackId, const uint64_t *handle);
// The answer with the bookkeeping: the first matching fault rule decides,
// and the call is traced.
int answerAndTrace(Session &s, const Request &req);

// The open session `handle` names, or null: any other value, also one that
// points into a session, is no handle.
inline Session *openSession(vmk_MgmtUserHandle handle) {
   const uintptr_t offset =
      reinterpret_cast<uintptr_t>(handle) - reinterpret_cast<uintptr_t>(sessions);
   if (offset >= sizeof sessions || offset % sizeof(Session) != 0) return nullptr;
   Session &s = sessions[offset / sizeof(Session)];
   return s.open ? &s : nullptr;
}

// One invoke: the fault rules, the driver's answer and the trace. Without
// rules and trace it is the same path with that bookkeeping left out.
int invokeRequest(vmk_MgmtUserHandle handle, uint64_t instanceId, uint64_t callbackId,
                  uint32_t numParams, void *deviceHandle, void *envelope);

// The session's last device when the call is a register read of it and the
// session keeps no books; null for any other call, which then takes
// invokeRequest. The caller answers with answerRead, as invokeRequest
// would: a register dump makes one such call per byte, and this spares it
// the request record and the calls.
inline const Device *lastDeviceRead(vmk_MgmtUserHandle handle, uint64_t instanceId,
                                    uint64_t callbackId, const void *deviceHandle,
                                    const void *envelope) {
   const Session *s = openSession(handle);
   if (!s || s->bookkeeping || !s->lastDevice || instanceId != 0 ||
       callbackId != TVDRV_CB_ACCESS_100B || !deviceHandle || !envelope)
      return nullptr;
   uint64_t device;
   memcpy(&device, deviceHandle, sizeof device);
   const auto *env = static_cast<const tvdrv_Data100Bytes *>(envelope);
   if (device != s->lastDevice->handle || !isRegisterRead(env->cmd, env)) return nullptr;
   return s->lastDevice;
}

} // namespace vmksim
