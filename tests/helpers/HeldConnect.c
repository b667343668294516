// Preloaded into a program (LD_PRELOAD), holds each of its connects on a
// local socket for ZORVIK_TEST_HOLD_CONNECT_MS milliseconds before making
// it: a launch then looks for a running one as slowly as on a loaded
// machine, which widens the moment two launches at the same instant both
// find nobody.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <time.h>

int connect(int fd, const struct sockaddr* address, socklen_t length) {
    static int (*real)(int, const struct sockaddr*, socklen_t);
    if (!real)
        real = (int (*)(int, const struct sockaddr*, socklen_t))dlsym(RTLD_NEXT, "connect");
    const char* held = getenv("ZORVIK_TEST_HOLD_CONNECT_MS");
    if (held && address && address->sa_family == AF_UNIX) {
        const long ms = atol(held);
        struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
        while (nanosleep(&pause, &pause) != 0) {
        }
    }
    return real(fd, address, length);
}
