// The simulated drivers' answers (drivers.cpp). The register read is inline
// here: a dump makes one per byte, and every other answer is out of line so
// that it costs the read nothing.
//
// `device` is the family's device the request names, null when the family
// has none (handle 0 among them). An answer that changes the device takes it
// as `Device *`; one that only reads it takes it const.
#pragma once

#include <cstring>

#include "model.h"

namespace vmksim {

// The value the host or the state gave a register of `dev`, or null.
const uint32_t *givenRegister(const Device &dev, uint32_t address);
// Every answer but a register read; a register write or a VF set changes
// `device`. Returns the invoke's result.
int answerOther(const Host &host, Device *device, const Request &req);
// The usual answer of callbacks 17 and 18 whatever the request asks, which
// an `answer` rule then amends; nothing for other callbacks.
void usualAnswer(const Host &host, const Device *device, const Request &req);

// A register's value: the host's or a stored one, else the fill.
inline uint32_t registerOrFill(const Device &dev, uint32_t address) {
   if (!dev.registers.empty())
      if (const uint32_t *value = givenRegister(dev, address)) return *value;
   return 0x9E3779B9u * (address + 1u) + static_cast<uint32_t>(dev.handle);
}

// The one gate in front of the register read's answer, on every path: a
// register read (callback 16 with the read's codes) of `device` gets the
// value at the address and status 0, and true is returned. Any other
// request is left as sent, and false returned.
inline bool answerIfRead(uint64_t callback, const Device *device, void *envelope) {
   if (callback != TVDRV_CB_ACCESS_100B || !device) return false;
   auto *env = static_cast<tvdrv_Data100Bytes *>(envelope);
   uint32_t cmd; // as sent, which need not be one of the enumeration's codes
   memcpy(&cmd, &env->cmd, sizeof cmd);
   if (cmd != TVDRV_CMD_RW_REG || env->cmdReq.regAccess.cmd != TVDRV_REG_READ) return false;
   env->cmdReq.regAccess.value = registerOrFill(*device, env->cmdReq.regAccess.address);
   env->status = 0;
   return true;
}

// The answer to a request; returns the invoke's result.
inline int answerRequest(const Host &host, Device *device, const Request &req) {
   return answerIfRead(req.callback, device, req.envelope) ? 0 : answerOther(host, device, req);
}

} // namespace vmksim
