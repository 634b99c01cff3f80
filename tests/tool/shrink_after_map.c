// Preloaded into the tool: a file whose name holds "shrinking" is cut to nothing right
// after the tool maps it, as another program writing it anew would.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    static void* (*real)(void*, size_t, int, int, int, off_t);
    if (real == NULL) real = (void* (*)(void*, size_t, int, int, int, off_t))dlsym(RTLD_NEXT, "mmap");
    void* mapped = real(address, length, protection, flags, fd, offset);
    if (mapped != MAP_FAILED && fd >= 0 && (flags & MAP_ANONYMOUS) == 0) {
        char link[64], path[4096];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t got = readlink(link, path, sizeof path - 1);
        if (got > 0) {
            path[got] = '\0';
            if (strstr(path, "shrinking") != NULL && truncate(path, 0) != 0) perror("truncate");
        }
    }
    return mapped;
}
