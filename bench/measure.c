/* Runs a program repeatedly and reports, per timed run, its wall time and its
 * peak resident memory.
 *
 *   measure WARMUPS RUNS PROGRAM [ARG...]
 *
 * Prints one line "NANOSECONDS MAXRSS_KIB" per timed run on standard output.
 * The program's standard output and standard error go to /dev/null. Exits 1
 * when a run does not exit with status 0.
 *
 * The runs are forked from this small launcher, not from the Python driver:
 * Linux carries the resident high-water mark of the forking process over into
 * the child's ru_maxrss at exec, so a large parent would hide the program's
 * own peak. This launcher is about 1 MiB resident, the floor of every figure.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long nowNs(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

/* One run: returns 0 and fills ns/kib, or -1 when the run failed. */
static int runOnce(char **argv, int devnull, long long *ns, long *kib)
{
    long long start = nowNs();
    pid_t pid = fork();
    if (pid < 0) {
        perror("measure: fork");
        return -1;
    }
    if (pid == 0) {
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
        execvp(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid) {
        perror("measure: wait4");
        return -1;
    }
    *ns = nowNs() - start;
    *kib = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "measure: %s: exit status %d (signal %d)\n", argv[0],
                WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        return -1;
    }
    return 0;
}

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: measure WARMUPS RUNS PROGRAM [ARG...]\n");
        return 2;
    }
    int warmups = atoi(argv[1]);
    int runs = atoi(argv[2]);
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull < 0) {
        perror("measure: /dev/null");
        return 2;
    }
    for (int i = 0; i < warmups + runs; i++) {
        long long ns;
        long kib;
        if (runOnce(argv + 3, devnull, &ns, &kib) != 0)
            return 1;
        if (i >= warmups)
            printf("%lld %ld\n", ns, kib);
    }
    return 0;
}
