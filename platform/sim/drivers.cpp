// The simulated drivers' answers: one function per callback. Each writes
// only the fields it answers; a failed call writes nothing. The device a
// request names is looked up once by the session and handed in: as
// `Device &` to the answers that change it, const to those that read it.
#include <cstring>

#include "drivers.h"
#include "envelope.h"
#include "state.h"

namespace vmksim {

namespace {

int writeRegister(Device &device, tvdrv_Data100Bytes *env) {
   const uint32_t address = env->cmdReq.regAccess.address;
   const uint32_t value = env->cmdReq.regAccess.value;
   if (stateEnabled() && !storeRegister(device, address, value)) return 1;
   device.registers[address] = value;
   env->status = 0;
   return 0;
}

// A read is answered by answerIfRead; here only a write or a refusal.
int registerAccess(Device *device, const Request &req) {
   auto *env = static_cast<tvdrv_Data100Bytes *>(req.envelope);
   if (!device || req.cmd != TVDRV_CMD_RW_REG || env->cmdReq.regAccess.cmd != TVDRV_REG_WRITE)
      return 1;
   return writeRegister(*device, env);
}

// Answers for the device the request names, or family-wide for any handle
// the family does not know (handle 0 among them).
void answerDriverInfo(const Host &host, const Device *device, const Request &req) {
   auto *env = static_cast<tvdrv_Data500Bytes *>(req.envelope);
   tvdrv_DrvInfo &info = env->cmdReq.drvInfo;
   if (device) {
      putText(info.driver, device->driver);
      putText(info.version, device->version);
      putText(info.fwVersion, device->fwVersion);
      putText(info.busInfo, device->busInfo);
      putText(info.vmnicName, device->vmnic);
      info.numVfs = device->numVfs;
      info.regdumpLen = device->regdumpLen;
      info.eepromLen = device->eepromLen;
   } else {
      putText(info.driver, familyNames[req.family]);
      putText(info.version, "1.0.0");
      putText(info.fwVersion, "1.0");
      putText(info.busInfo, "");
      putText(info.vmnicName, "");
      info.numVfs = 0;
      info.regdumpLen = host.families[req.family].regdumpLen;
      info.eepromLen = 0;
   }
   info.status = 0;
}

void answerDeviceList(const Host &host, const Request &req) {
   putDeviceList(static_cast<tvdrv_Data3Kbytes *>(req.envelope)->cmdReq.drvDevices,
                 host.families[req.family].devices);
}

int driverInfo(const Host &host, const Device *device, const Request &req) {
   if (req.cmd != TVDRV_CMD_GET_DRV_INFO) return 1;
   if (req.handle != 0 && !device) return 1;
   answerDriverInfo(host, device, req);
   return 0;
}

int deviceList(const Host &host, const Request &req) {
   if (req.cmd != TVDRV_CMD_GET_DEVICE_INFO) return 1;
   answerDeviceList(host, req);
   return 0;
}

int eepromRead(const Device &device, tvdrv_Data5Kbytes *env) {
   if (env->cmdReq.drvNvm.cmd != TVDRV_NVM_READ_EEPROM) return 1;
   const uint64_t offset = env->cmdReq.drvNvm.offset;
   const uint64_t len = env->cmdReq.drvNvm.len;
   if (len > TVDRV_NVM_DATA_LEN || offset + len > device.eepromLen) return 1;
   uint8_t *data = env->cmdReq.drvNvm.data;
   const uint64_t given = device.eeprom.size();
   for (uint64_t k = offset; k < offset + len; k++)
      data[k - offset] = k < given ? device.eeprom[k]
                                   : static_cast<uint8_t>(31 * k + device.handle);
   return 0;
}

// A VF the device has: vfs holds numVfs entries, whatever an answer rule
// told the program.
bool hasVf(const Device &device, uint8_t vf) { return vf < device.numVfs; }

int setVf(Device &device, const tvdrv_Data5Kbytes *env) {
   const tvdrv_DrvVfPriv priv = env->cmdReq.vfPriv;
   if (!hasVf(device, priv.vfId)) return 1;
   const Vf state{priv.trusted != 0, priv.spoofStatus != 0};
   if (stateEnabled() && !storeVf(device, priv.vfId, state)) return 1;
   device.vfs[priv.vfId] = state;
   return 0;
}

// With a state file the VF is read from it as it is now, as another run
// may have changed it; else from the run's own device.
int getVf(const Device &device, tvdrv_Data5Kbytes *env) {
   const uint8_t vf = env->cmdReq.vfPriv.vfId;
   if (!hasVf(device, vf)) return 1;
   Vf state = device.vfs[vf];
   if (stateEnabled()) {
      state = device.hostVfs[vf];
      if (!readVf(device, vf, state)) return 1;
   }
   env->cmdReq.vfPriv.trusted = state.trusted;
   env->cmdReq.vfPriv.spoofStatus = state.spoofchk;
   return 0;
}

int eepromOrVf(Device *device, const Request &req) {
   auto *env = static_cast<tvdrv_Data5Kbytes *>(req.envelope);
   if (!device) return 1;
   switch (req.cmd) {
   case TVDRV_CMD_ESXCLI_GET_EEPROM: return eepromRead(*device, env);
   case TVDRV_CMD_SET_VF_PRIVILEGE: return setVf(*device, env);
   case TVDRV_CMD_GET_VF_PRIVILEGE: return getVf(*device, env);
   default: return 1;
   }
}

} // namespace

const uint32_t *givenRegister(const Device &dev, uint32_t address) {
   const auto it = dev.registers.find(address);
   return it == dev.registers.end() ? nullptr : &it->second;
}

void usualAnswer(const Host &host, const Device *device, const Request &req) {
   if (req.callback == TVDRV_CB_ACCESS_500B) answerDriverInfo(host, device, req);
   else if (req.callback == TVDRV_CB_ACCESS_3KB) answerDeviceList(host, req);
}

int answerOther(const Host &host, Device *device, const Request &req) {
   switch (req.callback) {
   case TVDRV_CB_ACCESS_100B: return registerAccess(device, req);
   case TVDRV_CB_ACCESS_500B: return driverInfo(host, device, req);
   case TVDRV_CB_ACCESS_3KB: return deviceList(host, req);
   case TVDRV_CB_ACCESS_5KB: return eepromOrVf(device, req);
   default: return 1;
   }
}

} // namespace vmksim
