// The simulated drivers' answers (drivers.cpp). The register read is inline
// here: a dump makes one per byte, and every other answer is out of line so
// that it costs the read nothing.
#pragma once

#include "model.h"

namespace vmksim {

// The value the host or the state gave a register of `dev`, or null.
const uint32_t *givenRegister(const Device &dev, uint32_t address);
// Every answer but a register read; returns the invoke's result.
int answerOther(const Host &host, const Request &req);
// The usual answer of callbacks 17 and 18 whatever the request asks, which
// an `answer` rule then amends; nothing for other callbacks.
void usualAnswer(const Host &host, const Request &req);

// A register's value: the host's or a stored one, else the fill.
inline uint32_t registerOrFill(const Device &dev, uint32_t address) {
   if (!dev.registers.empty())
      if (const uint32_t *value = givenRegister(dev, address)) return *value;
   return 0x9E3779B9u * (address + 1u) + static_cast<uint32_t>(dev.handle);
}

// A register read of `dev` (callback 16 with the read's codes): the value
// at the address, status 0. The one answer to a read, on every path.
inline bool isRegisterRead(uint32_t cmd, const tvdrv_Data100Bytes *env) {
   return cmd == TVDRV_CMD_RW_REG && env->cmdReq.regAccess.cmd == TVDRV_REG_READ;
}
inline int answerRead(const Device &dev, tvdrv_Data100Bytes *env) {
   env->cmdReq.regAccess.value = registerOrFill(dev, env->cmdReq.regAccess.address);
   env->status = 0;
   return 0;
}

// The answer to a request; returns the invoke's result.
inline int answerRequest(const Host &host, const Request &req) {
   auto *env = static_cast<tvdrv_Data100Bytes *>(req.envelope);
   if (req.callback == TVDRV_CB_ACCESS_100B && req.device && isRegisterRead(req.cmd, env))
      return answerRead(*req.device, env);
   return answerOther(host, req);
}

} // namespace vmksim
