/*
 * The program's platform binding on a host: changes of one device's VF
 * privileges lock /var/run/tarvex-FAMILY-HANDLE.lock (HANDLE in lower-case
 * hex), a file that every tarvex_cli run on the host names the same way.
 * The directory is TARVEX_VF_LOCK_DIR, which the build sets
 * (cmake/esxi.cmake); only the kit tests' build points it elsewhere.
 */
#include <errno.h>
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include "tarvex_platform.h"

#ifndef TARVEX_VF_LOCK_DIR
#define TARVEX_VF_LOCK_DIR "/var/run"
#endif

/* A family name that can stand in a file name: [a-z0-9]+. */
static int plainWord(const char *word) {
   if (!word || !*word) return 0;
   for (const char *c = word; *c; c++)
      if (!((*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9'))) return 0;
   return 1;
}

int tarvex_VfLockPath(const char *family, vmk_uint64 deviceHandle, char *path, size_t size) {
   if (!plainWord(family) || !path) return EINVAL;
   char handle[17];
   snprintf(handle, sizeof handle, "%" PRIx64, (uint64_t)deviceHandle);
   /* DIR "/tarvex-" FAMILY "-" HANDLE ".lock" and the NUL. */
   const size_t length =
      strlen(TARVEX_VF_LOCK_DIR) + 8 + strlen(family) + 1 + strlen(handle) + 5;
   if (length >= size) return ENAMETOOLONG;
   snprintf(path, size, "%s/tarvex-%s-%s.lock", TARVEX_VF_LOCK_DIR, family, handle);
   return 0;
}
