// Device state kept across runs: register writes and VF privileges. Each
// change re-reads the file under an exclusive lock on PATH.lock, applies the
// one change and renames a new file over it, so parallel runs lose nothing.
// A VF read re-reads it too, under the same lock shared: another run may
// have changed the VF since this one started.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "io.h"
#include "reading.h"
#include "state.h"

namespace vmksim {

namespace {

using nlohmann::json;

// lockState's answer for a read that finds no lock file.
constexpr int NO_LOCK_FILE = -2;

// Parses a store: {"devices": {HANDLE: {"registers": {ADDR: V}, "vfs": {N: {...}}}}}
bool parseStore(const std::string &text, json &store, std::string &error) {
   // A missing file reads as empty text, so the first run starts here with a store that has no
   // devices.
   if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
      store = json{{"devices", json::object()}};
      return true;
   }
   try {
      store = json::parse(text);
   } catch (const json::parse_error &e) {
      error = std::string("not valid JSON: ") + e.what();
      return false;
   }
   auto bad = [&](const char *what) {
      error = std::string("not a state file: ") + what;
      return false;
   };
   if (!store.is_object() || !store.contains("devices") || !store["devices"].is_object())
      return bad("no devices object");
   for (auto &[handle, dev] : store["devices"].items()) {
      if (!dev.is_object()) return bad("device is not an object");
      if (dev.contains("registers")) {
         if (!dev["registers"].is_object()) return bad("registers is not an object");
         // The range is checked here because the later conversion to 32 bits would silently cut a
         // larger value: 4294967296 would become 0.
         for (auto &[address, value] : dev["registers"].items())
            if (!value.is_number_unsigned() || value.get<uint64_t>() > UINT32_MAX)
               return bad("register value is not a 32-bit number");
      }
      if (dev.contains("vfs")) {
         if (!dev["vfs"].is_object()) return bad("vfs is not an object");
         // A missing member reads as JSON null, which is not a boolean, so both flags must be
         // present.
         for (auto &[vf, state] : dev["vfs"].items())
            if (!state.is_object() || !state.value("trusted", json()).is_boolean() ||
                !state.value("spoofchk", json()).is_boolean())
               return bad("VF state is not two booleans");
      }
   }
   return true;
}

bool writeFile(const std::string &path, const std::string &text, std::string &error) {
   int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
   bool ok = fd >= 0 && writeAll(fd, text);
   // Some file systems report a failed write only at close, so its result counts too.
   if (fd >= 0 && close(fd) != 0) ok = false;
   if (!ok) error = std::string("cannot write: ") + strerror(errno);
   return ok;
}

// Takes the state's lock PATH.lock, exclusive for a change (creating the
// file), shared for a read. Returns the descriptor, whose close releases
// the lock; -1 with a vmksim line when it cannot be taken. A read finds
// no lock file where no change was ever made, and then reads without one:
// the file is only ever replaced whole.
int lockState(const char *path, bool exclusive) {
   const std::string lockPath = std::string(path) + ".lock";
   const int lock = exclusive ? open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)
                              : open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
   if (lock < 0) {
      if (!exclusive && errno == ENOENT) return NO_LOCK_FILE;
      report(path, "cannot lock " + lockPath + ": " + strerror(errno));
      return -1;
   }
   while (flock(lock, exclusive ? LOCK_EX : LOCK_SH) != 0) {
      if (errno != EINTR) {
         report(path, "cannot lock " + lockPath + ": " + strerror(errno));
         close(lock);
         return -1;
      }
   }
   return lock;
}

void unlockState(int lock) {
   if (lock >= 0) close(lock); // releases the lock
}

// Applies one change to the stored state; false (with a vmksim line) when
// it cannot be stored. The file is never left half-written.
template <class Change> bool storeChange(const Device &dev, Change change) {
   const char *path = statePath();
   std::string error;
   const int lock = lockState(path, true);
   if (lock < 0) return false;
   std::string text;
   json store;
   bool ok = readFile(path, true, text, error) && parseStore(text, store, error);
   if (ok) {
      change(store["devices"][std::to_string(dev.handle)]);
      const std::string tmp = std::string(path) + ".tmp";
      ok = writeFile(tmp, store.dump() + "\n", error);
      if (ok && rename(tmp.c_str(), path) != 0) {
         error = std::string("cannot replace: ") + strerror(errno);
         unlink(tmp.c_str());
         ok = false;
      }
   }
   if (!ok) report(path, "change not stored: " + error);
   unlockState(lock);
   return ok;
}

} // namespace

// Keeps register values and VF flags in a JSON file named by the environment, keyed by device
// handle. Loading lays the stored values over the devices of a host already built; storing hands
// one small edit to a shared routine that locks, reads, edits and replaces the file. Both paths
// parse through the same check, so the code after it can index members and convert values without
// testing their types. An empty variable counts as unset.
const char *statePath() {
   const char *path = getenv("VMKSIM_STATE");
   return path && *path ? path : nullptr;
}

bool stateEnabled() { return statePath() != nullptr; }

// The devices, their handle index and their VF lists must be in place before this runs. A file
// that cannot be read or parsed throws before any device is changed.
void loadState(Host &host) {
   const char *path = statePath();
   if (!path) return;
   std::string text, error;
   json store;
   if (!readFile(path, true, text, error) || !parseStore(text, store, error))
      throw HostError{error, path};
   for (auto &[key, dev] : store["devices"].items()) {
      uint64_t handle;
      // Keys that are no number or name no device of this host are passed over, not treated as
      // errors; they stay in the file.
      if (!parseDecimal(key, handle)) continue;
      auto it = host.byHandle.find(handle);
      if (it == host.byHandle.end()) continue;
      Device &d = *it->second;
      if (dev.contains("registers"))
         for (auto &[address, value] : dev["registers"].items()) {
            uint64_t a;
            if (parseDecimal(address, a) && a <= UINT32_MAX)
               d.registers[static_cast<uint32_t>(a)] = value.get<uint32_t>();
         }
      if (dev.contains("vfs"))
         for (auto &[vf, state] : dev["vfs"].items()) {
            uint64_t n;
            // With 4 VFs, keys 0 to 3 apply and a stored entry for 4 is ignored.
            if (parseDecimal(vf, n) && n < d.vfs.size())
               d.vfs[n] = Vf{state["trusted"].get<bool>(), state["spoofchk"].get<bool>()};
         }
   }
}

bool readVf(const Device &dev, uint8_t vf, Vf &state) {
   const char *path = statePath();
   const int lock = lockState(path, false);
   if (lock == -1) return false;
   std::string text, error;
   json store;
   const bool ok = readFile(path, true, text, error) && parseStore(text, store, error);
   unlockState(lock);
   if (!ok) {
      report(path, "VF state not read: " + error);
      return false;
   }
   const json &devices = store["devices"];
   const auto d = devices.find(std::to_string(dev.handle));
   if (d == devices.end() || !d->contains("vfs")) return true;
   const json &vfs = (*d)["vfs"];
   const auto stored = vfs.find(std::to_string(vf));
   if (stored != vfs.end())
      state = Vf{(*stored)["trusted"].get<bool>(), (*stored)["spoofchk"].get<bool>()};
   return true;
}

bool storeRegister(const Device &dev, uint32_t address, uint32_t value) {
   // Keys are decimal text, as parseDecimal reads them back: address 0x10 is stored under "16".
   return storeChange(dev, [&](json &d) { d["registers"][std::to_string(address)] = value; });
}

bool storeVf(const Device &dev, uint8_t vf, const Vf &state) {
   return storeChange(dev, [&](json &d) {
      // Both flags are written together, since parseStore rejects an entry that lacks either.
      d["vfs"][std::to_string(vf)] = {{"trusted", state.trusted}, {"spoofchk", state.spoofchk}};
   });
}

} // namespace vmksim
