#pragma once

#include "handoff/HandoffAuthenticator.h"
#include "handoff/HandoffSender.h"
#include "handoff/WatchdogVerdict.h"
#include "handoff/HandoffLaunch.h"
#include "handoff/HandoffProcessSeams.h"
#include "platform/Scheduler.h"
#include "telemetry/RollbackReason.h"
#include "update/Appcast.h"
#include "update/BundleSwap.h"

#include <QObject>
#include <QPointer>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace zorvik {

class AppChrome;
class HandoffState;
class ProcessExitMonitor;
class StoreHandoff;

// Why a live update could not start. Reads as a sentence for the user.
struct GivingHandoffFailure {
    enum class Kind { signature, socket, swap, busy };
    Kind kind;
    std::string detail; // empty for busy
    bool operator==(const GivingHandoffFailure&) const = default;
    // "The new version could not be put in place: copy(\"cp exited 1\")"
    std::string description() const;
};

// How a rolled-back live update ended, for the live update starter's record.
struct HandoffRollbackReport {
    Appcast::Release release;
    RollbackReason reason = RollbackReason::neverConfirmed;
    double trialSeconds = 0;
    int sessions = 0;        // the terminals that were handed over
    bool resumedAll = false; // every kept terminal found its session again
    bool bundleRestored = true;
    int outputLost = 0; // sessions whose output of the handoff may be lost
};

// The installation the giving side acts on, and the clocks and limits of
// its waits. Every part defaults to the running process's own; tests
// replace them.
struct GivingHandoffOptions : HandoffProcessSeams {
    using Environment = HandoffLaunch::Environment;

    std::function<std::variant<std::filesystem::path, std::string>()> updatesDirectory; // unset: the updater's
    std::function<HandoffAuthenticator::RunningCode()> ownCode; // unset: currentCode(); throws a Refusal
    // The new instance's code, for the greeting's check. Unset: code(pid).
    std::function<HandoffAuthenticator::RunningCode(pid_t)> codeOf;
    std::function<std::optional<BundleSwap::Failure>(const std::filesystem::path& staged,
                                                     const std::filesystem::path& installed)>
        install; // unset: BundleSwap::install
    // Starts "<bundle>/Contents/bin/zorvik" in a session of its own with
    // exactly `environment`; its pid, or none. Unset: posix_spawn.
    std::function<std::optional<pid_t>(const std::filesystem::path& bundle, const Environment& environment)> launch;
    // This process's environment, reduced to what the new instance inherits.
    // Unset: the live environment.
    std::function<Environment()> environment;
    // Whether process `pid` owns the desktop's active window. Unset: asked
    // of the X server; false where the desktop does not say.
    std::function<bool(pid_t)> processIsActive;
    double acceptTimeoutSeconds = 10;
    HandoffSenderOptions sender; // its limits are the giving side's own
};

// The running version's side of a live update, from the start to the
// commit or the rollback. It owns the whole of it: the role it plays
// (`sending`, then `watching`, back to `none` after a rollback), the swap
// of the installed bundle, the listening socket, the new instance's
// process, and once that instance has connected, the HandoffSender that
// speaks with it and watches its trial.
//
// What to hand over and what comes back is the store's (StoreHandoff):
// this side only asks it. `begin` checks the own signature, swaps the staged bundle into the
// installed place, listens on "h.sock", launches the installed application
// again as a hidden new instance with the handoff variables in its
// environment, accepts and checks its connection and starts the sender.
// When the new version confirms, the store gives up its services, the tray
// icon goes and `steppedAside` lets the application stop its own (to a new
// version that takes it, the listening control socket goes with the
// release, given through passControlSocket meanwhile); once the
// new version has the keyboard, `windowsAside` puts the windows out of
// sight; after the commit the process ends without saving or signalling a
// child; after a failure the store takes every session back, the tray icon
// returns, `tookBack` lets the application come back and `rolledBack`
// tells the live update starter.
//
// Made once by the application. Main thread only; the swap, the reading of
// the new instance's code with the wait for its connection, and the removal
// of a failed version's bundle run off the main thread through the
// scheduler, whose tickets (held here) bring their answers back while this
// object lives.
class GivingHandoff final : public QObject,
                            public HandoffSenderHost,
                            public std::enable_shared_from_this<GivingHandoff> {
    Q_OBJECT
public:
    using Failure = GivingHandoffFailure;
    using Options = GivingHandoffOptions;
    using Environment = Options::Environment;
    // None: the new instance's launch was requested; everything after it
    // reports through the signals.
    using Completion = std::function<void(std::optional<Failure>)>;

    struct Request {
        std::filesystem::path staged; // the bundle to put in place
        Appcast::Release release;
        std::optional<HandoffTestFault> fault; // test builds only
        std::optional<double> trialSeconds;    // test builds only; at least 1
    };

    // `state` and `chrome` are the application's and outlive this object;
    // the slow steps run off the main thread through `scheduler`.
    static std::shared_ptr<GivingHandoff> make(HandoffState& state, AppChrome& chrome,
                                               std::shared_ptr<Scheduler> scheduler, Options options = {});
    ~GivingHandoff() override;

    // Replaceable until `begin`.
    Options& options() { return options_; }

    // Starts handing the store's sessions over to the bundle `request.staged`.
    // `done` runs once on the main thread: with a failure (nothing was
    // launched, the installed bundle is as it was) or with none as soon as
    // the new instance's launch was asked for.
    void begin(Request request, StoreHandoff* store, Completion done);

    // Read by tests.
    const std::shared_ptr<HandoffSender>& sender() const { return sender_; }
    std::optional<pid_t> newVersionPID() const { return newVersion_; }
    const std::optional<std::filesystem::path>& socketDirectory() const { return socketDirectory_; }
    bool swapped() const { return swapped_; }
    const WatchdogVerdict::Limits& limits() const { return limits_; }

    // The new instance's environment: `inherited` (already reduced) plus the
    // handoff variables, among them `fromVersion`, this version. Pure.
    static Environment launchEnvironment(const Environment& inherited, const std::string& socketPath,
                                         const std::string& token, pid_t parent,
                                         std::optional<HandoffTestFault> fault, const std::string& fromVersion);
    // The variables of `environment` the new instance keeps: the handoff
    // list plus the desktop session it needs to show itself. Pure.
    static Environment inheritedEnvironment(const Environment& environment);

    // Whether the new version, confirmed ready, listens on this version's
    // control socket from the release on.
    bool newVersionTakesControlSocket() const {
        return sender_ && sender_->ready() && sender_->ready()->takesControlSocket;
    }
    // The listening control socket the release passes on, given while
    // `steppedAside` is handled; it stays the caller's and open at least
    // until the sender is done.
    void passControlSocket(int fd) { controlSocket_ = fd; }

    // ---- HandoffSenderHost ----
    void handoffRelease() override;
    int controlSocketToPass() override { return std::exchange(controlSocket_, -1); }
    void putWindowsAside() override;
    void senderCommitted() override;
    void senderRolledBack(RollbackReason reason, HandoffReclaim reclaim) override;
    void endNewVersion() override;

signals:
    // The new version shows the sessions: the application stops its control
    // listener and its update and telemetry timers.
    void steppedAside();
    // The new version has the keyboard (or shows without asking for it):
    // the application lets its windows take the keys the display sent them
    // so far, then hides them, unless the sessions came back meanwhile.
    // What they typed reaches the programs before this side's input is
    // handed over.
    void windowsAside();
    // The trial failed, or the new version never confirmed: the sessions
    // come back here on this turn. The application listens on its control
    // socket again at once, before the slow steps of the take-back, so a
    // client that connects from now on waits for its answer instead of
    // being refused.
    void takingBack();
    // The sessions are back here after a rollback: the application starts
    // its control server and telemetry again, takes its single-instance
    // socket back and shows its window, `activate`: in front.
    void tookBack(bool activate);
    // A live update that had a target was rolled back (after tookBack, once
    // the failed version's bundle is removed).
    void rolledBack(const HandoffRollbackReport& report);

private:
    GivingHandoff(HandoffState& state, AppChrome& chrome, std::shared_ptr<Scheduler> scheduler, Options options);

    using SteadyClock = WatchdogVerdict::Clock;
    void installDone(std::optional<BundleSwap::Failure> failure, const std::string& socketPath,
                     HandoffAuthenticator::RunningCode own, std::optional<HandoffTestFault> fault, Completion done);
    void launched(std::optional<pid_t> pid, SteadyClock::time_point at, std::string token,
                  HandoffAuthenticator::RunningCode own);
    void accepted(std::optional<int> socket, std::optional<HandoffMessages::Hello> hello,
                  SteadyClock::time_point launchedAt, HandoffSender::Authenticate authenticate);
    void finishRollback(RollbackReason reason, std::optional<HandoffReclaim> reclaim);
    void cleanUpSocket();
    void killNewVersion();
    bool newVersionActive() const;
    void reapNewVersion(bool wait);
    void closeListener();

    HandoffState& state_;
    AppChrome& chrome_;
    std::shared_ptr<Scheduler> scheduler_;
    Options options_;
    std::shared_ptr<HandoffSender> sender_;
    int controlSocket_ = -1; // not owned; between steppedAside and the release
    QPointer<StoreHandoff> store_;
    std::optional<pid_t> newVersion_;
    int newVersionPidfd_ = -1;
    bool newVersionReaped_ = false;
    // Whether the new version owned the active window when it was ended
    // ahead of the rollback.
    std::optional<bool> activeWhenEnded_;
    std::unique_ptr<ProcessExitMonitor> newVersionExit_;
    int listener_ = -1;
    std::optional<std::filesystem::path> socketDirectory_;
    bool swapped_ = false;
    // The failed version's bundle is being removed off the main thread after
    // a rollback: no new update starts until it is gone.
    bool removingFailed_ = false;
    Scheduler::Ticket failedRemoval_;
    std::optional<Appcast::Release> target_;
    WatchdogVerdict::Limits limits_;
    // The start under way: the swap, then the launch's answer on a later
    // turn, then the wait for the new instance's greeted connection. A new
    // begin drops what is left of an earlier one.
    Scheduler::Ticket starting_;
};

} // namespace zorvik
