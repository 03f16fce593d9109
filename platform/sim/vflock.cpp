// The program's platform binding on the simulated platform: the lock file
// that changes of one device's VF privileges take, beside the state file.
// Without a state file nothing outlives a run, and there is no lock.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "state.h"
#include "tarvex_platform.h"

namespace {

// A family name that can stand in a file name: [a-z0-9]+.
bool plainWord(const char *word) {
   if (!word || !*word) return false;
   for (const char *c = word; *c; c++)
      if (!((*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9'))) return false;
   return true;
}

} // namespace

// PATH.FAMILY-HANDLE.lock for VMKSIM_STATE=PATH, HANDLE in lower-case hex.
extern "C" int tarvex_VfLockPath(const char *family, vmk_uint64 deviceHandle, char *path,
                                 size_t size) {
   if (!plainWord(family) || !path) return EINVAL;
   const char *state = vmksim::statePath();
   if (!state) return TARVEX_NO_LOCK;
   char handle[17];
   snprintf(handle, sizeof handle, "%" PRIx64, static_cast<uint64_t>(deviceHandle));
   // PATH "." FAMILY "-" HANDLE ".lock" and the NUL.
   const size_t length = strlen(state) + 1 + strlen(family) + 1 + strlen(handle) + 5;
   if (length >= size) return ENAMETOOLONG;
   snprintf(path, size, "%s.%s-%s.lock", state, family, handle);
   return 0;
}
