/* A player program for the Play and Quit benchmarks. It is linked statically and
 * notes the monotonic clock before anything else, so that the instant it records is as
 * close to the launcher's exec as a program can see. It acts on its last argument, one
 * of the player arguments the benchmark gives the launcher:
 *
 *   --bench-stamp=FIFO     write the start instant (8 bytes, nanoseconds of
 *                          CLOCK_MONOTONIC) into FIFO, then exit with 0
 *   --bench-wait           delete $NIMBO_LAUNCHER_STARTING, then wait for a signal
 *   --bench-ignore-term    the same, ignoring SIGTERM
 */
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t stamp = (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
    const char* mode = argc > 1 ? argv[argc - 1] : "";

    static const char stamp_option[] = "--bench-stamp=";
    if (strncmp(mode, stamp_option, sizeof stamp_option - 1) == 0) {
        const int fd = open(mode + sizeof stamp_option - 1, O_WRONLY | O_CLOEXEC);
        if (fd < 0) return 1;
        const ssize_t written = write(fd, &stamp, sizeof stamp);
        close(fd);
        return written == (ssize_t)sizeof stamp ? 0 : 1;
    }
    if (strcmp(mode, "--bench-ignore-term") == 0) signal(SIGTERM, SIG_IGN);
    const char* starting = getenv("NIMBO_LAUNCHER_STARTING");
    if (starting != NULL && *starting != '\0') unlink(starting);
    for (;;) pause();
}
