// The simulated host as the library holds it: families, devices, fault rules,
// and one request as decoded from an invoke. Not seen by the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tvdrv_mgmtInterface.h"

namespace vmksim {

enum Family { URVO, PEMRAX, ZORMI, FAMILY_COUNT };
inline constexpr const char *familyNames[FAMILY_COUNT] = {"urvo", "pemrax", "zormi"};

// The family of that name, if any.
inline std::optional<Family> familyNamed(std::string_view name) {
   for (int f = 0; f < FAMILY_COUNT; f++)
      if (name == familyNames[f]) return static_cast<Family>(f);
   return std::nullopt;
}

struct Vf {
   bool trusted = false;
   bool spoofchk = true;
};

struct Device {
   Family family = URVO;
   uint64_t handle = 0;
   uint8_t bus = 0, device = 0, function = 0;
   std::string vmnic, driver, version, fwVersion, busInfo;
   uint8_t numVfs = 0;
   uint32_t regdumpLen = 0;
   uint32_t eepromLen = 0;
   std::unordered_map<uint32_t, uint32_t> registers; // explicit values only
   std::vector<uint8_t> eeprom;                      // leading explicit bytes
   std::vector<Vf> vfs;                              // numVfs entries
   std::vector<Vf> hostVfs;                          // vfs as the host gives them
};

struct FamilyModel {
   bool loaded = false; // named in the host's families
   bool open = true;
   uint32_t regdumpLen = 0;
   std::vector<Device> devices;
};

struct AnswerDevice {
   uint64_t handle = 0;
   uint8_t bus = 0, device = 0, function = 0;
};

// Replacement values of an `answer` action.
struct Answer {
   std::optional<std::string> vmnic;
   std::optional<uint8_t> numVfs;
   std::optional<uint32_t> regdumpLen, eepromLen;
   std::optional<std::vector<AnswerDevice>> devices;
   std::optional<uint8_t> devCount;
};

struct FaultRule {
   std::optional<Family> family;
   std::optional<int64_t> callback;
   std::optional<uint64_t> cmd, handle, address, offset, vf, nth;
   enum Action { NONE, RC, STATUS, ANSWER, SILENT } action = NONE;
   int32_t value = 0; // rc or status
   Answer answer;
   uint64_t seen = 0; // calls of this run matching all members but nth
};

struct Host {
   FamilyModel families[FAMILY_COUNT];
   std::vector<FaultRule> faults;
   std::unordered_map<uint64_t, Device *> byHandle;
};

// The envelope size of callbacks 16 to 19.
inline constexpr uint32_t envelopeSizes[TVDRV_CB_NUMBER_OF_CALLBACKS] = {
   sizeof(tvdrv_Data100Bytes), sizeof(tvdrv_Data500Bytes), sizeof(tvdrv_Data3Kbytes),
   sizeof(tvdrv_Data5Kbytes)};

// What one invoke carries, read once. The device that `handle` names goes
// beside it, to the answers that read or change it.
struct Request {
   Family family = URVO;
   uint32_t callback = 0;
   uint64_t handle = 0;
   uint32_t cmd = 0;
   void *envelope = nullptr;
};

// The size of the request's envelope.
inline uint32_t envelopeSize(const Request &req) {
   return envelopeSizes[req.callback - TVDRV_CB_FIRST];
}

// Payload fields as sent, read before the answer (callbacks 16 and 19) for
// the fault rules and the trace; zero where the callback has none.
struct Sent {
   uint32_t regCmd = 0, address = 0, value = 0;
   uint32_t nvmCmd = 0, config = 0, offset = 0, len = 0;
   uint8_t vf = 0, trusted = 0, spoofStatus = 0;
};

} // namespace vmksim
