// Open management handles and the way each call reaches the drivers. An
// invoke is inline here: a dump makes one per byte.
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
inline int invokeRequest(vmk_MgmtUserHandle handle, uint64_t instanceId, uint64_t callbackId,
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

} // namespace vmksim
