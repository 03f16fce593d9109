// Internal model of the simulated management library: the host it plays,
// its fault rules, trace and state store. Not seen by the program.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tvdrv_mgmtInterface.h"

namespace vmksim {

enum Family { URVO, PEMRAX, ZORMI, FAMILY_COUNT };
extern const char *const familyNames[FAMILY_COUNT];
// The family of that name, if any.
std::optional<Family> familyNamed(std::string_view name);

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

// The envelope size of callbacks 16 to 19.
inline constexpr uint32_t envelopeSizes[TVDRV_CB_NUMBER_OF_CALLBACKS] = {
   sizeof(tvdrv_Data100Bytes), sizeof(tvdrv_Data500Bytes), sizeof(tvdrv_Data3Kbytes),
   sizeof(tvdrv_Data5Kbytes)};

// What one invoke carries, decoded once; the fault rules and the trace read it.
struct Request {
   Family family = URVO;
   uint32_t callback = 0;
   uint64_t handle = 0;
   uint32_t cmd = 0;
   void *envelope = nullptr;
   uint32_t envelopeSize = 0;
   // Payload fields as sent, read before the answer (callbacks 16 and 19).
   // Filled only when fault rules or the trace will read them; zero else.
   uint32_t regCmd = 0, address = 0, value = 0;
   uint32_t nvmCmd = 0, config = 0, offset = 0, len = 0;
   uint8_t vf = 0, trusted = 0, spoofStatus = 0;
};

// host.cpp: parses and checks a host description; throws HostError.
struct HostError {
   std::string reason;
   std::string path = {}; // the file at fault; empty: the host description
};
void loadHost(const std::string &text, Host &host);
extern const char defaultHostJson[];
// The host of this run, read with its state once from the environment; null
// when it is unusable (reported once, on the first call).
Host *runHost();
// A decimal number of at most 64 bits, digits only.
bool parseDecimal(std::string_view text, uint64_t &out);

// faults.cpp: the first matching rule, or null; counts every rule.
FaultRule *matchFault(Host &host, const Request &req);
int applyFault(Host &host, const FaultRule &rule, const Request &req);

// trace.cpp: one JSON line per library call, appended before it returns.
bool traceEnabled();
void traceInit(const char *family, const std::string &name, int rc,
               const char *error);
// `handle` and `req` are null where the call carried none that could be read.
// A call that returned 0 also gets `reply`, read from the envelope after it.
void traceInvoke(const char *family, uint64_t callback, const uint64_t *handle,
                 const Request *req, int rc);
void traceDestroy(const char *family);

// state.cpp: the device state kept across runs under VMKSIM_STATE.
bool stateEnabled();
void loadState(Host &host); // throws HostError naming the state file
bool storeRegister(const Device &dev, uint32_t address, uint32_t value);
bool storeVf(const Device &dev, uint8_t vf, const Vf &state);

// io.cpp. Reads a whole file; false, with the reason in `error`, when it
// cannot be read (a missing file reads as empty where `missingIsEmpty`).
bool readFile(const char *path, bool missingIsEmpty, std::string &out, std::string &error);
// Writes all of `text` to `fd`, retrying interrupted writes; false (errno
// set) when it cannot.
bool writeAll(int fd, std::string_view text);

// Writes one "vmksim: ..." line to standard error.
void report(const std::string &path, const std::string &reason);

} // namespace vmksim
