// Reads a host description and checks every rule it must keep; loads the
// run's host from the environment.
#include <cstdlib>
#include <cstring>

#include <memory>
#include <span>

#include <nlohmann/json.hpp>

#include "host.h"
#include "io.h"
#include "state.h"

namespace vmksim {

namespace {

using nlohmann::json;

// Leaves HostError::path empty, so runHost reports the reason under the host description's name.
// `where` is the place within the JSON, such as families.urvo.devices[0].handle.
[[noreturn]] void fail(const std::string &where, const std::string &what) {
   throw HostError{where + ": " + what};
}

// A number is a JSON integer or a "0x"-prefixed hexadecimal string; either
// is read as 64 bits on every build. Returns false for anything else.
struct Number {
   // Sign and magnitude are kept apart so that one type holds both UINT64_MAX and the lowest
   // int64_t; unsignedIn, signed32 and readRule then apply their own ranges.
   bool negative = false;
   uint64_t magnitude = 0;
};

// Needs the prefix and at least one digit. As `out` is untouched on failure, registerKey can try
// parseDecimal next on the same variable. "0x1F" gives 1, then 1 << 4 | 15 = 31.
bool parseHex(const std::string &text, uint64_t &out) {
   if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
      return false;
   uint64_t v = 0;
   for (size_t i = 2; i < text.size(); i++) {
      char c = text[i];
      unsigned d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return false;
      if (v >> 60) return false; // would overflow 64 bits
      v = v << 4 | d;
   }
   out = v;
   return true;
}

Number number(const json &j, const std::string &where) {
   Number n;
   // The library's is_number_integer is true for unsigned values too, so this test must come first
   // to keep those above INT64_MAX whole. A fraction, even 1.0, matches neither and is refused.
   if (j.is_number_unsigned()) {
      n.magnitude = j.get<uint64_t>();
   } else if (j.is_number_integer()) {
      int64_t v = j.get<int64_t>();
      n.negative = v < 0;
      // Negated as unsigned, because negating the lowest int64_t as signed would overflow. For -5
      // this gives 5.
      n.magnitude = n.negative ? 0 - static_cast<uint64_t>(v) : v;
   } else if (j.is_string()) {
      if (!parseHex(j.get<std::string>(), n.magnitude))
         fail(where, "not a number");
   } else {
      fail(where, "not a number");
   }
   return n;
}

// `max` is inclusive and is the caller's limit for the field, such as 31 for a device number, so
// that a value too large is reported rather than cut short on assignment.
uint64_t unsignedIn(const json &j, const std::string &where, uint64_t max) {
   Number n = number(j, where);
   if ((n.negative && n.magnitude != 0) || n.magnitude > max)
      fail(where, "out of range");
   return n.magnitude;
}

int64_t signed32(const json &j, const std::string &where) {
   Number n = number(j, where);
   // Accepts -2147483648 to 2147483647, so readRule's cast to int32_t loses nothing. A hexadecimal
   // string has no sign here: "0xffffffff" is out of range, and -1 must be written as -1.
   if (n.negative ? n.magnitude > 0x80000000u : n.magnitude > 0x7fffffffu)
      fail(where, "out of range");
   return n.negative ? -static_cast<int64_t>(n.magnitude)
                     : static_cast<int64_t>(n.magnitude);
}

// Register keys: decimal, or hexadecimal with the prefix.
uint32_t registerKey(const std::string &key, const std::string &where) {
   uint64_t v = 0;
   if (!parseHex(key, v) && !parseDecimal(key, v)) fail(where, "bad register address");
   if (v > 0xffffffffu) fail(where, "register address out of range");
   return static_cast<uint32_t>(v);
}

std::string text(const json &j, const std::string &where) {
   if (!j.is_string()) fail(where, "not a string");
   std::string s = j.get<std::string>();
   // A text may fill its 32-byte field, then without a NUL.
   if (s.size() > TVDRV_TEXT_LEN) fail(where, "longer than 32 characters");
   // putText copies the text into a zero-filled field, where a NUL inside it would look like its
   // end.
   if (s.find('\0') != std::string::npos) fail(where, "holds a NUL");
   return s;
}

bool boolean(const json &j, const std::string &where) {
   if (!j.is_boolean()) fail(where, "not a boolean");
   return j.get<bool>();
}

const json &object(const json &j, const std::string &where,
                   std::span<const char *const> members) {
   if (!j.is_object()) fail(where, "not an object");
   for (auto &[key, value] : j.items()) {
      bool known = false;
      for (const char *m : members) known = known || key == m;
      if (!known) fail(where, "unknown member \"" + key + "\"");
   }
   return j;
}

const json &object(const json &j, const std::string &where,
                   std::initializer_list<const char *> members) {
   return object(j, where, std::span(members.begin(), members.size()));
}

const json &array(const json &j, const std::string &where, size_t max) {
   if (!j.is_array()) fail(where, "not an array");
   if (j.size() > max) fail(where, "more than " + std::to_string(max) + " entries");
   return j;
}

// Turns two digits into one byte: "0aff" gives 10 and 255, and an empty string gives no bytes. The
// string takes no prefix of its own, since the x of "0x" is not a digit.
std::vector<uint8_t> hexBytes(const std::string &s, const std::string &where) {
   if (s.size() % 2) fail(where, "odd number of hex digits");
   std::vector<uint8_t> out;
   out.reserve(s.size() / 2);
   for (size_t i = 0; i < s.size(); i += 2) {
      uint64_t v;
      if (!parseHex("0x" + s.substr(i, 2), v)) fail(where, "not hex");
      out.push_back(static_cast<uint8_t>(v));
   }
   return out;
}

Device readDevice(const json &j, const std::string &where, Family family,
                  uint32_t familyRegdumpLen) {
   object(j, where, {"handle", "bus", "device", "function", "vmnic", "driver",
                     "version", "fwVersion", "busInfo", "numVfs", "regdumpLen",
                     "eepromLen", "registers", "eeprom", "vfs"});
   Device d;
   d.family = family;
   if (!j.contains("handle")) fail(where, "no handle");
   d.handle = unsignedIn(j["handle"], where + ".handle", UINT64_MAX);
   if (d.handle == 0) fail(where + ".handle", "zero handle");
   if (j.contains("bus")) d.bus = unsignedIn(j["bus"], where + ".bus", 255);
   if (j.contains("device")) d.device = unsignedIn(j["device"], where + ".device", 31);
   if (j.contains("function"))
      d.function = unsignedIn(j["function"], where + ".function", 7);
   d.vmnic = j.contains("vmnic") ? text(j["vmnic"], where + ".vmnic") : "";
   d.driver = j.contains("driver") ? text(j["driver"], where + ".driver")
                                   : familyNames[family];
   d.version = j.contains("version") ? text(j["version"], where + ".version") : "1.0.0";
   d.fwVersion =
      j.contains("fwVersion") ? text(j["fwVersion"], where + ".fwVersion") : "1.0";
   if (j.contains("busInfo")) {
      d.busInfo = text(j["busInfo"], where + ".busInfo");
   } else {
      char bus[16];
      snprintf(bus, sizeof bus, "0000:%02x:%02x.%x", d.bus, d.device, d.function);
      d.busInfo = bus;
   }
   if (j.contains("numVfs")) d.numVfs = unsignedIn(j["numVfs"], where + ".numVfs", 255);
   d.regdumpLen = j.contains("regdumpLen")
                     ? unsignedIn(j["regdumpLen"], where + ".regdumpLen", UINT32_MAX)
                     : familyRegdumpLen;
   if (j.contains("eepromLen"))
      d.eepromLen = unsignedIn(j["eepromLen"], where + ".eepromLen", UINT32_MAX);
   if (j.contains("registers")) {
      const std::string w = where + ".registers";
      const json &regs = j["registers"];
      if (!regs.is_object()) fail(w, "not an object");
      for (auto &[key, value] : regs.items())
         d.registers[registerKey(key, w + "." + key)] =
            unsignedIn(value, w + "." + key, UINT32_MAX);
   }
   if (j.contains("eeprom")) {
      const json &e = j["eeprom"];
      if (!e.is_string()) fail(where + ".eeprom", "not a string");
      d.eeprom = hexBytes(e.get<std::string>(), where + ".eeprom");
      if (d.eeprom.size() > d.eepromLen) fail(where + ".eeprom", "longer than eepromLen");
   }
   d.vfs.assign(d.numVfs, Vf{});
   if (j.contains("vfs")) {
      const json &vfs = array(j["vfs"], where + ".vfs", d.numVfs);
      for (size_t i = 0; i < vfs.size(); i++) {
         const std::string w = where + ".vfs[" + std::to_string(i) + "]";
         object(vfs[i], w, {"trusted", "spoofchk"});
         if (vfs[i].contains("trusted"))
            d.vfs[i].trusted = boolean(vfs[i]["trusted"], w + ".trusted");
         if (vfs[i].contains("spoofchk"))
            d.vfs[i].spoofchk = boolean(vfs[i]["spoofchk"], w + ".spoofchk");
      }
   }
   d.hostVfs = d.vfs;
   return d;
}

Answer readAnswer(const json &j, const std::string &where,
                  const std::optional<int64_t> &callback) {
   object(j, where, {"vmnic", "numVfs", "regdumpLen", "eepromLen", "devices",
                     "devCount"});
   Answer a;
   bool forInfo = false, forList = false;
   if (j.contains("vmnic")) a.vmnic = text(j["vmnic"], where + ".vmnic"), forInfo = true;
   if (j.contains("numVfs"))
      a.numVfs = unsignedIn(j["numVfs"], where + ".numVfs", 255), forInfo = true;
   if (j.contains("regdumpLen"))
      a.regdumpLen = unsignedIn(j["regdumpLen"], where + ".regdumpLen", UINT32_MAX),
      forInfo = true;
   if (j.contains("eepromLen"))
      a.eepromLen = unsignedIn(j["eepromLen"], where + ".eepromLen", UINT32_MAX),
      forInfo = true;
   if (j.contains("devices")) {
      const json &list = array(j["devices"], where + ".devices", 255);
      std::vector<AnswerDevice> devices;
      for (size_t i = 0; i < list.size(); i++) {
         const std::string w = where + ".devices[" + std::to_string(i) + "]";
         object(list[i], w, {"handle", "bus", "device", "function"});
         AnswerDevice d;
         if (!list[i].contains("handle")) fail(w, "no handle");
         d.handle = unsignedIn(list[i]["handle"], w + ".handle", UINT64_MAX);
         if (list[i].contains("bus")) d.bus = unsignedIn(list[i]["bus"], w + ".bus", 255);
         if (list[i].contains("device"))
            d.device = unsignedIn(list[i]["device"], w + ".device", 31);
         if (list[i].contains("function"))
            d.function = unsignedIn(list[i]["function"], w + ".function", 7);
         devices.push_back(d);
      }
      a.devices = devices;
      forList = true;
   }
   if (j.contains("devCount"))
      a.devCount = unsignedIn(j["devCount"], where + ".devCount", 255), forList = true;
   if (callback) {
      if ((*callback == TVDRV_CB_ACCESS_100B || *callback == TVDRV_CB_ACCESS_5KB) &&
          (forInfo || forList))
         fail(where, "only {} is allowed for callbacks 16 and 19");
      if (*callback == TVDRV_CB_ACCESS_500B && forList)
         fail(where, "devices and devCount are for callback 18");
      if (*callback == TVDRV_CB_ACCESS_3KB && forInfo)
         fail(where, "only devices and devCount for callback 18");
   }
   return a;
}

FaultRule readRule(const json &j, const std::string &where) {
   object(j, where, {"family", "callback", "cmd", "handle", "address", "offset",
                     "vf", "nth", "rc", "status", "answer", "silent"});
   FaultRule r;
   if (j.contains("family")) {
      if (!j["family"].is_string()) fail(where + ".family", "not a string");
      r.family = familyNamed(j["family"].get<std::string>());
      if (!r.family) fail(where + ".family", "unknown family");
   }
   if (j.contains("callback")) {
      Number n = number(j["callback"], where + ".callback");
      if (n.magnitude > 0x7fffffffu) fail(where + ".callback", "out of range");
      r.callback = n.negative ? -static_cast<int64_t>(n.magnitude)
                              : static_cast<int64_t>(n.magnitude);
   }
   if (j.contains("cmd")) r.cmd = unsignedIn(j["cmd"], where + ".cmd", UINT32_MAX);
   if (j.contains("handle")) r.handle = unsignedIn(j["handle"], where + ".handle", UINT64_MAX);
   if (j.contains("address"))
      r.address = unsignedIn(j["address"], where + ".address", UINT32_MAX);
   if (j.contains("offset"))
      r.offset = unsignedIn(j["offset"], where + ".offset", UINT32_MAX);
   if (j.contains("vf")) r.vf = unsignedIn(j["vf"], where + ".vf", 255);
   if (j.contains("nth")) {
      r.nth = unsignedIn(j["nth"], where + ".nth", UINT64_MAX);
      if (*r.nth == 0) fail(where + ".nth", "counts from 1");
   }
   int actions =
      j.contains("rc") + j.contains("status") + j.contains("answer") + j.contains("silent");
   if (actions > 1) fail(where, "more than one action");
   std::optional<int64_t> callback = r.callback;
   if (r.address) callback = TVDRV_CB_ACCESS_100B;
   if (r.offset || r.vf) callback = TVDRV_CB_ACCESS_5KB;
   if (j.contains("rc")) {
      r.action = FaultRule::RC;
      r.value = static_cast<int32_t>(signed32(j["rc"], where + ".rc"));
      if (r.value == 0) fail(where + ".rc", "must not be 0");
   } else if (j.contains("status")) {
      r.action = FaultRule::STATUS;
      r.value = static_cast<int32_t>(signed32(j["status"], where + ".status"));
   } else if (j.contains("answer")) {
      r.action = FaultRule::ANSWER;
      r.answer = readAnswer(j["answer"], where + ".answer", callback);
   } else if (j.contains("silent")) {
      const json &silent = j["silent"];
      if (!silent.is_boolean() || !silent.get<bool>()) fail(where + ".silent", "only true is allowed");
      r.action = FaultRule::SILENT;
   }
   return r;
}

} // namespace

void loadHost(const std::string &source, Host &host) {
   json j;
   try {
      j = json::parse(source);
   } catch (const json::parse_error &e) {
      throw HostError{std::string("not valid JSON: ") + e.what()};
   }
   object(j, "host", {"families", "faults"});
   if (j.contains("families")) {
      object(j["families"], "families", familyNames);
      for (auto &[name, value] : j["families"].items()) {
         const std::string where = "families." + name;
         Family f = *familyNamed(name);
         FamilyModel &model = host.families[f];
         object(value, where, {"open", "regdumpLen", "devices"});
         model.loaded = true;
         if (value.contains("open")) model.open = boolean(value["open"], where + ".open");
         if (value.contains("regdumpLen"))
            model.regdumpLen =
               unsignedIn(value["regdumpLen"], where + ".regdumpLen", UINT32_MAX);
         if (value.contains("devices")) {
            const json &list = array(value["devices"], where + ".devices", 255);
            for (size_t i = 0; i < list.size(); i++)
               model.devices.push_back(readDevice(
                  list[i], where + ".devices[" + std::to_string(i) + "]", f,
                  model.regdumpLen));
         }
      }
   }
   if (j.contains("faults")) {
      const json &rules = array(j["faults"], "faults", SIZE_MAX);
      for (size_t i = 0; i < rules.size(); i++)
         host.faults.push_back(readRule(rules[i], "faults[" + std::to_string(i) + "]"));
   }
   for (FamilyModel &model : host.families)
      for (Device &d : model.devices)
         if (!host.byHandle.emplace(d.handle, &d).second)
            fail("families." + std::string(familyNames[d.family]), "duplicate handle " +
                                                                       std::to_string(d.handle));
}

namespace {

Host runHostModel;
// Runs in process keep the host as it was read, before any run changed it,
// and restore it for each run.
// Made only then, so that a plain run does not construct it.
std::unique_ptr<Host> asRead;
// keepAsRead stays set once restoreHost has been called; restore asks the next runHost for one
// copy and is then cleared.
bool keepAsRead = false, restore = false;
enum { NOT_LOADED, LOADED, UNUSABLE } loaded = NOT_LOADED;

// byHandle of a copied host points into the copy's devices.
void indexHandles(Host &host) {
   // The copied pointers are addresses from the first read, which the assignment need not keep.
   // Emplace's result can be ignored, as loadHost has already refused duplicates.
   host.byHandle.clear();
   for (FamilyModel &model : host.families)
      for (Device &d : model.devices) host.byHandle.emplace(d.handle, &d);
}

} // namespace

// Does no copying itself; runHost does it on its next call. A host found unusable stays so and is
// not read again.
void restoreHost() {
   keepAsRead = true;
   // A host read before without its copy is read anew.
   if (loaded == LOADED && !asRead) {
      runHostModel = Host{};
      loaded = NOT_LOADED;
   }
   restore = loaded == LOADED;
}

Host *runHost() {
   // restore is set only when asRead exists, so the dereference holds.
   if (restore) {
      runHostModel = *asRead;
      indexHandles(runHostModel);
      restore = false;
   }
   if (loaded == NOT_LOADED) {
      const char *path = getenv("VMKSIM_HOST");
      const bool builtIn = !path || !*path;
      const std::string where = builtIn ? "(built-in host)" : path;
      try {
         std::string text = defaultHostJson, error;
         if (!builtIn && !readFile(path, false, text, error)) throw HostError{error};
         loadHost(text, runHostModel);
         // Follows loadHost, as it works on the devices read there, and precedes the copy, so that
         // a restored host includes the stored state.
         loadState(runHostModel);
         if (keepAsRead) asRead = std::make_unique<Host>(runHostModel);
         loaded = LOADED;
      } catch (const HostError &e) {
         report(e.path.empty() ? where : e.path, e.reason);
         loaded = UNUSABLE;
      } catch (const std::exception &e) {
         report(where, e.what());
         loaded = UNUSABLE;
      }
   }
   // The pointer is the same on each successful call, but pointers to devices within the host do
   // not outlast a restore, which is why beginInProcessRun clears the sessions.
   return loaded == LOADED ? &runHostModel : nullptr;
}

} // namespace vmksim
