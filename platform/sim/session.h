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
   // The device the session's last request named, kept by invokeRequest: a
   // dump names the same one each time.
   Device *lastDevice = nullptr;
};
extern Session sessions[FAMILY_COUNT];

// An invoke as the entry point received it; the two parameters stay null
// unless the call passed exactly two.
struct Call {
   vmk_MgmtUserHandle handle = nullptr;
   uint64_t instanceId = 0, callbackId = 0;
   uint32_t numParams = 0;
   void *deviceHandle = nullptr, *envelope = nullptr;
};

int openFamily(vmk_MgmtApiSignature *sig, vmk_MgmtUserHandle *handle);
void closeFamily(vmk_MgmtUserHandle handle);
// Forgets every session, open or not, without a trace line: each
// remembers a device of the host, which a run in process restores.
void resetSessions();

// The open session `handle` names, or null: any other value, also one that
// points into a session, is no handle.
inline Session *openSession(vmk_MgmtUserHandle handle) {
   const uintptr_t offset =
      reinterpret_cast<uintptr_t>(handle) - reinterpret_cast<uintptr_t>(sessions);
   if (offset >= sizeof sessions || offset % sizeof(Session) != 0) return nullptr;
   Session &s = sessions[offset / sizeof(Session)];
   return s.open ? &s : nullptr;
}

// A call in the shape of a request: instance 0 and two non-null parameters.
inline bool hasRequestShape(const Call &call) {
   return call.instanceId == 0 && call.numParams == 2 && call.deviceHandle && call.envelope;
}

// A call that can be read as a request: that shape and a callback 16 to 19.
// The library refuses any other.
inline bool isRequest(const Call &call) {
   return hasRequestShape(call) && call.callbackId >= TVDRV_CB_FIRST &&
          call.callbackId < TVDRV_CB_MAX;
}

// The device handle a request names, as sent (it need not be aligned).
inline uint64_t namedHandle(const Call &call) {
   uint64_t handle;
   memcpy(&handle, call.deviceHandle, sizeof handle);
   return handle;
}

// One invoke: the fault rules, the driver's answer and the trace. Without
// rules and trace it is the same path with that bookkeeping left out.
int invokeRequest(const Call &call);

// The plain path: on a session that keeps no books, a call that names the
// session's last device goes to answerIfRead, the gate the general path's
// answer takes too; that gate admits callback 16 only, so the call needs
// no more than the shape of a request here. True when it answered; any
// other call returns false and takes invokeRequest. A register dump makes
// one such call per byte, and this spares it the lookup, the request
// record and the calls.
inline bool answeredOnPlainPath(const Call &call) {
   if (!hasRequestShape(call)) return false;
   const Session *s = openSession(call.handle);
   if (!s || s->bookkeeping || !s->lastDevice || namedHandle(call) != s->lastDevice->handle)
      return false;
   return answerIfRead(call.callbackId, s->lastDevice, call.envelope);
}

} // namespace vmksim
