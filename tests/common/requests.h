// The lines of the request trace as the simulated library writes them: one
// builder per kind of library call, without the `reply` (what the driver
// answered), so that tests compare what the program called and sent. Also
// the number format of host descriptions, which device handles come from.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvex_test {

using nlohmann::json;

// A number of a host description: a JSON integer or a "0x"/"0X" string.
inline uint64_t hostNumber(const json &value) {
   if (value.is_string()) return std::stoull(value.get<std::string>().substr(2), nullptr, 16);
   if (value.is_number_unsigned()) return value.get<uint64_t>();
   return static_cast<uint64_t>(value.get<int64_t>());
}

// A device as a request names it: the family whose handle the request goes
// on, and the device handle (0 for the family-wide requests).
struct Device {
   std::string family;
   uint64_t handle = 0;
};

// Inner codes of the register access and command codes of the VF requests.
inline constexpr int REG_READ = 9;
inline constexpr int REG_WRITE = 10;
inline constexpr int VF_SET = 5;
inline constexpr int VF_GET = 6;

// vmk_MgmtUserInit of `family`'s signature, named <family>_DrvMgmtToKernel;
// a failed open says why in `error`.
inline json initLine(const std::string &family, int rc = 0, const char *error = nullptr) {
   json line = {{"call", "init"}, {"family", family}, {"name", family + "_DrvMgmtToKernel"},
                {"rc", rc}};
   if (error) line["error"] = error;
   return line;
}

// vmk_MgmtUserDestroy of `family`'s handle; null: a handle the library did
// not open.
inline json destroyLine(const json &family) { return {{"call", "destroy"}, {"family", family}}; }

// An invoke the library turned away before any driver saw it: on a handle
// it did not open (family null), or with a callback id, instance id,
// parameter count or null parameter no driver takes. Such a line carries
// no request fields; `handle` only when a device handle was passed.
inline json refusedInvoke(const json &family, uint64_t callback, std::optional<uint64_t> handle) {
   json line = {{"call", "invoke"}, {"family", family}, {"callback", callback}};
   if (handle) line["handle"] = *handle;
   line["rc"] = 1;
   return line;
}

// A request on `d`'s family handle by `callback` with the envelope's `cmd`:
// what every request line holds. The builders below add their payload's
// fields; on its own, a command whose payload the trace does not show.
inline json invokeLine(const Device &d, uint64_t callback, uint32_t cmd, int rc = 0) {
   return {{"call", "invoke"}, {"family", d.family}, {"callback", callback},
           {"handle", d.handle}, {"cmd", cmd},       {"rc", rc}};
}

// Callback 18, TVDRV_CMD_GET_DEVICE_INFO: a family's device list.
inline json deviceListRequest(const std::string &family, int rc = 0) {
   return invokeLine({family, 0}, 18, 0, rc);
}

// Callback 17, TVDRV_CMD_GET_DRV_INFO: a device's driver information (its
// name, VF count and EEPROM length), or with handle 0 the family's
// register-dump length.
inline json driverInfoRequest(const Device &d, int rc = 0) { return invokeLine(d, 17, 3, rc); }

// Callback 16, TVDRV_CMD_RW_REG: a register read (REG_READ, which sends
// `value` as 0) or write (REG_WRITE).
inline json registerRequest(const Device &d, int regCmd, uint32_t address, uint32_t value = 0,
                            int rc = 0) {
   json line = invokeLine(d, 16, 3, rc);
   line.update({{"regCmd", regCmd}, {"address", address}, {"value", value}});
   return line;
}

// Callback 19, TVDRV_CMD_ESXCLI_GET_EEPROM: `len` EEPROM bytes from `offset`.
// `config` goes out as the envelope holds it.
inline json eepromRequest(const Device &d, uint64_t offset, uint64_t len, int rc = 0,
                          uint32_t config = 0) {
   json line = invokeLine(d, 19, 4, rc);
   line.update({{"nvmCmd", 11}, {"config", config}, {"offset", offset}, {"len", len}});
   return line;
}

// Callback 19, TVDRV_CMD_SET_VF_PRIVILEGE (VF_SET) or
// TVDRV_CMD_GET_VF_PRIVILEGE (VF_GET) of VF `vf`, with the trust and spoof
// bytes the envelope carried.
inline json vfRequest(const Device &d, int cmd, int vf, int trusted, int spoof, int rc = 0) {
   json line = invokeLine(d, 19, static_cast<uint32_t>(cmd), rc);
   line.update({{"vf", vf}, {"trusted", trusted}, {"spoofStatus", spoof}});
   return line;
}

// The gets of one VF read of VF `vf`: 0 is sent in both answer bytes, then
// 1, so that an answer the driver did not write shows as two answers that
// disagree; such a pair is asked once more, so `pairs` is 1, or 2 after a
// first pair that disagreed. The get at index `failed` (from 0; -1: none)
// failed or was refused, with `rc` as its trace's result, and was the
// read's last.
inline std::vector<json> vfReadRequests(const Device &d, int vf, int pairs = 1, int failed = -1,
                                        int rc = 0) {
   std::vector<json> lines;
   for (int k = 0; k < 2 * pairs; k++) {
      lines.push_back(vfRequest(d, VF_GET, vf, k % 2, k % 2, k == failed ? rc : 0));
      if (k == failed) break;
   }
   return lines;
}

// Pairs of a VF read whose driver answered without writing: both pairs
// disagree.
inline constexpr int UNWRITTEN_PAIRS = 2;

// The lines of `parts`, one part after the other.
inline std::vector<json> chained(std::initializer_list<std::vector<json>> parts) {
   std::vector<json> all;
   for (const std::vector<json> &p : parts) all.insert(all.end(), p.begin(), p.end());
   return all;
}

// An invoke line of a call that returned 0, with what the envelope held
// after it.
inline json replied(json line, const json &reply) {
   line["reply"] = reply;
   return line;
}

} // namespace tarvex_test
