// The platform binding's lock path, on the simulated platform (beside the
// state file, none without one) and on a host (platform/esxi/vf_lock.c,
// built here with the lock directory /run/tarvex-test).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tarvex_platform.h"

extern "C" int tarvex_esxi_VfLockPath(const char *family, vmk_uint64 deviceHandle, char *path,
                                      size_t size);

namespace {

using LockPath = int (*)(const char *, vmk_uint64, char *, size_t);

struct Answer {
   int rc;
   std::string path; // what the buffer holds afterwards
};

// One call with a buffer of `size` bytes, set to '#' before.
Answer call(LockPath lockPath, const char *family, vmk_uint64 handle, size_t size = 256) {
   char buffer[256];
   memset(buffer, '#', sizeof buffer);
   const int rc = lockPath(family, handle, buffer, size);
   return {rc, std::string(buffer, strnlen(buffer, sizeof buffer))};
}

const std::string UNTOUCHED(256, '#');

struct Environment {
   explicit Environment(const char *state) {
      if (state) setenv("VMKSIM_STATE", state, 1);
      else unsetenv("VMKSIM_STATE");
   }
   ~Environment() { unsetenv("VMKSIM_STATE"); }
};

} // namespace

TEST(SimLockPathTest, SimulatedPlatformLocksBesideTheStateFile) {
   Environment env("/tmp/s/state.json");
   struct Row {
      const char *family;
      vmk_uint64 handle;
      const char *path;
   };
   for (const Row &r : {Row{"zormi", 0x3000, "/tmp/s/state.json.zormi-3000.lock"},
                        Row{"urvo", 0xABCDEF0123456789ull, "/tmp/s/state.json.urvo-abcdef0123456789.lock"},
                        Row{"p3", 0, "/tmp/s/state.json.p3-0.lock"}}) {
      SCOPED_TRACE(r.path);
      const Answer a = call(tarvex_VfLockPath, r.family, r.handle);
      EXPECT_EQ(a.rc, 0);
      EXPECT_EQ(a.path, r.path);
   }
}

TEST(SimLockPathTest, SimulatedPlatformWithoutStateFileKeepsNoLock) {
   for (const char *state : {static_cast<const char *>(nullptr), ""}) {
      Environment env(state);
      const Answer a = call(tarvex_VfLockPath, "zormi", 0x3000);
      EXPECT_EQ(a.rc, TARVEX_NO_LOCK);
      EXPECT_EQ(a.path, UNTOUCHED);
   }
}

TEST(SimLockPathTest, HostLocksInItsLockDirectory) {
   Environment env(nullptr); // the host's binding reads no environment
   const Answer zormi = call(tarvex_esxi_VfLockPath, "zormi", 0x3000);
   EXPECT_EQ(zormi.rc, 0);
   EXPECT_EQ(zormi.path, "/run/tarvex-test/tarvex-zormi-3000.lock");
   const Answer a = call(tarvex_esxi_VfLockPath, "pemrax", 0xABCDEF0123456789ull);
   EXPECT_EQ(a.rc, 0);
   EXPECT_EQ(a.path, "/run/tarvex-test/tarvex-pemrax-abcdef0123456789.lock");
}

// On both platforms: a family that is no plain word [a-z0-9]+ is refused
// before anything is written, and a path that does not fit with its NUL.
TEST(SimLockPathTest, OddFamilyOrShortBufferIsRefusedOnBothPlatforms) {
   Environment env("/tmp/s/state.json");
   struct Platform {
      const char *name;
      LockPath lockPath;
      std::string path; // of zormi 0x3000
   };
   for (const Platform &p :
        {Platform{"simulated", tarvex_VfLockPath, "/tmp/s/state.json.zormi-3000.lock"},
         Platform{"host", tarvex_esxi_VfLockPath, "/run/tarvex-test/tarvex-zormi-3000.lock"}}) {
      SCOPED_TRACE(p.name);
      for (const char *family : {static_cast<const char *>(nullptr), "", "Zormi", "zor mi",
                                 "../zormi", "zormi/x", "zormi-1", "zörmi"}) {
         SCOPED_TRACE(family ? family : "null");
         const Answer a = call(p.lockPath, family, 0x3000);
         EXPECT_EQ(a.rc, EINVAL);
         EXPECT_EQ(a.path, UNTOUCHED);
      }
      EXPECT_EQ(p.lockPath("zormi", 0x3000, nullptr, 64), EINVAL);
      const Answer fits = call(p.lockPath, "zormi", 0x3000, p.path.size() + 1);
      EXPECT_EQ(fits.rc, 0);
      EXPECT_EQ(fits.path, p.path);
      for (size_t size : {p.path.size(), size_t{1}, size_t{0}}) {
         SCOPED_TRACE("size " + std::to_string(size));
         const Answer a = call(p.lockPath, "zormi", 0x3000, size);
         EXPECT_EQ(a.rc, ENAMETOOLONG);
         EXPECT_EQ(a.path, UNTOUCHED);
      }
   }
}
