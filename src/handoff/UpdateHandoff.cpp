/*
 * Replaces the running application with a new version while its terminals live on, and holds both
 * ends of that exchange. The giving end runs from begin through installDone, launched and accepted
 * to a sender, and ends in senderCommitted, which exits, or finishRollback, which takes everything
 * back. The receiving end runs from beginReceiving through connected to a receiver, then to
 * handoffTakeOver and handoffCommitted. Blocking steps run on detached threads that hold a weak
 * pointer and answer through the main queue; on the giving end a generation count drops answers of
 * an earlier attempt. HandoffState's role says which stage is live.
 */
#include "handoff/UpdateHandoff.h"

#include "catalog/AppConfig.h"
#include "catalog/AppVariant.h"
#include "handoff/AppChrome.h"
#include "models/ChildEnvironment.h"
#include "handoff/HandoffState.h"
#include "models/Session.h"
#include "models/SessionStore.h"
#include "platform/AppVersion.h"
#include "platform/DetachedSpawn.h"
#include "handoff/HandoffFigures.h"
#include "platform/Log.h"
#include "platform/MainBundle.h"
#include "platform/MainQueue.h"
#include "terminal/HandoffPane.h"
#include "terminal/ProcessExitMonitor.h"
#include "terminal/PtyProcess.h"
#include "update/UpdateInstaller.h"
#include "handoff/HandoffWire.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <future>
#include <regex>
#include <thread>

extern char** environ;

namespace zorvik {

namespace fs = std::filesystem;

namespace {

// The desktop session a new instance needs to show itself, beside the
// variables every launch inherits.
constexpr std::array<std::string_view, 16> desktopVariables{
    "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP",
    "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM", "PATH", "SHELL", "USER", "LOGNAME", "LANG", "TMPDIR",
    "SSH_AUTH_SOCK", "XDG_DATA_DIRS"};

// Gives a descriptor tied to this one process, even if its number is used again later, or -1 on
// failure. It turns readable when the process ends, which oldVersionAlive relies on.
int pidfdOpen(pid_t pid) { return int(::syscall(SYS_pidfd_open, pid, 0)); }

// A negative value means no descriptor and is passed over, so fields that were never opened can be
// handed in. The caller's variable keeps its number and has to be reset where it lives on.
void closeDescriptor(int fd) {
    if (fd >= 0)
        ::close(fd);
}

// "{{x, y}, {w, h}}", the text the giving side writes for its window.
std::optional<QRect> frameFromText(const std::string& text) {
    // The origin may be negative, the size may not. "{{-20, 40}, {800, 600}}" gives x -20, y 40,
    // width 800 and height 600, while a width of -5 or a fraction such as 1.5 does not match.
    static const std::regex shape(R"(\s*\{\s*\{\s*(-?\d+)\s*,\s*(-?\d+)\s*\}\s*,\s*\{\s*(\d+)\s*,\s*(\d+)\s*\}\s*\}\s*)");
    std::smatch m;
    if (!std::regex_match(text, m, shape))
        return std::nullopt;
    // The pattern allows any number of digits, so std::stoi can still throw: 99999999999 matches
    // but does not fit an int. Such text counts as no frame.
    try {
        return QRect(std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]));
    } catch (...) {
        return std::nullopt;
    }
}

// Starts the installed application in a session of its own, with its
// standard streams on /dev/null and exactly `environment`.
std::optional<pid_t> spawnInstance(const fs::path& bundle, const UpdateHandoffServices::Environment& environment) {
    const fs::path program = bundle / "Contents" / "bin" / "zorvik";
    DetachedSpawn spawn;
    // Asked for the hand-over's figures, the new instance says its stages on
    // this process's standard error.
    for (int fd : {0, 1, 2})
        if (fd != 2 || !HandoffFigures::wanted())
            posix_spawn_file_actions_addopen(&spawn.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    std::vector<std::string> entries;
    for (const auto& [name, value] : environment)
        entries.push_back(name + "=" + value);
    // The pointers are taken only once `entries` is complete. Adding a string can move the earlier
    // ones, and pointers taken before that would dangle.
    std::vector<char*> envp;
    for (std::string& e : entries)
        envp.push_back(e.data());
    // posix_spawn reads the environment up to a null pointer, as it does the arguments.
    envp.push_back(nullptr);
    std::string path = program.string();
    std::array<char*, 2> argv{path.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number itself, so zero is the one result that means a child
    // was started and `pid` was filled in.
    if (posix_spawn(&pid, path.c_str(), &spawn.actions, &spawn.attr, argv.data(), envp.data()) != 0)
        return std::nullopt;
    return pid;
}

// A connected socket to the giving side's listener, checked to be held by
// `parent`; none after `tries` failed tries `pause` apart. Blocking.
std::optional<int> connectTo(const std::string& path, std::int32_t parent, int tries,
                             std::chrono::milliseconds pause,
                             const std::function<void(std::chrono::milliseconds)>& wait) {
    for (int attempt = 0; attempt < tries; ++attempt) {
        // The pause stands before the second and later tries, so three tries make two pauses and
        // the last failure returns at once. A failure of any kind, even of the address, uses up a
        // try.
        if (attempt > 0) {
            if (wait)
                wait(pause);
            else
                std::this_thread::sleep_for(pause);
        }
        // Non-blocking: a listener that never accepts (its queue full)
        // makes this a failed try instead of a wait without end.
        const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (s < 0)
            continue;
        const auto address = HandoffWire::unixAddress(path);
        if (!address) {
            ::close(s);
            continue;
        }
        int rc;
        do {
            // A signal may interrupt the call, which is then repeated within the same try.
            rc = ::connect(s, reinterpret_cast<const sockaddr*>(&address->address), address->length);
        } while (rc < 0 && errno == EINTR);
        // Once connected, the socket goes back to blocking for its later use. The listener is
        // checked before anything is sent; checkListener returns a refusal if it objects, hence
        // the negation. A returned socket belongs to the caller, the others are closed here.
        if (rc == 0 && ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) & ~O_NONBLOCK) == 0 &&
            !HandoffAuthenticator::checkListener(s, parent))
            return s;
        ::close(s);
    }
    return std::nullopt;
}

// The code of process `pid`, read on a worker from now on: the bundle's
// signature and the digest of a large program take a while, and the new
// instance needs longer than that to start and greet. The answer stands
// while the process runs the file it ran during the reading (only an exec
// changes that); otherwise the code is read again when asked.
std::function<HandoffAuthenticator::RunningCode()> readCodeEarly(
    pid_t pid, std::function<HandoffAuthenticator::RunningCode(pid_t)> read) {
    using Image = HandoffAuthenticator::Image;
    // The promise carries the image, while `code` and `failure` travel beside it. Both are written
    // before set_value and read only after get, so the future orders the two threads and no lock
    // is needed.
    auto reading = std::make_shared<std::promise<std::optional<Image>>>();
    auto code = std::make_shared<std::optional<HandoffAuthenticator::RunningCode>>();
    auto failure = std::make_shared<std::exception_ptr>();
    // Shared because the returned function can be copied and asked for several connections, while
    // a plain future gives its value only once.
    std::shared_future<std::optional<Image>> done = reading->get_future().share();
    std::thread([pid, read, reading, code, failure] {
        // The image is taken before and after the reading. Only if both are there and equal does
        // the result belong to one known file; an exec in between leaves the promise with no
        // image, and the code is then read again when asked for.
        const std::optional<Image> before = HandoffAuthenticator::image(pid);
        try {
            *code = read(pid);
        } catch (...) {
            *failure = std::current_exception();
        }
        // Reached even when the reading threw, so the promise is fulfilled on that path too and
        // whoever waits on it wakes up.
        const std::optional<Image> after = HandoffAuthenticator::image(pid);
        reading->set_value(before && before == after ? before : std::nullopt);
    }).detach();
    return [pid, read, done, code, failure]() -> HandoffAuthenticator::RunningCode {
        const std::optional<Image> readFrom = done.get();
        // Compared once more at the time of asking, since the process may have run another file
        // since then. A mismatch reads afresh on the asking thread, and a kept failure is passed
        // over as well, because it belonged to the earlier image.
        if (!readFrom || HandoffAuthenticator::image(pid) != readFrom)
            return read(pid);
        if (*failure)
            std::rethrow_exception(*failure);
        return **code;
    };
}

// The first frame of an accepted connection, read until `deadline`: the
// greeting when it is one. Blocking; on the accepting thread.
std::optional<HandoffMessages::Hello> readGreeting(int socket, std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    // Whole milliseconds, so less than one left counts as none. That also keeps a zero out of the
    // receive limit below, where zero means no limit. With 2500 ms left the limit becomes 2 s and
    // 500000 µs.
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    if (left <= 0)
        return std::nullopt;
    // A peer that sends half a frame and stops holds the read no longer
    // than the deadline.
    timeval limit{time_t(left / 1000), suseconds_t((left % 1000) * 1000)};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    pollfd p{socket, POLLIN, 0};
    int n;
    do {
        // Waits for the first byte; an interrupted wait starts again with the same number of
        // milliseconds.
        n = ::poll(&p, 1, int(left));
    } while (n < 0 && errno == EINTR);
    std::optional<HandoffMessages::Hello> hello;
    if (n > 0) {
        try {
            HandoffWire::Frame frame = HandoffWire::receive(socket);
            // Nothing in a greeting needs descriptors, so any that came with the frame are closed
            // at once; otherwise they would stay open in this process.
            HandoffWire::closeAll(frame.descriptors);
            // A frame that breaks off, a message that cannot be decoded and a message of another
            // kind all leave `hello` empty, so the caller handles them alike.
            HandoffMessage message = HandoffMessageJson::decode(std::move(frame.payload));
            if (auto* h = std::get_if<HandoffMessages::Hello>(&message))
                hello = std::move(*h);
        } catch (const HandoffWire::Failure&) {
        } catch (const HandoffMessageError&) {
        }
    }
    // Takes the limit off again: the connection may be kept, and its later reads must not end by
    // this time-out.
    const timeval none{};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
    return hello;
}

// The launched instance's connection with its greeting, checked; none when
// it did not come before `timeoutSeconds`. Whoever else connects first, or
// greets wrongly, is dropped without an answer (an answer would tell a
// stranger what is expected), and the wait goes on for the real one.
// Blocking; on the accepting thread.
struct GreetedConnection {
    // Owned by whoever holds the value. Nothing here closes it by itself, so a result that is
    // dropped has to have its socket closed first.
    int socket;
    HandoffMessages::Hello hello;
};
std::optional<GreetedConnection> acceptGreeted(int listening, double timeoutSeconds, pid_t launched,
                                               const std::function<std::optional<HandoffAuthenticator::Refusal>(
                                                   int, const HandoffMessages::Hello&)>& check) {
    using namespace std::chrono;
    // One deadline for the whole wait, which dropped connections do not extend: with 10 s in all,
    // a stranger dropped after 4 s leaves 6 s for the real instance. A negative time-out counts as
    // zero and ends at once.
    const auto deadline = steady_clock::now() + duration_cast<steady_clock::duration>(
                                                    duration<double>(std::max(timeoutSeconds, 0.0)));
    for (;;) {
        const double left = duration<double>(deadline - steady_clock::now()).count();
        if (left <= 0)
            return std::nullopt;
        std::optional<int> socket;
        try {
            socket = HandoffWire::acceptOne(listening, left);
        } catch (const HandoffWire::Failure&) {
            // A failure of the listener itself ends the wait, unlike a bad connection, which is
            // only dropped.
            return std::nullopt;
        }
        if (!socket)
            return std::nullopt;
        // The process is compared before anything is read, so a stranger that connects and stays
        // silent cannot use up the time meant for the launched instance.
        const std::optional<std::int32_t> peer = HandoffAuthenticator::peerPID(*socket);
        if (!peer || *peer != launched) {
            Log::write("handoff", "a connection from another process was dropped");
            ::close(*socket);
            continue;
        }
        std::optional<HandoffMessages::Hello> hello = readGreeting(*socket, deadline);
        // Without a greeting there is nothing to check, and a refusal is put in its place. Past
        // the test below, `hello` is therefore filled and `refusal` empty.
        std::optional<HandoffAuthenticator::Refusal> refusal =
            hello ? check(*socket, *hello) : std::optional(HandoffAuthenticator::Refusal::noPeer());
        if (!hello || refusal) {
            Log::write("handoff", "a connection was dropped: " +
                                      (hello ? refusal->text() : std::string("no greeting")));
            ::close(*socket);
            continue;
        }
        return GreetedConnection{*socket, std::move(*hello)};
    }
}

} // namespace

std::string UpdateHandoffFailure::description() const {
    switch (kind) {
    case Kind::signature:
        return "Zorvik could not read its own signature: " + detail;
    case Kind::socket:
        return "Zorvik could not open the socket to hand sessions over: " + detail;
    case Kind::swap:
        return "The new version could not be put in place: " + detail;
    case Kind::busy:
        return "An update is already being installed.";
    }
    return detail;
}

// ---- making ----

UpdateHandoff::UpdateHandoff(Services services) : services_(std::move(services)) {}

UpdateHandoff::~UpdateHandoff() {
    closeListener();
    closeDescriptor(newVersionPidfd_);
}

// Owned by a shared pointer from the start, because the steps on other threads take
// weak_from_this, which gives an empty pointer for an object without such an owner.
std::shared_ptr<UpdateHandoff> UpdateHandoff::make(Services services) {
    return std::shared_ptr<UpdateHandoff>(new UpdateHandoff(std::move(services)));
}

// Made on first use with default services and kept until the process ends. Callers on several
// threads get the same one, since the language makes a local static only once.
std::shared_ptr<UpdateHandoff> UpdateHandoff::sharedPointer() {
    static const std::shared_ptr<UpdateHandoff> instance = make({});
    return instance;
}

UpdateHandoff& UpdateHandoff::shared() { return *sharedPointer(); }

fs::path UpdateHandoff::bundle() const {
    return services_.bundle ? services_.bundle() : MainBundle::current().location;
}

// With services_.exit set this call may return, so the code after it must bear going on. Otherwise
// the buffered streams are written out and _exit ends the process without running static
// destructors or exit handlers.
void UpdateHandoff::exitProcess(int status) {
    if (services_.exit) {
        services_.exit(status);
        return;
    }
    std::fflush(nullptr);
    ::_exit(status);
}

// Starts from what HandoffLaunch keeps and adds the desktop's variables, the locale's and the one
// that asks for figures. LC_TIME passes by its prefix and LANG by the list; a variable that meets
// neither test passes only if HandoffLaunch keeps it.
UpdateHandoff::Services::Environment UpdateHandoff::inheritedEnvironment(const Services::Environment& environment) {
    Services::Environment kept = HandoffLaunch::inheritedEnvironment(environment);
    for (const auto& [name, value] : environment) {
        const bool desktop = std::find(desktopVariables.begin(), desktopVariables.end(), name) != desktopVariables.end();
        if (desktop || name.starts_with("LC_") || name == HandoffFigures::variable)
            kept[name] = value;
    }
    return kept;
}

// The variables of the hand-over are set after the inherited ones, so values left from an earlier
// hand-over, by which this process may itself have been started, are overwritten. A fault is
// passed on only in the test variant.
UpdateHandoff::Services::Environment UpdateHandoff::launchEnvironment(const Services::Environment& inherited,
                                                                      const std::string& socketPath,
                                                                      const std::string& token, pid_t parent,
                                                                      std::optional<HandoffTestFault> fault) {
    Services::Environment env = inherited;
    env[std::string(HandoffLaunch::socketVariable)] = socketPath;
    env[std::string(HandoffLaunch::tokenVariable)] = token;
    env[std::string(HandoffLaunch::parentVariable)] = std::to_string(parent);
    if (fault && AppVariants::current() == AppVariant::test)
        env[std::string(HandoffLaunch::faultVariable)] = std::string(rawValue(*fault));
    return env;
}

// ---- giving side ----

void UpdateHandoff::begin(Request request, SessionStore* store, Completion done) {
    // Refers to `done` where it stands, so it may be used only until `done` is moved into the
    // thread below.
    auto fail = [&done](Failure::Kind kind, std::string detail) { done(Failure{kind, std::move(detail)}); };
    HandoffState& state = HandoffState::shared();
    // Refused before any field is touched, so the attempt under way keeps its store, target and
    // generation.
    if (sender_ || state.role != HandoffRole::none)
        return fail(Failure::Kind::busy, {});

    // Every answer from a thread carries the number of its attempt. If the copy of attempt 1 ends
    // after attempt 2 began, it brings 1 against 2 and is dropped.
    const std::uint64_t generation = ++generation_;
    store_ = store;
    target_ = request.release;
    sessionsHandedOver_ = 0;
    limits_ = WatchdogVerdict::Limits{};
    // At least one second: a request for 0.2 gives 1, a request for 5 stays 5. Outside the test
    // variant the default limits hold.
    if (AppVariants::current() == AppVariant::test && request.trialSeconds)
        limits_.trial = WatchdogVerdict::Seconds(std::max(1.0, *request.trialSeconds));

    // Read while the old bundle is still installed. It is carried along to the authenticator,
    // which compares the new instance with it.
    HandoffAuthenticator::RunningCode own;
    try {
        own = services_.ownCode ? services_.ownCode() : HandoffAuthenticator::currentCode();
    } catch (const HandoffAuthenticator::Refusal& refusal) {
        return fail(Failure::Kind::signature, refusal.text());
    }

    const auto updates =
        services_.updatesDirectory ? services_.updatesDirectory() : UpdateInstaller::supportDirectory();
    if (const auto* error = std::get_if<std::string>(&updates))
        return fail(Failure::Kind::socket, *error);
    const fs::path folder = std::get<fs::path>(updates) / "handoff";
    std::error_code ec;
    // Starts from an empty folder, because a socket file left from an earlier run would still
    // occupy the path. The folder is narrowed to its owner before the socket is made in it.
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    if (!ec)
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec)
        return fail(Failure::Kind::socket, ec.message());

    const std::string socketPath = (folder / "h.sock").string();
    // A Unix socket address has room for only a short path. This is checked before the bundle is
    // swapped, so a failure here has nothing to undo.
    if (!HandoffWire::unixAddress(socketPath))
        return fail(Failure::Kind::socket, HandoffWire::Failure::malformed("socket path too long").text());

    socketDirectory_ = folder;
    // From here a second begin is refused as busy, so every way out of a failure has to set the
    // role back to none.
    state.role = HandoffRole::sending;

    // The copy takes a while: off the main thread, then back here.
    std::weak_ptr<UpdateHandoff> weak = weak_from_this();
    auto install = services_.install
                       ? services_.install
                       : [](const fs::path& staged, const fs::path& installed) {
                             return BundleSwap::install(staged, installed);
                         };
    const fs::path installed = bundle();
    std::thread([weak, install, staged = request.staged, installed, socketPath, generation, own,
                 fault = request.fault, done = std::move(done)]() mutable {
        std::optional<BundleSwap::Failure> failure;
        // An exception that left the thread's function would end the whole process, so it becomes
        // a failed copy and goes the usual way to installDone.
        try {
            failure = install(staged, installed);
        } catch (const std::exception& e) {
            failure = BundleSwap::Failure{BundleSwap::Failure::Kind::copy, e.what()};
        }
        MainQueue::post([weak, failure, socketPath, generation, own, fault, done = std::move(done)]() mutable {
            auto self = weak.lock();
            if (!self || self->generation_ != generation)
                return;
            self->installDone(std::move(failure), socketPath, std::move(own), fault, std::move(done));
        });
    }).detach();
}

void UpdateHandoff::installDone(std::optional<BundleSwap::Failure> failure, const std::string& socketPath,
                            HandoffAuthenticator::RunningCode own, std::optional<HandoffTestFault> fault,
                            Completion done) {
    HandoffState& state = HandoffState::shared();
    // The new bundle was not put in place, so there is no swap to roll back; only the role and the
    // socket's folder are undone.
    if (failure) {
        state.role = HandoffRole::none;
        cleanUpSocket();
        done(Failure{Failure::Kind::swap, failure->text()});
        return;
    }
    // From here the installed bundle is the new version. The flag tells finishRollback that the
    // old one has to be put back.
    swapped_ = true;
    // For failures between the swap and the launch, when no process has been started and no
    // terminal given away. It does not close the listener, so a caller that has opened it does
    // that first.
    auto undo = [this, &state](Failure failure, Completion& done) {
        BundleSwap::rollback(bundle());
        swapped_ = false;
        state.role = HandoffRole::none;
        cleanUpSocket();
        done(std::move(failure));
    };
    try {
        listener_ = HandoffWire::listen(socketPath);
    } catch (const HandoffWire::Failure& f) {
        return undo(Failure{Failure::Kind::socket, f.text()}, done);
    }
    // Goes to the new instance through its environment and has to come back in its greeting, which
    // ties the connection to this launch.
    const std::optional<std::string> token = HandoffAuthenticator::makeToken();
    if (!token) {
        closeListener();
        return undo(Failure{Failure::Kind::socket, "the system's random source failed"}, done);
    }
    // Taken before the spawn, so the time until ready includes the start of the process.
    const auto launchedAt = SteadyClock::now();
    HandoffFigures::stage("launch");
    const Services::Environment inherited = services_.environment
                                                ? services_.environment()
                                                : inheritedEnvironment(ChildEnvironment::processEnvironment());
    const Services::Environment environment = launchEnvironment(inherited, socketPath, *token, ::getpid(), fault);
    // A failed start is not judged here: it leaves `pid` empty, and launched then rolls back.
    const std::optional<pid_t> pid =
        services_.launch ? services_.launch(bundle(), environment) : spawnInstance(bundle(), environment);
    // The answer comes on a later turn, after the caller learnt the start.
    std::weak_ptr<UpdateHandoff> weak = weak_from_this();
    const std::uint64_t generation = generation_;
    MainQueue::post([weak, pid, launchedAt, token = *token, own = std::move(own), generation]() mutable {
        auto self = weak.lock();
        if (self && self->generation_ == generation)
            self->launched(pid, launchedAt, std::move(token), std::move(own));
    });
    // No failure here means only that the swap is done and a launch was tried. What goes wrong
    // later is told through services_.rolledBack.
    done(std::nullopt);
}

void UpdateHandoff::launched(std::optional<pid_t> pid, SteadyClock::time_point at, std::string token,
                             HandoffAuthenticator::RunningCode own) {
    // Zero and negative numbers are refused too, since waitpid would take them to mean a group of
    // children or any child at all.
    if (!pid || *pid <= 0) {
        finishRollback(RollbackReason::neverConfirmed, std::nullopt);
        return;
    }
    newVersion_ = *pid;
    newVersionReaped_ = false;
    closeDescriptor(newVersionPidfd_);
    // Opened before the exit monitor is made, because its callback reaps the child, and after that
    // the number may pass to another process.
    newVersionPidfd_ = pidfdOpen(*pid);
    std::weak_ptr<UpdateHandoff> weak = weak_from_this();
    newVersionExit_ = std::make_unique<ProcessExitMonitor>(*pid, [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        self->reapNewVersion(false);
        // With a sender, the sender decides what the exit means. Without one the instance ended
        // before it was accepted, and the swap is undone. The local copy keeps the sender alive
        // during the call, which may lead to finishRollback giving up sender_.
        if (auto sender = self->sender_)
            sender->newVersionExited();
        else if (HandoffState::shared().role == HandoffRole::sending)
            self->finishRollback(RollbackReason::neverConfirmed, std::nullopt);
    });

    // The accepts with a time-out, on a descriptor of its own: the listener
    // may be closed here meanwhile.
    const int listening = listener_ >= 0 ? ::fcntl(listener_, F_DUPFD_CLOEXEC, 0) : -1;
    const double timeout = services_.acceptTimeoutSeconds;
    const std::uint64_t generation = generation_;
    const pid_t launchedPID = *pid;
    const fs::path app = bundle();
    auto codeOf = services_.codeOf ? services_.codeOf : [](pid_t p) { return HandoffAuthenticator::code(p); };
    std::function<HandoffAuthenticator::RunningCode()> peerCode = readCodeEarly(launchedPID, std::move(codeOf));
    // Holds copies of all it needs and does not touch this object, because it runs on the
    // accepting thread and is later handed to the sender as well. The code comes from the early
    // reading, so a call may wait for that to finish.
    HandoffSender::Authenticate authenticate = [launchedPID, token = std::move(token), own = std::move(own), app,
                                                peerCode](int s, std::int64_t protocolVersion,
                                                          const std::string& presented) {
        return HandoffAuthenticator::verify(HandoffAuthenticator::peerPID(s), launchedPID, peerCode, own, app,
                                            presented, token, protocolVersion);
    };
    std::thread([weak, listening, timeout, generation, launchedPID, at, authenticate = std::move(authenticate)]() mutable {
        // Stays empty if the listener could not be duplicated; accepted then rolls back just as it
        // does after a time-out.
        std::optional<GreetedConnection> greeted;
        if (listening >= 0) {
            greeted = acceptGreeted(listening, timeout, launchedPID,
                                    [&authenticate](int s, const HandoffMessages::Hello& hello) {
                                        return authenticate(s, hello.protocolVersion, hello.token);
                                    });
            ::close(listening);
        }
        MainQueue::post([weak, greeted = std::move(greeted), generation, at,
                         authenticate = std::move(authenticate)]() mutable {
            auto self = weak.lock();
            // An answer that comes too late has nobody to take the connection over, so it is
            // closed here.
            if (!self || self->generation_ != generation) {
                if (greeted)
                    ::close(greeted->socket);
                return;
            }
            std::optional<int> socket;
            std::optional<HandoffMessages::Hello> hello;
            if (greeted) {
                socket = greeted->socket;
                hello = std::move(greeted->hello);
            }
            self->accepted(socket, std::move(hello), at, std::move(authenticate));
        });
    }).detach();
}

void UpdateHandoff::accepted(std::optional<int> socket, std::optional<HandoffMessages::Hello> hello,
                             SteadyClock::time_point launchedAt, HandoffSender::Authenticate authenticate) {
    // One connection is all that is wanted, so the listener goes whatever the outcome.
    closeListener();
    // The new instance may have ended while this answer was on its way, and the exit monitor has
    // then already rolled back. The role is no longer sending, and the socket is of no use.
    if (HandoffState::shared().role != HandoffRole::sending || sender_) {
        if (socket)
            ::close(*socket);
        return;
    }
    if (!socket) {
        finishRollback(RollbackReason::neverConfirmed, std::nullopt);
        return;
    }
    HandoffSender::Options options = services_.sender;
    options.limits = limits_;
    // The greeting was already read from the socket on the accepting thread, so it is handed to
    // start instead of being awaited there again. The limits are the ones begin chose for this
    // attempt.
    sender_ = HandoffSender::make(HandoffConnection::make(*socket), weak_from_this(), launchedAt,
                                  std::move(authenticate), options);
    sender_->start(std::move(hello));
}

HandoffSenderHost::Picture UpdateHandoff::welcomePicture() {
    HandoffFigures::stage("greeted");
    if (!store_)
        return {};
    return {store_->handoff().storeRecord(), store_->handoff().sessionRecords()};
}

std::map<std::string, HandoffPane*> UpdateHandoff::cutOverPanes() {
    HandoffFigures::stage("cut over");
    std::map<std::string, HandoffPane*> panes;
    if (store_)
        panes = store_->handoff().panes();
    // Kept past the cut-over for the log line in handoffRelease and for the report of a rollback.
    sessionsHandedOver_ = int(panes.size());
    return panes;
}

// A scratch session gets 400 lines. Any other, also one whose id is unknown, gets the configured
// number but at least 200: 50 becomes 200, and 5000 stays 5000. Without a store to ask, it is
// 1000.
std::int64_t UpdateHandoff::captureScrollback(const std::string& id) {
    if (!store_)
        return 1000;
    if (Session* s = store_->handoff().session(id); s && s->isScratch())
        return 400;
    return std::max<std::int64_t>(store_->config().scrollbackLines(), 200);
}

std::optional<std::string> UpdateHandoff::captureTitle(const std::string& id) {
    if (!store_)
        return std::nullopt;
    if (Session* s = store_->handoff().session(id))
        return s->title();
    return std::nullopt;
}

// Lets go of what two running versions cannot both hold, while the process and its store stay,
// since finishRollback may have to take it all up again. Whatever is released here needs its
// counterpart there.
void UpdateHandoff::handoffRelease() {
    HandoffFigures::stage("ready received");
    HandoffState::shared().role = HandoffRole::watching;
    // The figures of the hand-over, for whoever watches this process.
    if (sender_ && sender_->ready() && sender_->observation().readyAt) {
        // The time from launch to ready, both by the same steady clock, so a change of the
        // system's time does not distort it.
        const auto launchToReady = std::chrono::duration_cast<std::chrono::milliseconds>(
            *sender_->observation().readyAt - sender_->observation().launchedAt);
        Log::write("handoff", "ready " + std::to_string(launchToReady.count()) + " ms after launch, " +
                                  std::to_string(sender_->ready()->attached) + " of " +
                                  std::to_string(sessionsHandedOver_) + " terminals attached, largest gap " +
                                  std::to_string(sender_->ready()->gapMilliseconds) + " ms");
    }
    if (store_) {
        // Input is no longer forwarded from here, as the new version now serves the same terminals
        // and two writers would mix their input. A session without a pane for the hand-over is
        // passed over.
        auto stopInput = [](Session& s) {
            if (HandoffPane* pane = s.terminal().handoffPane())
                pane->process().stopForwardingInput();
        };
        for (const auto& s : store_->sessions())
            stopInput(*s);
        // Quick terminals are kept apart from the store's sessions, so they need a walk of their
        // own.
        for (const auto& [owner, quick] : store_->quickTerminals().all())
            stopInput(*quick);
        store_->handoff().releaseSingletons();
    }
    if (services_.stopControlListening)
        services_.stopControlListening();
    if (services_.suspendUpdater)
        services_.suspendUpdater();
    if (services_.stopTelemetryTimer)
        services_.stopTelemetryTimer();
    // Out of sight: no tray icon, no window. The desktop has no Dock to
    // leave, and the badge went with the store's singletons.
    AppChrome::shared().setMenuBarInserted(false);
    if (services_.hideWindows)
        services_.hideWindows();
}

void UpdateHandoff::senderCommitted() {
    // Committing comes before the flag is cleared and the process ends. With the flag off, a later
    // finishRollback would leave the bundle alone, which matters where services_.exit returns.
    BundleSwap::commit(bundle());
    swapped_ = false;
    cleanUpSocket();
    // The sessions belong to the new version now: nothing is saved and no
    // child is signalled.
    exitProcess(0);
}

void UpdateHandoff::senderRolledBack(RollbackReason reason, HandoffReclaim reclaim) {
    finishRollback(reason, std::move(reclaim));
}

// With `wait` it blocks until the child has ended, without it only looks. A child still running
// gives 0 and stays unmarked. ECHILD means there is nothing left to collect and counts as reaped,
// so later calls return at once.
void UpdateHandoff::reapNewVersion(bool wait) {
    if (!newVersion_ || newVersionReaped_)
        return;
    int status = 0;
    pid_t rc;
    do {
        rc = ::waitpid(*newVersion_, &status, wait ? 0 : WNOHANG);
    } while (rc < 0 && errno == EINTR);
    if (rc == *newVersion_ || (rc < 0 && errno == ECHILD))
        newVersionReaped_ = true;
}

void UpdateHandoff::killNewVersion() {
    if (!newVersion_ || newVersionReaped_)
        return;
    // The signal goes through the descriptor, not the number, so it cannot reach another process
    // that was given the same number.
    if (newVersionPidfd_ >= 0)
        ::syscall(SYS_pidfd_send_signal, newVersionPidfd_, SIGKILL, nullptr, 0);
    // Blocks until the child is gone, so the caller can count on the new version no longer
    // touching the terminals.
    reapNewVersion(true);
}

void UpdateHandoff::closeListener() {
    if (listener_ >= 0)
        ::close(listener_);
    // Marked as closed so that a second call does nothing. Several paths call this, and closing
    // the number twice could hit a descriptor opened in between.
    listener_ = -1;
}

void UpdateHandoff::finishRollback(RollbackReason reason, std::optional<HandoffReclaim> reclaim) {
    HandoffState& state = HandoffState::shared();
    // The exit monitor, the sender and a failed accept can each lead here for the same attempt.
    // The first call sets the role to none, and later ones stop at this test.
    if (state.role != HandoffRole::sending && state.role != HandoffRole::watching) {
        if (reclaim)
            for (const auto& [id, terminal] : reclaim->terminals)
                closeDescriptor(terminal.fd);
        return;
    }
    // Asked before the kill, as an ended process can no longer be the active one. The answer goes
    // to showWindow further down.
    const bool newVersionWasActive =
        newVersion_ && !newVersionReaped_ && services_.processIsActive && services_.processIsActive(*newVersion_);
    // Has to come before the store reclaims the terminals, or both versions would read and write
    // them at once.
    killNewVersion();

    if (newVersionExit_) {
        newVersionExit_->cancel();
        // It may be the one calling: gone on a later turn.
        MainQueue::post([watch = std::shared_ptr<ProcessExitMonitor>(std::move(newVersionExit_))] {});
    }
    if (sender_)
        MainQueue::post([sender = std::move(sender_)] {}); // may be the caller
    closeListener();

    bool bundleRestored = true;
    // BundleSwap::rollback returns a failure if there is one, hence the negation. Where nothing
    // was swapped, the bundle counts as restored.
    if (swapped_) {
        bundleRestored = !BundleSwap::rollback(bundle());
        swapped_ = false;
    }
    state.role = HandoffRole::none;

    // Without a reclaim, as when the new version was never confirmed, an empty one is used, so the
    // store's reclaim and the final report run the same way on both paths.
    const HandoffReclaim taken = reclaim.value_or(HandoffReclaim{});
    bool resumedAll = false;
    if (store_) {
        resumedAll = store_->handoff().reclaim(taken);
        if (services_.restartControlServer)
            services_.restartControlServer();
        if (services_.startTelemetry)
            services_.startTelemetry();
    } else {
        // With no store nobody takes the descriptors over, so they are closed here, both for
        // terminals given back and for those created during the trial. `taken` is a copy with the
        // same numbers as `reclaim`, so they must be closed through only one of the two.
        for (const auto& [id, terminal] : taken.terminals)
            closeDescriptor(terminal.fd);
        for (const auto& created : taken.created)
            closeDescriptor(created.terminal.fd);
    }
    if (services_.claimInstance)
        services_.claimInstance();
    AppChrome::shared().setMenuBarInserted(true);
    if (services_.showWindow)
        services_.showWindow(std::nullopt, newVersionWasActive);
    // Told after the terminals are reclaimed and the window is shown, so the report can say
    // whether all resumed and whether the bundle is back. It has to stand before target_ is
    // cleared below.
    if (target_ && services_.rolledBack)
        services_.rolledBack(*target_, reason, taken.trial, sessionsHandedOver_, resumedAll, bundleRestored);
    cleanUpSocket();
    // Forgotten together with its descriptor, so nothing later waits for or signals a process that
    // has ended.
    newVersion_.reset();
    closeDescriptor(newVersionPidfd_);
    newVersionPidfd_ = -1;
    target_.reset();
}

// Removes the folder with the socket in it. Clearing the field makes a second call do nothing, and
// an error is passed over because begin empties the same folder again.
void UpdateHandoff::cleanUpSocket() {
    if (!socketDirectory_)
        return;
    std::error_code ec;
    fs::remove_all(*socketDirectory_, ec);
    socketDirectory_.reset();
}

// ---- receiving side ----

void UpdateHandoff::beginReceiving(const HandoffLaunch& launch, SessionStore* store) {
    // connecting_ covers the time until connected runs, when there is no receiver_ yet to show
    // that an attempt is under way. It lets one attempt run at a time, so this side needs no
    // generation count.
    if (receiver_ || connecting_)
        return;
    connecting_ = true;
    store_ = store;
    closeDescriptor(parentPidfd_);
    // Opened before the connecting starts, so an end of the old version in the meantime can still
    // be noticed by oldVersionAlive.
    parentPidfd_ = pidfdOpen(launch.parentPID);
    std::weak_ptr<UpdateHandoff> weak = weak_from_this();
    const int tries = services_.connectTries;
    const auto pause = services_.connectPause;
    std::thread([weak, launch, tries, pause, wait = services_.pauseBetweenTries] {
        const std::optional<int> socket = connectTo(launch.socketPath, launch.parentPID, tries, pause, wait);
        MainQueue::post([weak, socket, launch] {
            auto self = weak.lock();
            if (!self) {
                if (socket)
                    ::close(*socket);
                return;
            }
            self->connected(socket, launch);
        });
    }).detach();
}

bool UpdateHandoff::oldVersionAlive() const {
    if (parentPidfd_ < 0)
        return false;
    pollfd p{parentPidfd_, POLLIN, 0};
    // The descriptor turns readable once the process has ended. A poll without waiting therefore
    // returns 0 while it runs; an error or a missing descriptor counts as not alive.
    return ::poll(&p, 1, 0) == 0;
}

void UpdateHandoff::connected(std::optional<int> socket, const HandoffLaunch& launch) {
    connecting_ = false;
    HandoffFigures::stage(socket ? "connected" : "connect failed");
    if (!socket) {
        // No session has been taken over at this point, so this instance can simply leave. The old
        // version rolls back when it sees the exit or its wait runs out.
        exitProcess(0);
        return;
    }
    HandoffReceiver::Options options = services_.receiver;
    options.fault = launch.fault;
    std::weak_ptr<UpdateHandoff> weak = weak_from_this();
    // A weak pointer, because this object owns the receiver and the receiver is given the options;
    // a shared one would keep both alive for good. Once this object is gone, the answer is false.
    options.oldVersionAlive = [weak] {
        auto self = weak.lock();
        return self && self->oldVersionAlive();
    };
    receiver_ = HandoffReceiver::make(HandoffConnection::make(*socket), weak_from_this(), launch.token, appVersion(),
                                      options);
    // Made current before it starts, so that code running during the start already finds it.
    HandoffReceiver::setCurrent(receiver_);
    receiver_->start();
    if (services_.whileGreeting)
        services_.whileGreeting();
}

std::map<std::string, HandoffPane*> UpdateHandoff::adoptWelcome(const HandoffStoreRecord& store,
                                                                const std::vector<HandoffSessionRecord>& sessions) {
    HandoffFigures::stage("welcome received");
    // Kept for handoffTakeOver, which takes the window's frame and active state from it, and
    // stored even when there is no store to adopt into.
    welcome_ = store;
    if (!store_)
        return {};
    auto panes = store_->handoff().adopt(store, sessions);
    HandoffFigures::stage("sessions adopted");
    return panes;
}

// handoffTakeOver calls prepareWindow as well, so that service may run twice in one hand-over and
// has to bear it.
void UpdateHandoff::terminalsConnected() {
    if (services_.prepareWindow)
        services_.prepareWindow();
}

void UpdateHandoff::discardUnattached(const std::string& id) {
    if (store_)
        store_->handoff().discard(id);
}

// The panes of the window's layout, and the quick terminals open over them.
bool UpdateHandoff::shownAtTakeOver(const std::string& id) {
    // Without a store every terminal counts as shown; with a store but no layout, none does.
    if (!store_)
        return true;
    const std::optional<Layout>& layout = store_->layout();
    if (!layout)
        return false;
    for (const std::string& shown : layout->leaves()) {
        if (shown == id)
            return true;
        // A quick terminal counts only while it is open over a pane of the layout. With panes A
        // and B and a quick terminal Q open over A, all three are shown; once Q is closed, only A
        // and B are.
        if (store_->window().quickTerminalOpenFor().count(shown))
            if (Session* quick = store_->quickTerminals().of(shown); quick && quick->id() == id)
                return true;
    }
    return false;
}

HandoffReceiverHost::Picture UpdateHandoff::journalPicture() {
    if (!store_)
        return {};
    return {store_->handoff().storeRecord(), store_->handoff().sessionRecords()};
}

// The same way out as after a failed connection: the instance ends with status 0 and saves nothing
// here.
void UpdateHandoff::abandonHandoff(const std::string&) { exitProcess(0); }

void UpdateHandoff::handoffTakeOver() {
    if (!store_)
        return;
    if (services_.prepareWindow)
        services_.prepareWindow(); // the old version left before the terminals came
    if (receiver_)
        Log::write("handoff", "taking over " + std::to_string(receiver_->attachedCount()) +
                                  " terminals, largest gap " +
                                  std::to_string(receiver_->gapMilliseconds().value_or(0)) + " ms");
    // The trial lasts from here until handoffCommitted. What follows takes up what the old version
    // let go in handoffRelease: the tray icon, the control server, telemetry and the window.
    HandoffState::shared().role = HandoffRole::trial;
    AppChrome::shared().setMenuBarInserted(true);
    store_->housekeeping().startWatching();
    store_->liveSettings().reconcileGlobalHotKey();
    if (store_->services().attachNotificationResponses)
        store_->services().attachNotificationResponses(true);
    store_->statusPolicy().updateBadge();
    if (services_.restartControlServer)
        services_.restartControlServer();
    if (services_.startTelemetry)
        services_.startTelemetry();
    if (services_.startCrashReporter)
        services_.startCrashReporter();
    if (services_.claimInstance)
        services_.claimInstance();
    std::optional<QRect> frame;
    bool wasActive = false;
    if (welcome_) {
        // A missing or unreadable frame leaves `frame` empty and showWindow is called without one,
        // so bad text does not stop the window from being shown.
        if (welcome_->windowFrame)
            frame = frameFromText(*welcome_->windowFrame);
        wasActive = welcome_->wasActive;
    }
    if (services_.showWindow)
        services_.showWindow(frame, wasActive);
}

void UpdateHandoff::handoffCommitted(bool) {
    if (receiver_) {
        HandoffReceiver::setCurrent({});
        // Moved out and dropped on a later turn, since destroying the receiver here would free the
        // object whose method is still running.
        MainQueue::post([receiver = std::move(receiver_)] {}); // it is the caller
    }
    // begin accepts only this role, so from here this version can hand over to the next one
    // itself.
    HandoffState::shared().role = HandoffRole::none;
    closeDescriptor(parentPidfd_);
    parentPidfd_ = -1;
    // The giving side makes the same call in senderCommitted, and the two processes do not wait
    // for each other here.
    BundleSwap::commit(bundle());
    if (services_.reconcileIntegrations)
        services_.reconcileIntegrations();
    if (store_ && services_.completed)
        services_.completed(int(store_->sessions().size()));
}

} // namespace zorvik
