#pragma once

#include <filesystem>

namespace zorvik {

// Notes how this process crashed, for the crash reporter of the next run
// (or of another instance still running). Installed first thing in main,
// before anything else can fault: it prepares the folder, the file name
// and the header, gives the main thread an alternate signal stack and
// takes SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP and SIGSYS, and
// std::terminate. At a crash the handler does only async-signal-safe
// work: it writes one bounded file (0600, in a 0700 folder, never through
// a link), then restores the default action and raises the signal again,
// so the process still dies by it. An uncaught C++ exception adds its
// demangled type (never its message) and aborts. Threads the project
// starts keep an AltSignalStack so their stack overflows are caught too.
namespace CrashCapture {

// Installs the capture writing into `folder` (made 0700 when missing).
// False, with nothing installed and nothing made, when the folder's parent
// is not this user's own (OwnFile::folderRefusal); false, with nothing
// installed, when the folder cannot be made or is not a folder of this user. Main thread, once; later calls do nothing.
bool install(const std::filesystem::path& folder);

// The folder given to a successful install; empty before or without one.
const std::filesystem::path& folder();

} // namespace CrashCapture

} // namespace zorvik
