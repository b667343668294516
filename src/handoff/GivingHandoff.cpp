// The giving side of a live update: begin (signature, socket folder, bundle
// swap, listener, launch), the accept and the greeting's check, stepping
// aside, the commit and the rollback.
#include "handoff/GivingHandoff.h"

#include "catalog/AppVariant.h"
#include "handoff/AppChrome.h"
#include "handoff/HandoffFigures.h"
#include "handoff/HandoffReadTally.h"
#include "handoff/HandoffState.h"
#include "handoff/HandoffWire.h"
#include "handoff/ProcessHandle.h"
#include "handoff/ScreensTakenBack.h"
#include "models/ChildEnvironment.h"
#include "models/StoreHandoff.h"
#include "platform/AppVersion.h"
#include "platform/CStringArray.h"
#include "platform/DetachedSpawn.h"
#include "platform/Interrupted.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/OwnedDescriptor.h"
#include "platform/X11Windows.h"
#include "terminal/ProcessExitMonitor.h"
#include "update/UpdateInstaller.h"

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
#include <cstdio>

namespace zorvik {

namespace fs = std::filesystem;

namespace {

// The desktop session a new instance needs to show itself, beside the
// variables every launch inherits; XDG_CONFIG_HOME so that it finds the
// same settings, sessions and control socket as this one.
constexpr std::array<std::string_view, 17> desktopVariables{
    "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP",
    "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM", "PATH", "SHELL", "USER", "LOGNAME", "LANG", "TMPDIR",
    "SSH_AUTH_SOCK", "XDG_DATA_DIRS", "XDG_CONFIG_HOME"};

// Starts the installed application in a session of its own, with its
// standard streams on /dev/null and exactly `environment`.
std::optional<pid_t> spawnInstance(const fs::path& bundle, const GivingHandoffOptions::Environment& environment) {
    const fs::path program = bundle / "Contents" / "bin" / "zorvik";
    DetachedSpawn spawn;
    // Asked for the hand-over's figures, the new instance says its stages on
    // this process's standard error.
    spawn.silence(HandoffFigures::wanted());
    std::vector<std::string> entries;
    for (const auto& [name, value] : environment)
        entries.push_back(name + "=" + value);
    std::vector<char*> envp = cStringArray(entries);
    std::string path = program.string();
    std::array<char*, 2> argv{path.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, path.c_str(), &spawn.actions, &spawn.attr, argv.data(), envp.data()) != 0)
        return std::nullopt;
    return pid;
}

// The code of process `pid` as read once, and the image it was read from:
// the answer stands while the process runs the file it ran during the
// reading (only an exec changes that); otherwise the code is read again
// when asked. Read at the start of the wait for the new instance's
// connection: the bundle's signature and the digest of a large program take
// a while, and the new instance needs longer than that to start and greet.
struct CodeReading {
    std::optional<HandoffAuthenticator::Image> readFrom;
    std::optional<HandoffAuthenticator::RunningCode> code;
    std::exception_ptr failure;
};

CodeReading readCode(pid_t pid, const std::function<HandoffAuthenticator::RunningCode(pid_t)>& read) {
    CodeReading reading;
    const std::optional<HandoffAuthenticator::Image> before = HandoffAuthenticator::image(pid);
    try {
        reading.code = read(pid);
    } catch (...) {
        reading.failure = std::current_exception();
    }
    const std::optional<HandoffAuthenticator::Image> after = HandoffAuthenticator::image(pid);
    if (before && before == after)
        reading.readFrom = before;
    return reading;
}

// The code of process `pid` for the greeting's checks: `reading` once it is
// filled (before the first check), read again where it no longer stands.
HandoffAuthenticator::RunningCode codeFrom(const CodeReading& reading, pid_t pid,
                                           const std::function<HandoffAuthenticator::RunningCode(pid_t)>& read) {
    if (!reading.readFrom || HandoffAuthenticator::image(pid) != reading.readFrom)
        return read(pid);
    if (reading.failure)
        std::rethrow_exception(reading.failure);
    return *reading.code;
}

// The first frame of an accepted connection, read until `deadline`: the
// greeting when it is one. Blocking; on the accepting thread.
std::optional<HandoffMessages::Hello> readGreeting(int socket, std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    if (left <= 0)
        return std::nullopt;
    // A peer that sends half a frame and stops holds the read no longer
    // than the deadline.
    timeval limit{time_t(left / 1000), suseconds_t((left % 1000) * 1000)};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    pollfd p{socket, POLLIN, 0};
    const int n = retryInterrupted([&] { return ::poll(&p, 1, int(left)); });
    std::optional<HandoffMessages::Hello> hello;
    if (n > 0) {
        try {
            HandoffWire::Frame frame = HandoffWire::receive(socket);
            HandoffWire::closeAll(frame.descriptors);
            HandoffMessage message = HandoffMessageJson::decode(std::move(frame.payload));
            if (auto* h = std::get_if<HandoffMessages::Hello>(&message))
                hello = std::move(*h);
        } catch (const HandoffWire::Failure&) {
        } catch (const HandoffMessageError&) {
        }
    }
    const timeval none{};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
    return hello;
}

// The launched instance's connection with its greeting, checked; none when
// it did not come before `deadline`. Whoever else connects first, or greets
// wrongly, is dropped without an answer (an answer would tell a stranger
// what is expected), and the wait goes on for the real one. Blocking; off
// the main thread.
struct GreetedConnection {
    OwnedDescriptor socket;
    HandoffMessages::Hello hello;
};
std::optional<GreetedConnection> acceptGreeted(int listening, std::chrono::steady_clock::time_point deadline,
                                               pid_t launched,
                                               const std::function<std::optional<HandoffAuthenticator::Refusal>(
                                                   int, const HandoffMessages::Hello&)>& check) {
    using namespace std::chrono;
    for (;;) {
        const double left = duration<double>(deadline - steady_clock::now()).count();
        if (left <= 0)
            return std::nullopt;
        std::optional<int> socket;
        try {
            socket = HandoffWire::acceptOne(listening, left);
        } catch (const HandoffWire::Failure&) {
            return std::nullopt;
        }
        if (!socket)
            return std::nullopt;
        const std::optional<std::int32_t> peer = HandoffAuthenticator::peerPID(*socket);
        if (!peer || *peer != launched) {
            Log::write("handoff", "a connection from another process was dropped");
            ::close(*socket);
            continue;
        }
        std::optional<HandoffMessages::Hello> hello = readGreeting(*socket, deadline);
        std::optional<HandoffAuthenticator::Refusal> refusal =
            hello ? check(*socket, *hello) : std::optional(HandoffAuthenticator::Refusal::noPeer());
        if (!hello || refusal) {
            Log::write("handoff", "a connection was dropped: " +
                                      (hello ? refusal->text() : std::string("no greeting")));
            ::close(*socket);
            continue;
        }
        return GreetedConnection{OwnedDescriptor(*socket), std::move(*hello)};
    }
}

} // namespace

std::string GivingHandoffFailure::description() const {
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

GivingHandoff::GivingHandoff(HandoffState& state, AppChrome& chrome, std::shared_ptr<Scheduler> scheduler,
                             Options options)
    : state_(state), chrome_(chrome), scheduler_(std::move(scheduler)), options_(std::move(options)) {}

GivingHandoff::~GivingHandoff() {
    closeListener();
    ProcessHandle::close(newVersionPidfd_);
}

std::shared_ptr<GivingHandoff> GivingHandoff::make(HandoffState& state, AppChrome& chrome,
                                                   std::shared_ptr<Scheduler> scheduler, Options options) {
    return std::shared_ptr<GivingHandoff>(new GivingHandoff(state, chrome, std::move(scheduler), std::move(options)));
}

GivingHandoff::Environment GivingHandoff::inheritedEnvironment(const Environment& environment) {
    Environment kept = HandoffLaunch::inheritedEnvironment(environment);
    for (const auto& [name, value] : environment) {
        const bool desktop = std::find(desktopVariables.begin(), desktopVariables.end(), name) != desktopVariables.end();
        if (desktop || name.starts_with("LC_") || name == HandoffFigures::variable)
            kept[name] = value;
    }
    return kept;
}

GivingHandoff::Environment GivingHandoff::launchEnvironment(const Environment& inherited, const std::string& socketPath,
                                                           const std::string& token, pid_t parent,
                                                           std::optional<HandoffTestFault> fault,
                                                           const std::string& fromVersion) {
    Environment env = inherited;
    env[std::string(HandoffLaunch::socketVariable)] = socketPath;
    env[std::string(HandoffLaunch::tokenVariable)] = token;
    env[std::string(HandoffLaunch::parentVariable)] = std::to_string(parent);
    env[std::string(HandoffLaunch::fromVersionVariable)] = fromVersion;
    if (fault && AppVariants::current() == AppVariant::test)
        env[std::string(HandoffLaunch::faultVariable)] = std::string(rawValue(*fault));
    return env;
}

// ---- giving side ----

void GivingHandoff::begin(Request request, StoreHandoff* store, Completion done) {
    auto fail = [&done](Failure::Kind kind, std::string detail) { done(Failure{kind, std::move(detail)}); };
    HandoffState& state = state_;
    if (sender_ || state.role != HandoffRole::none || removingFailed_)
        return fail(Failure::Kind::busy, {});

    store_ = store;
    target_ = request.release;
    limits_ = WatchdogVerdict::Limits{};
    if (AppVariants::current() == AppVariant::test && request.trialSeconds)
        limits_.trial = WatchdogVerdict::Seconds(std::max(1.0, *request.trialSeconds));

    HandoffAuthenticator::RunningCode own;
    try {
        own = options_.ownCode ? options_.ownCode() : HandoffAuthenticator::currentCode();
    } catch (const HandoffAuthenticator::Refusal& refusal) {
        return fail(Failure::Kind::signature, refusal.text());
    }

    const auto updates =
        options_.updatesDirectory ? options_.updatesDirectory() : UpdateInstaller::supportDirectory();
    if (const auto* error = std::get_if<std::string>(&updates))
        return fail(Failure::Kind::socket, *error);
    const fs::path folder = std::get<fs::path>(updates) / "handoff";
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    if (!ec)
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec)
        return fail(Failure::Kind::socket, ec.message());

    const std::string socketPath = (folder / "h.sock").string();
    if (!HandoffWire::unixAddress(socketPath))
        return fail(Failure::Kind::socket, HandoffWire::Failure::malformed("socket path too long").text());

    socketDirectory_ = folder;
    state.role = HandoffRole::sending;
    // A session first shown from now on goes across without a shell, or
    // starts it here once the sessions are taken back.
    if (store_)
        store_->holdShellStarts(true);

    // The copy takes a while: off the main thread, then back here.
    auto install = options_.install
                       ? options_.install
                       : [](const fs::path& staged, const fs::path& installed) {
                             return BundleSwap::install(staged, installed);
                         };
    starting_ = scheduler_->offMain(
        [install, staged = request.staged, installed = options_.bundleLocation()] {
            std::optional<BundleSwap::Failure> failure;
            try {
                failure = install(staged, installed);
            } catch (const std::exception& e) {
                failure = BundleSwap::Failure{BundleSwap::Failure::Kind::copy, e.what()};
            }
            return failure;
        },
        [this, socketPath, own, fault = request.fault, done = std::move(done)](
            std::optional<BundleSwap::Failure> failure) mutable {
            installDone(std::move(failure), socketPath, std::move(own), fault, std::move(done));
        });
}

void GivingHandoff::installDone(std::optional<BundleSwap::Failure> failure, const std::string& socketPath,
                                HandoffAuthenticator::RunningCode own, std::optional<HandoffTestFault> fault,
                                Completion done) {
    HandoffState& state = state_;
    if (failure) {
        state.role = HandoffRole::none;
        if (store_)
            store_->holdShellStarts(false);
        cleanUpSocket();
        done(Failure{Failure::Kind::swap, failure->text()});
        return;
    }
    swapped_ = true;
    auto undo = [this, &state](Failure failure, Completion& done) {
        BundleSwap::rollback(options_.bundleLocation());
        swapped_ = false;
        state.role = HandoffRole::none;
        if (store_)
            store_->holdShellStarts(false);
        cleanUpSocket();
        done(std::move(failure));
    };
    try {
        listener_ = HandoffWire::listen(socketPath);
    } catch (const HandoffWire::Failure& f) {
        return undo(Failure{Failure::Kind::socket, f.text()}, done);
    }
    const std::optional<std::string> token = HandoffAuthenticator::makeToken();
    if (!token) {
        closeListener();
        return undo(Failure{Failure::Kind::socket, "the system's random source failed"}, done);
    }
    const auto launchedAt = SteadyClock::now();
    HandoffFigures::stage("launch");
    const Environment inherited = options_.environment ? options_.environment()
                                                       : inheritedEnvironment(ChildEnvironment::processEnvironment());
    const Environment environment = launchEnvironment(inherited, socketPath, *token, ::getpid(), fault, appVersion());
    const fs::path app = options_.bundleLocation();
    const std::optional<pid_t> pid =
        options_.launch ? options_.launch(app, environment) : spawnInstance(app, environment);
    // The answer comes on a later turn, after the caller learnt the start.
    starting_ = scheduler_->post([this, pid, launchedAt, token = *token, own = std::move(own)]() mutable {
        launched(pid, launchedAt, std::move(token), std::move(own));
    });
    done(std::nullopt);
}

void GivingHandoff::launched(std::optional<pid_t> pid, SteadyClock::time_point at, std::string token,
                             HandoffAuthenticator::RunningCode own) {
    if (!pid || *pid <= 0) {
        finishRollback(RollbackReason::neverConfirmed, std::nullopt);
        return;
    }
    newVersion_ = *pid;
    newVersionReaped_ = false;
    activeWhenEnded_.reset();
    ProcessHandle::close(newVersionPidfd_);
    newVersionPidfd_ = ProcessHandle::open(*pid);
    std::weak_ptr<GivingHandoff> weak = weak_from_this();
    newVersionExit_ = std::make_unique<ProcessExitMonitor>(*pid, [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        self->reapNewVersion(false);
        if (auto sender = self->sender_)
            sender->newVersionExited();
        else if (self->state_.role == HandoffRole::sending)
            self->finishRollback(RollbackReason::neverConfirmed, std::nullopt);
    });

    // The accepts with a time-out, on a descriptor of its own: the listener
    // may be closed here meanwhile. The new instance's code is read first,
    // as its greeting is checked against it.
    const int listening = listener_ >= 0 ? ::fcntl(listener_, F_DUPFD_CLOEXEC, 0) : -1;
    const double timeout = options_.acceptTimeoutSeconds;
    const pid_t launchedPID = *pid;
    const fs::path app = options_.bundleLocation();
    auto codeOf = options_.codeOf ? options_.codeOf : [](pid_t p) { return HandoffAuthenticator::code(p); };
    // Filled off the main thread before the first check; read on the main
    // thread only once the accept's answer is here.
    auto reading = std::make_shared<CodeReading>();
    HandoffSender::Authenticate authenticate = [launchedPID, token = std::move(token), own = std::move(own), app,
                                                reading, codeOf](int s, std::int64_t protocolVersion,
                                                                 const std::string& presented) {
        return HandoffAuthenticator::verify(
            HandoffAuthenticator::peerPID(s), launchedPID, [&] { return codeFrom(*reading, launchedPID, codeOf); },
            own, app, presented, token, protocolVersion);
    };
    starting_ = scheduler_->offMain(
        [listening, timeout, launchedPID, reading, codeOf, authenticate] {
            using namespace std::chrono;
            const auto deadline = steady_clock::now() + duration_cast<steady_clock::duration>(
                                                            duration<double>(std::max(timeout, 0.0)));
            std::optional<GreetedConnection> greeted;
            if (listening >= 0) {
                *reading = readCode(launchedPID, codeOf);
                greeted = acceptGreeted(listening, deadline, launchedPID,
                                        [&authenticate](int s, const HandoffMessages::Hello& hello) {
                                            return authenticate(s, hello.protocolVersion, hello.token);
                                        });
                ::close(listening);
            }
            return greeted;
        },
        [this, at, authenticate](std::optional<GreetedConnection> greeted) {
            std::optional<int> socket;
            std::optional<HandoffMessages::Hello> hello;
            if (greeted) {
                socket = greeted->socket.release();
                hello = std::move(greeted->hello);
            }
            accepted(socket, std::move(hello), at, authenticate);
        });
}

void GivingHandoff::accepted(std::optional<int> socket, std::optional<HandoffMessages::Hello> hello,
                             SteadyClock::time_point launchedAt, HandoffSender::Authenticate authenticate) {
    closeListener();
    if (state_.role != HandoffRole::sending || sender_) {
        if (socket)
            ::close(*socket);
        return;
    }
    if (!socket) {
        finishRollback(RollbackReason::neverConfirmed, std::nullopt);
        return;
    }
    HandoffSender::Options options = options_.sender;
    options.limits = limits_;
    if (!options.readTally && socketDirectory_)
        options.readTally = [tally = *socketDirectory_ / HandoffReadTally::fileName] {
            return HandoffReadTally::read(tally);
        };
    sender_ = HandoffSender::make(HandoffConnection::make(*socket), weak_from_this(), store_.data(), launchedAt,
                                  std::move(authenticate), options);
    sender_->start(std::move(hello));
}

void GivingHandoff::handoffRelease() {
    HandoffFigures::stage("ready received");
    state_.role = HandoffRole::watching;
    // The figures of the hand-over, for whoever watches this process.
    if (sender_ && sender_->ready() && sender_->observation().readyAt) {
        const auto launchToReady = std::chrono::duration_cast<std::chrono::milliseconds>(
            *sender_->observation().readyAt - sender_->observation().launchedAt);
        Log::write("handoff", "ready " + std::to_string(launchToReady.count()) + " ms after launch, " +
                                  std::to_string(sender_->ready()->attached) + " of " +
                                  std::to_string(sender_->panesCutOver()) + " terminals attached, largest gap " +
                                  std::to_string(sender_->ready()->gapMilliseconds) + " ms");
    }
    if (store_)
        store_->releaseServices();
    // Out of sight: no tray icon, no control listener, no timer of the
    // updater or of telemetry; the windows go once the new version has the
    // keyboard. The desktop has no Dock to leave, and the badge went with
    // the store's services.
    chrome_.setMenuBarInserted(false);
    emit steppedAside();
}

void GivingHandoff::putWindowsAside() {
    HandoffFigures::stage("windows aside");
    emit windowsAside();
}

void GivingHandoff::senderCommitted() {
    // The previous version's bundle is the new version's to remove, off its
    // main thread, once it hears of the commit (or the next launch's, when
    // it goes first): this process ends now.
    swapped_ = false;
    cleanUpSocket();
    // The sessions belong to the new version now: nothing is saved and no
    // child is signalled.
    options_.exitProcess(0);
}

void GivingHandoff::senderRolledBack(RollbackReason reason, HandoffReclaim reclaim) {
    finishRollback(reason, std::move(reclaim));
}

void GivingHandoff::endNewVersion() {
    if (!newVersion_ || newVersionReaped_)
        return;
    activeWhenEnded_ = newVersionActive();
    killNewVersion();
}

// Whether the new version, still running, owns the window in front.
bool GivingHandoff::newVersionActive() const {
    if (!newVersion_ || newVersionReaped_)
        return false;
    if (options_.processIsActive)
        return options_.processIsActive(*newVersion_);
    // Where the desktop says which window is in front (X11); elsewhere the
    // old window comes back without taking the focus.
    const std::optional<pid_t> active = X11Windows::activeWindowPid();
    return active && *active == *newVersion_;
}

void GivingHandoff::reapNewVersion(bool wait) {
    if (!newVersion_ || newVersionReaped_)
        return;
    int status = 0;
    const pid_t rc = retryInterrupted([&] { return ::waitpid(*newVersion_, &status, wait ? 0 : WNOHANG); });
    if (rc == *newVersion_ || (rc < 0 && errno == ECHILD))
        newVersionReaped_ = true;
}

void GivingHandoff::killNewVersion() {
    if (!newVersion_ || newVersionReaped_)
        return;
    if (newVersionPidfd_ >= 0)
        ::syscall(SYS_pidfd_send_signal, newVersionPidfd_, SIGKILL, nullptr, 0);
    reapNewVersion(true);
}

void GivingHandoff::closeListener() {
    if (listener_ >= 0)
        ::close(listener_);
    listener_ = -1;
}

void GivingHandoff::finishRollback(RollbackReason reason, std::optional<HandoffReclaim> reclaim) {
    HandoffState& state = state_;
    if (state.role != HandoffRole::sending && state.role != HandoffRole::watching) {
        if (reclaim)
            for (const auto& [id, terminal] : reclaim->terminals)
                ProcessHandle::close(terminal.fd);
        return;
    }
    HandoffFigures::stage("rollback");
    const std::optional<bool> activeWhenEnded = std::exchange(activeWhenEnded_, std::nullopt);
    const bool newVersionWasActive = activeWhenEnded ? *activeWhenEnded : newVersionActive();
    killNewVersion();

    if (newVersionExit_) {
        newVersionExit_->cancel();
        // It may be the one calling: gone on a later turn.
        MainQueue::post([watch = std::shared_ptr<ProcessExitMonitor>(std::move(newVersionExit_))] {});
    }
    const int handedOver = sender_ ? sender_->panesCutOver() : 0;
    if (sender_)
        MainQueue::post([sender = std::move(sender_)] {}); // may be the caller
    closeListener();
    emit takingBack();

    // The previous version is put back by renames here; the failed one is
    // removed on a worker below, once it is certainly not the only copy.
    bool bundleRestored = true;
    bool removeFailed = false;
    if (swapped_) {
        bundleRestored = !BundleSwap::putBack(options_.bundleLocation());
        swapped_ = false;
        removeFailed = removingFailed_ = bundleRestored; // until the removal below is done
    }
    HandoffFigures::stage("bundle restored");
    state.role = HandoffRole::none;

    const HandoffReclaim taken = reclaim.value_or(HandoffReclaim{});
    bool resumedAll = false;
    if (store_) {
        resumedAll = store_->reclaim(taken);
        ScreensTakenBack::restore(store_->panes(), taken);
        // After the reclaim: a terminal the trial started for a session
        // wins over a shell started here.
        store_->holdShellStarts(false);
        HandoffFigures::stage("sessions taken back");
    } else {
        for (const auto& [id, terminal] : taken.terminals)
            ProcessHandle::close(terminal.fd);
        for (const auto& created : taken.created)
            ProcessHandle::close(created.terminal.fd);
    }
    chrome_.setMenuBarInserted(true);
    emit tookBack(newVersionWasActive);
    HandoffFigures::stage("took back");
    std::optional<HandoffRollbackReport> report;
    if (target_)
        report = HandoffRollbackReport{*target_, reason, taken.trial, handedOver, resumedAll,
                                       bundleRestored, int(taken.outputLost.size())};
    cleanUpSocket();
    newVersion_.reset();
    ProcessHandle::close(newVersionPidfd_);
    newVersionPidfd_ = -1;
    target_.reset();
    if (!removeFailed) {
        if (report)
            emit rolledBack(*report);
        return;
    }
    // A large bundle takes a while to remove: off the main thread, and the
    // update checker hears of the rollback once it is gone.
    failedRemoval_ = scheduler_->offMain([installed = options_.bundleLocation()] { BundleSwap::removeFailed(installed); },
                                         [this, report] {
                                             removingFailed_ = false;
                                             if (report)
                                                 emit rolledBack(*report);
                                         });
}

void GivingHandoff::cleanUpSocket() {
    if (!socketDirectory_)
        return;
    std::error_code ec;
    fs::remove_all(*socketDirectory_, ec);
    socketDirectory_.reset();
}

} // namespace zorvik
