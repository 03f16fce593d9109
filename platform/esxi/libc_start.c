/*
 * Start-up of the programs built for a host, linked into the kit build only.
 *
 * A host's C library is glibc 2.17 or newer. The toolchain here is newer:
 * its start file calls __libc_start_main@GLIBC_2.34, under which the C
 * library runs the program's constructors itself, and its 32-bit fcntl is
 * fcntl@GLIBC_2.28. A program asking for either does not start on a host.
 * So the start file's call reaches the hidden definition below, which
 * forwards to the base version of __libc_start_main under the old protocol,
 * and the 32-bit program's fcntl (linked with --wrap=fcntl) reaches
 * fcntl@GLIBC_2.0.
 */
#include <stdarg.h>
#include <stddef.h>

typedef int (*tarvex_main_fn)(int, char **, char **);
typedef void (*tarvex_init_fn)(int, char **, char **);
typedef void (*tarvex_void_fn)(void);

/* The base version of __libc_start_main: the one every glibc has. */
extern int tarvex_libc_start_main_base(tarvex_main_fn main, int argc, char **argv,
                                       tarvex_init_fn init, tarvex_void_fn fini,
                                       tarvex_void_fn rtld_fini, void *stack_end);
#if defined(__x86_64__)
__asm__(".symver tarvex_libc_start_main_base, __libc_start_main@GLIBC_2.2.5");
#elif defined(__i386__)
__asm__(".symver tarvex_libc_start_main_base, __libc_start_main@GLIBC_2.0");
#else
#error "the host start-up knows x86-64 and 32-bit x86 only"
#endif

/* The program's .init section (crti.o and crtn.o) and its .init_array, as
 * the linker lays them out. .preinit_array is the dynamic linker's. */
extern void _init(void) __attribute__((visibility("hidden")));
extern const tarvex_init_fn __init_array_start[] __attribute__((visibility("hidden")));
extern const tarvex_init_fn __init_array_end[] __attribute__((visibility("hidden")));

/* What the old protocol's init does: under it, glibc 2.17 runs no
 * constructor of the program itself. */
static void tarvex_run_init(int argc, char **argv, char **envp) {
   _init();
   const size_t count = (size_t)(__init_array_end - __init_array_start);
   for (size_t i = 0; i < count; i++) __init_array_start[i](argc, argv, envp);
}

/* Called by the toolchain's start file with the new protocol's null init and
 * fini. fini stays null: the dynamic linker's rtld_fini, passed on, runs
 * .fini_array and _fini, once. */
__attribute__((visibility("hidden"))) int __libc_start_main(
    tarvex_main_fn main, int argc, char **argv, tarvex_void_fn init, tarvex_void_fn fini,
    tarvex_void_fn rtld_fini, void *stack_end) {
   (void)init;
   (void)fini;
   return tarvex_libc_start_main_base(main, argc, argv, tarvex_run_init, NULL, rtld_fini,
                                      stack_end);
}

#if defined(__i386__)
/* fcntl@GLIBC_2.0 takes the same commands as the newer one apart from the
 * record locks' 64-bit forms, which the program does not use. The third
 * argument is read as a pointer whatever the command, as glibc does. */
extern int tarvex_fcntl_base(int fd, int cmd, ...);
__asm__(".symver tarvex_fcntl_base, fcntl@GLIBC_2.0");

int __wrap_fcntl(int fd, int cmd, ...) {
   va_list ap;
   va_start(ap, cmd);
   void *arg = va_arg(ap, void *);
   va_end(ap);
   return tarvex_fcntl_base(fd, cmd, arg);
}
#endif
