// The simulated drivers' answers: one function per callback. Each writes
// only the fields it answers; a failed call writes nothing. The device a
// request names comes with it, looked up once by the session.
#include <cstring>

#include "drivers.h"
#include "envelope.h"
#include "state.h"

namespace vmksim {

namespace {

int writeRegister(Device &dev, tvdrv_Data100Bytes *env) {
   const uint32_t address = env->cmdReq.regAccess.address;
   const uint32_t value = env->cmdReq.regAccess.value;
   if (stateEnabled() && !storeRegister(dev, address, value)) return 1;
   dev.registers[address] = value;
   env->status = 0;
   return 0;
}

// A read is answered by answerRequest; here only a write or a refusal.
int registerAccess(const Request &req) {
   auto *env = static_cast<tvdrv_Data100Bytes *>(req.envelope);
   if (!req.device || req.cmd != TVDRV_CMD_RW_REG || env->cmdReq.regAccess.cmd != TVDRV_REG_WRITE)
      return 1;
   return writeRegister(*req.device, env);
}

// Answers for the device the request names, or family-wide for any handle
// the family does not know (handle 0 among them).
void answerDriverInfo(const Host &host, const Request &req) {
   auto *env = static_cast<tvdrv_Data500Bytes *>(req.envelope);
   tvdrv_DrvInfo &info = env->cmdReq.drvInfo;
   if (const Device *dev = req.device) {
      putText(info.driver, dev->driver);
      putText(info.version, dev->version);
      putText(info.fwVersion, dev->fwVersion);
      putText(info.busInfo, dev->busInfo);
      putText(info.vmnicName, dev->vmnic);
      info.numVfs = dev->numVfs;
      info.regdumpLen = dev->regdumpLen;
      info.eepromLen = dev->eepromLen;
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

int driverInfo(const Host &host, const Request &req) {
   if (req.cmd != TVDRV_CMD_GET_DRV_INFO) return 1;
   if (req.handle != 0 && !req.device) return 1;
   answerDriverInfo(host, req);
   return 0;
}

int deviceList(const Host &host, const Request &req) {
   if (req.cmd != TVDRV_CMD_GET_DEVICE_INFO) return 1;
   answerDeviceList(host, req);
   return 0;
}

int eepromOrVf(const Request &req) {
   auto *env = static_cast<tvdrv_Data5Kbytes *>(req.envelope);
   Device *dev = req.device;
   if (!dev) return 1;
   switch (req.cmd) {
   case TVDRV_CMD_ESXCLI_GET_EEPROM: {
      if (env->cmdReq.drvNvm.cmd != TVDRV_NVM_READ_EEPROM) return 1;
      const uint64_t offset = env->cmdReq.drvNvm.offset;
      const uint64_t len = env->cmdReq.drvNvm.len;
      if (len > TVDRV_NVM_DATA_LEN || offset + len > dev->eepromLen) return 1;
      uint8_t *data = env->cmdReq.drvNvm.data;
      const uint64_t given = dev->eeprom.size();
      for (uint64_t k = offset; k < offset + len; k++)
         data[k - offset] = k < given ? dev->eeprom[k]
                                      : static_cast<uint8_t>(31 * k + dev->handle);
      return 0;
   }
   case TVDRV_CMD_SET_VF_PRIVILEGE: {
      const tvdrv_DrvVfPriv priv = env->cmdReq.vfPriv;
      if (priv.vfId >= dev->numVfs) return 1;
      const Vf state{priv.trusted != 0, priv.spoofStatus != 0};
      if (stateEnabled() && !storeVf(*dev, priv.vfId, state)) return 1;
      dev->vfs[priv.vfId] = state;
      return 0;
   }
   case TVDRV_CMD_GET_VF_PRIVILEGE: {
      const uint8_t vf = env->cmdReq.vfPriv.vfId;
      if (vf >= dev->numVfs) return 1;
      env->cmdReq.vfPriv.trusted = dev->vfs[vf].trusted;
      env->cmdReq.vfPriv.spoofStatus = dev->vfs[vf].spoofchk;
      return 0;
   }
   default:
      return 1;
   }
}

} // namespace

const uint32_t *givenRegister(const Device &dev, uint32_t address) {
   const auto it = dev.registers.find(address);
   return it == dev.registers.end() ? nullptr : &it->second;
}

void usualAnswer(const Host &host, const Request &req) {
   if (req.callback == TVDRV_CB_ACCESS_500B) answerDriverInfo(host, req);
   else if (req.callback == TVDRV_CB_ACCESS_3KB) answerDeviceList(host, req);
}

int answerOther(const Host &host, const Request &req) {
   switch (req.callback) {
   case TVDRV_CB_ACCESS_100B: return registerAccess(req);
   case TVDRV_CB_ACCESS_500B: return driverInfo(host, req);
   case TVDRV_CB_ACCESS_3KB: return deviceList(host, req);
   case TVDRV_CB_ACCESS_5KB: return eepromOrVf(req);
   default: return 1;
   }
}

} // namespace vmksim
