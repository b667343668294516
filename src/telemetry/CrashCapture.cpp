#include "telemetry/CrashCapture.h"

#include "platform/AltSignalStack.h"
#include "platform/AppVersion.h"
#include "platform/OwnFile.h"
#include "telemetry/CrashFile.h"
#include "telemetry/TelemetryEnvironment.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <climits>
#include <cxxabi.h>
#include <exception>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unwind.h>
#include <unistd.h>

namespace zorvik::CrashCapture {

namespace {

constexpr int kCaught[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};

// Everything the handler needs, prepared at install: it only reads these.
int gFolderFd = -1;
char gPartName[64];
char gCrashName[64];
char gHeader[512];
std::size_t gHeaderLength = 0;
// Set by the terminate handler before it aborts.
char gException[256];
std::atomic<bool> gHasException{false};
// The thread writing the file; others that crash meanwhile wait for it to
// end the process.
std::atomic<pid_t> gWriter{0};
std::terminate_handler gPreviousTerminate = nullptr;

std::filesystem::path& folderPath() {
    static std::filesystem::path path;
    return path;
}

// Buffered writes of text and numbers with no allocation and no locale.
class Out {
public:
    explicit Out(int fd) : fd_(fd) {}
    ~Out() { flush(); }

    void put(std::string_view text) {
        for (char c : text) {
            if (length_ == sizeof buffer_)
                flush();
            buffer_[length_++] = c;
        }
    }
    void decimal(long long value) {
        char digits[24];
        int n = 0;
        const bool negative = value < 0;
        unsigned long long v = negative ? 0ULL - static_cast<unsigned long long>(value) : value;
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v);
        if (negative)
            put("-");
        while (n)
            put(std::string_view(&digits[--n], 1));
    }
    void hex(std::uintptr_t value) {
        char digits[2 * sizeof value];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value & 0xf];
            value >>= 4;
        } while (value);
        while (n)
            put(std::string_view(&digits[--n], 1));
    }
    void line(std::string_view key, long long value) {
        put(key);
        put(" ");
        decimal(value);
        put("\n");
    }
    void flush() {
        std::size_t done = 0;
        while (done < length_) {
            const ssize_t n = ::write(fd_, buffer_ + done, length_ - done);
            if (n <= 0 && errno != EINTR)
                break;
            if (n > 0)
                done += std::size_t(n);
        }
        length_ = 0;
    }

private:
    int fd_;
    char buffer_[2048];
    std::size_t length_ = 0;
};

// Where the crashing thread was interrupted.
std::uintptr_t crashSite(void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
    if (!uc)
        return 0;
#if defined(__x86_64__)
    return std::uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return std::uintptr_t(uc->uc_mcontext.pc);
#else
    return 0;
#endif
}

// Return addresses from the unwinder the C++ runtime already has loaded:
// it needs no loading or allocation first (unlike backtrace(), which
// would have to be called once at start-up to be safe here).
struct Trace {
    void* frames[CrashFile::maxFrames + 8];
    int count = 0;
};

_Unwind_Reason_Code collectFrame(_Unwind_Context* context, void* data) {
    auto* trace = static_cast<Trace*>(data);
    if (trace->count == int(std::size(trace->frames)))
        return _URC_END_OF_STACK;
    int beforeInstruction = 0;
    trace->frames[trace->count++] = reinterpret_cast<void*>(_Unwind_GetIPInfo(context, &beforeInstruction));
    return _URC_NO_REASON;
}

// The crash site, then the return addresses the unwinder finds beyond the
// handler's own frames (it walks through the signal frame to the site).
void writeFrames(Out& out, void* context) {
    Trace collected;
    _Unwind_Backtrace(collectFrame, &collected);
    void* const* trace = collected.frames;
    const int n = collected.count;
    const std::uintptr_t site = crashSite(context);
    int from = 0;
    for (int i = 0; i < n; ++i)
        if (std::uintptr_t(trace[i]) == site) {
            from = i + 1;
            break;
        }
    std::size_t written = 0;
    auto frame = [&](std::uintptr_t address) {
        if (written++ >= CrashFile::maxFrames)
            return;
        out.put("frame ");
        out.hex(address);
        out.put("\n");
    };
    if (site)
        frame(site);
    for (int i = from; i < n; ++i)
        frame(std::uintptr_t(trace[i]));
}

void copyMaps(Out& out, int fd) {
    out.flush();
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0)
        return;
    char chunk[4096];
    std::size_t copied = 0;
    while (copied < CrashFile::maxMapsBytes) {
        const ssize_t n = ::read(maps, chunk, std::min(sizeof chunk, CrashFile::maxMapsBytes - copied));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (::write(fd, chunk, std::size_t(n)) != n)
            break;
        copied += std::size_t(n);
    }
    ::close(maps);
}

void writeCrashFile(int sig, const siginfo_t* info, void* context) {
    const int fd =
        ::openat(gFolderFd, gPartName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    {
        Out out(fd);
        out.put(std::string_view(gHeader, gHeaderLength));
        out.line("signal", sig);
        out.line("code", info ? info->si_code : 0);
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        out.line("ended", now.tv_sec);
        if (gHasException.load()) {
            out.put("exception ");
            out.put(gException);
            out.put("\n");
        }
        writeFrames(out, context);
        out.put("maps\n");
        copyMaps(out, fd);
    }
    ::close(fd);
    ::renameat(gFolderFd, gPartName, gFolderFd, gCrashName);
}

void restoreDefaults() {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig : kCaught)
        ::sigaction(sig, &dfl, nullptr);
}

void onCrash(int sig, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    const pid_t self = ::gettid();
    pid_t writer = 0;
    if (!gWriter.compare_exchange_strong(writer, self)) {
        if (writer != self)
            for (;;)
                ::pause(); // the first crashing thread ends the process
        // A fault while writing: die by it without another file.
    } else {
        writeCrashFile(sig, info, context);
    }
    restoreDefaults();
    ::raise(sig); // delivered as the handler returns: the process dies by it
    errno = savedErrno;
}

// Notes the type of the exception nobody caught, then lets the usual
// handler print it and abort.
void onTerminate() {
    if (const std::type_info* type = abi::__cxa_current_exception_type()) {
        int status = -1;
        char* readable = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
        const std::string_view name = status == 0 && readable ? std::string_view(readable) : type->name();
        if (CrashFile::typeNameFits(name) && name.size() < sizeof gException) {
            std::memcpy(gException, name.data(), name.size());
            gException[name.size()] = '\0';
            gHasException.store(true);
        }
        std::free(readable);
    }
    if (gPreviousTerminate)
        gPreviousTerminate();
    std::abort();
}

// mkdir -p, each folder it makes 0700: the missing ones only, found from
// the end, so an existing parent costs one call.
bool makeFolder(const char* path) {
    if (::mkdir(path, 0700) == 0 || errno == EEXIST)
        return true;
    if (errno != ENOENT)
        return false;
    char parent[PATH_MAX];
    const std::size_t length = std::strlen(path);
    if (length >= sizeof parent)
        return false;
    std::memcpy(parent, path, length + 1);
    char* slash = std::strrchr(parent, '/');
    if (!slash || slash == parent)
        return false;
    *slash = '\0';
    return makeFolder(parent) && (::mkdir(path, 0700) == 0 || errno == EEXIST);
}

// The folder, opened without following a link, made first when missing.
// Few system calls: this runs on every start.
int openFolder(const std::filesystem::path& folder, bool& made) {
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(folder.c_str(), flags);
    made = fd < 0 && errno == ENOENT && makeFolder(folder.c_str());
    if (made)
        fd = ::open(folder.c_str(), flags);
    if (fd < 0)
        return -1;
    struct stat st {};
    const bool mine = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid();
    if (!mine || ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool install(const std::filesystem::path& folder) {
    if (gFolderFd >= 0)
        return true;
    // The folder lies in the settings folder, which must be this user's own
    // before anything is made in it: the settings refuse such a folder, and
    // so does the capture, without leaving a trace there.
    if (folder.empty() || !OwnFile::folderRefusal(folder.parent_path()).empty())
        return false;
    bool made = false;
    const int fd = openFolder(folder, made);
    if (fd < 0)
        return false;
    // Room for this run's file among the ones kept.
    if (!made)
        CrashFile::tidy(fd, CrashFile::keptFiles - 1);

    timespec began{};
    ::clock_gettime(CLOCK_REALTIME, &began);
    const long long start = began.tv_sec;
    const int pid = int(::getpid());
    std::snprintf(gPartName, sizeof gPartName, "%012lld-%d%s", start, pid, CrashFile::partSuffix.data());
    std::snprintf(gCrashName, sizeof gCrashName, "%012lld-%d%s", start, pid, CrashFile::crashSuffix.data());
    utsname system{};
    ::uname(&system);
    const std::string os = TelemetryEnvironment::osVersionFrom(system.release);
    const std::string arch = TelemetryEnvironment::architectureFrom(system.machine);
    const int length = std::snprintf(gHeader, sizeof gHeader, "%s\napp %s\nos %s\narch %s\ndevice Linux\nbegan %lld\n",
                                     CrashFile::magicLine.data(), appVersion().c_str(), os.c_str(), arch.c_str(),
                                     start);
    if (length <= 0 || std::size_t(length) >= sizeof gHeader) {
        ::close(fd);
        return false;
    }
    gHeaderLength = std::size_t(length);

    static AltSignalStack mainThreadStack;

    gFolderFd = fd;
    folderPath() = folder;
    struct sigaction action {};
    action.sa_sigaction = onCrash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : kCaught)
        ::sigaction(sig, &action, nullptr);
    gPreviousTerminate = std::set_terminate(onTerminate);
    return true;
}

const std::filesystem::path& folder() { return folderPath(); }

} // namespace zorvik::CrashCapture
