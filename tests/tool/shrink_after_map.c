// Preloaded into the tool: a file whose name holds "shrinking" is cut to nothing right
// after the tool maps it, as another program writing it anew would. With
// SHIM_OTHER_SIGBUS set, a SIGBUS that is not the mapped page's comes right after the tool
// installs its handler: "fault" reads a page of another file cut short, "sent" raises it.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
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

static void other_sigbus(const char* how) {
    if (strcmp(how, "sent") == 0) {
        raise(SIGBUS);
        return;
    }
    char name[] = "/tmp/shim-other-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0 || ftruncate(fd, 4096) != 0) return;
    volatile const char* page = mmap(NULL, 4096, PROT_READ, MAP_PRIVATE, fd, 0);
    unlink(name);
    if (page == MAP_FAILED || ftruncate(fd, 0) != 0) return;
    (void)page[0];
}

int sigaction(int signal, const struct sigaction* action, struct sigaction* old) {
    static int (*real)(int, const struct sigaction*, struct sigaction*);
    if (real == NULL) real = (int (*)(int, const struct sigaction*, struct sigaction*))dlsym(RTLD_NEXT, "sigaction");
    const int result = real(signal, action, old);
    const char* how = getenv("SHIM_OTHER_SIGBUS");
    static int done;
    if (result == 0 && signal == SIGBUS && action != NULL && action->sa_handler != SIG_DFL && how != NULL && !done) {
        done = 1;
        other_sigbus(how);
    }
    return result;
}
