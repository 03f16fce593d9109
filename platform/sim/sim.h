// Internal model of the simulated management library: the host it plays,
// its fault rules, trace and state store. Not seen by the program.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tvdrv_mgmtInterface.h"

namespace vmksim {

enum Family { URVO, PEMRAX, ZORMI, FAMILY_COUNT };
extern const char *const familyNames[FAMILY_COUNT];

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
   enum Action { NONE, RC, STATUS, ANSWER } action = NONE;
   int32_t value = 0; // rc or status
   Answer answer;
   uint64_t seen = 0; // calls of this run matching all members but nth
};

struct Host {
   FamilyModel families[FAMILY_COUNT];
   std::vector<FaultRule> faults;
   std::unordered_map<uint64_t, Device *> byHandle;
};

// What one invoke carries, decoded once; the fault rules and the trace read it.
struct Request {
   Family family = URVO;
   uint32_t callback = 0;
   uint64_t handle = 0;
   uint32_t cmd = 0;
   void *envelope = nullptr;
   uint32_t envelopeSize = 0;
   // Payload fields as sent, read before the answer (callbacks 16 and 19).
   // Filled only when fault rules or the trace will read them: a dump
   // sends one request per byte.
   uint32_t regCmd, address, value;
   uint32_t nvmCmd, config, offset, len;
   uint8_t vf, trusted, spoofStatus;
};

// host.cpp: parses and checks a host description; throws HostError.
struct HostError {
   std::string reason;
   std::string path = {}; // the file at fault; empty: the host description
};
void loadHost(const std::string &text, Host &host);
extern const char defaultHostJson[];

// A register's value: the host's or a stored one, else the fill.
inline uint32_t registerOrFill(const Device &dev, uint32_t address) {
   if (!dev.registers.empty()) {
      auto it = dev.registers.find(address);
      if (it != dev.registers.end()) return it->second;
   }
   return 0x9E3779B9u * (address + 1u) + static_cast<uint32_t>(dev.handle);
}

// drivers.cpp: the simulated drivers' answers. Return the invoke's result.
int answerRequest(Host &host, const Request &req);
// The device `handle` of `family`, or null.
const Device *findDevice(const Host &host, Family family, uint64_t handle);
void answerDriverInfo(const Host &host, const Request &req);
void answerDeviceList(const Host &host, const Request &req);
uint32_t registerValue(const Device &dev, uint32_t address);

// faults.cpp: the first matching rule, or null; counts every rule.
FaultRule *matchFault(Host &host, const Request &req);
int applyFault(Host &host, const FaultRule &rule, const Request &req);

// trace.cpp: one JSON line per library call, appended before it returns.
bool traceEnabled();
void traceInit(const char *family, const std::string &name, int rc,
               const char *error);
// `handle` and `req` are null where the call carried none that could be read.
void traceInvoke(const char *family, uint64_t callback, const uint64_t *handle,
                 const Request *req, int rc);
void traceDestroy(const char *family);

// state.cpp: the device state kept across runs under VMKSIM_STATE.
bool stateEnabled();
void loadState(Host &host); // throws HostError naming the state file
bool storeRegister(const Device &dev, uint32_t address, uint32_t value);
bool storeVf(const Device &dev, uint8_t vf, const Vf &state);

// Reads a whole file; false, with the reason in `error`, when it cannot be
// read (a missing file reads as empty where `missingIsEmpty`).
bool readFile(const char *path, bool missingIsEmpty, std::string &out, std::string &error);

// Writes one "vmksim: ..." line to standard error.
void report(const std::string &path, const std::string &reason);

} // namespace vmksim
