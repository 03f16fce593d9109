/*
 * Probe of the host start-up (platform/esxi/libc_start.c), linked with it
 * as the kit programs are. Its constructor counts its runs and those whose
 * caller is not the start-up's init in this program (the C library runs the
 * constructors itself when the start-up hands it a null init; glibc 2.17,
 * the hosts' C library, then runs none). main fails unless the program's
 * own init ran it, and it ran exactly once: a start-up that ran the
 * constructors twice (by the C library and by its init, or its init twice)
 * fails. The destructor says each time it runs, which must be once. Built
 * without the start-up, the probe asks for a C library newer than the
 * hosts' (the gate's refusal is checked on it); with TARVEX_PROBE_PRIVATE
 * it also asks for a GLIBC_PRIVATE symbol.
 */
#include <stdint.h>
#include <string.h>
#include <unistd.h>

static int constructorRuns, constructorRunsByOther;

static void say(const char *text) {
   if (write(STDOUT_FILENO, text, strlen(text)) < 0) _exit(2);
}

/* The program's own code, as the linker lays it out. */
extern const char __executable_start[], etext[];

__attribute__((constructor, noinline)) static void probeConstructor(void) {
   const uintptr_t caller = (uintptr_t)__builtin_return_address(0);
   const int inProgram = caller >= (uintptr_t)__executable_start && caller < (uintptr_t)etext;
   constructorRuns++;
   if (!inProgram) constructorRunsByOther++;
}

__attribute__((destructor)) static void probeDestructor(void) { say("destructor\n"); }

#ifdef TARVEX_PROBE_PRIVATE
extern int probePrivate;
__asm__(".symver probePrivate, __libc_enable_secure@GLIBC_PRIVATE");
#endif

int main(void) {
#ifdef TARVEX_PROBE_PRIVATE
   if (probePrivate < 0) return 3;
#endif
   if (constructorRuns == 0) {
      say("constructor not run\n");
      return 1;
   }
   if (constructorRuns > 1) {
      say("constructor run more than once\n");
      return 1;
   }
   if (constructorRunsByOther > 0) {
      say("constructor run by the C library, not by the program's init\n");
      return 1;
   }
   say("constructor run by the program's init\n");
   return 0;
}
