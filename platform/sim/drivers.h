// The simulated drivers' answers (drivers.cpp). The register read is inline
// here: a dump sends one request per byte, and both the plain path and the
// general path answer it with readRegister.
#pragma once

#include <vector>

#include "sim.h"

namespace vmksim {

// The device of the last lookup: a dump asks for the same device every time.
extern const Device *lastDevice;

// The device `handle` of `family`, or null.
const Device *findDevice(const Host &host, Family family, uint64_t handle);

inline const Device *deviceOf(const Host &host, Family family, uint64_t handle) {
   const Device *d = lastDevice;
   if (d && d->handle == handle && d->family == family) return d;
   return findDevice(host, family, handle);
}

// A register's value: the host's or a stored one, else the fill.
inline uint32_t registerOrFill(const Device &dev, uint32_t address) {
   if (!dev.registers.empty()) {
      auto it = dev.registers.find(address);
      if (it != dev.registers.end()) return it->second;
   }
   return 0x9E3779B9u * (address + 1u) + static_cast<uint32_t>(dev.handle);
}

// Answers a register read of `dev` in `env`.
inline void readRegister(const Device &dev, tvdrv_Data100Bytes *env) {
   env->cmdReq.regAccess.value = registerOrFill(dev, env->cmdReq.regAccess.address);
   env->status = 0;
}

// Writes `devices` (anything with handle, bus, device and function) into
// entries 0 to n-1 of `list` and sets devCount to n.
template <class Entry> void putDeviceList(tvdrv_DrvDevices &list, const std::vector<Entry> &devices) {
   for (size_t i = 0; i < devices.size(); i++) {
      list.devList[i].bus = devices[i].bus;
      list.devList[i].device = devices[i].device;
      list.devList[i].function = devices[i].function;
      list.devList[i].handle = devices[i].handle;
   }
   list.devCount = static_cast<uint8_t>(devices.size());
}

// A text field of the driver information: `s`, cut to 31 bytes, zero-filled.
void putText(vmk_uint8 (&field)[TVDRV_TEXT_LEN], const std::string &s);

// The answer to a request; returns the invoke's result.
int answerRequest(Host &host, const Request &req);
// The usual answers of callbacks 17 and 18, which fault answers start from.
void answerDriverInfo(const Host &host, const Request &req);
void answerDeviceList(const Host &host, const Request &req);

} // namespace vmksim
