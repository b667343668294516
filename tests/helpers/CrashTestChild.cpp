// A small program that installs the crash capture and then dies the way it
// is asked to, so the capture is observed in a real crashing process.
//
//   zorvik_crash_test_child FOLDER null        writes through a null pointer
//   zorvik_crash_test_child FOLDER abort       calls abort()
//   zorvik_crash_test_child FOLDER exception   throws a std::runtime_error nobody catches
//   zorvik_crash_test_child FOLDER recursion   recurses until the stack runs out
//   zorvik_crash_test_child FOLDER bus         raises SIGBUS
//   zorvik_crash_test_child FOLDER queue-recursion
//                                              recurses on a SerialQueue's thread
//   zorvik_crash_test_child FOLDER exit        installs and exits normally
//
// Exits with 2 when the capture could not be installed, 3 for an unknown
// way to die.
#include "platform/SerialQueue.h"
#include "telemetry/CrashCapture.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

namespace {

int* volatile nowhere = nullptr;

// A real fault: in a sanitizer build the null-pointer check would end the
// process before the signal does.
[[gnu::noinline, gnu::no_sanitize("null")]] void writeThroughNull() { *nowhere = 1; }

[[gnu::noinline]] int recurse(int depth) {
    volatile char frame[512];
    frame[0] = char(depth);
    if (depth < 0) // never: keeps the recursion unbounded but not infinite to the compiler
        return 0;
    return recurse(depth + 1) + frame[0];
}

[[gnu::noinline]] void throwUncaught() { throw std::runtime_error("secret /home/x"); }

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || !zorvik::CrashCapture::install(argv[1]))
        return 2;
    const char* how = argv[2];
    if (std::strcmp(how, "null") == 0)
        writeThroughNull();
    else if (std::strcmp(how, "abort") == 0)
        std::abort();
    else if (std::strcmp(how, "exception") == 0)
        throwUncaught();
    else if (std::strcmp(how, "recursion") == 0)
        return recurse(1);
    else if (std::strcmp(how, "bus") == 0)
        std::raise(SIGBUS);
    else if (std::strcmp(how, "queue-recursion") == 0) {
        zorvik::SerialQueue queue("crash-test");
        queue.async([] { recurse(1); });
        for (;;)
            ::pause();
    } else if (std::strcmp(how, "exit") == 0)
        return 0;
    return 3;
}
