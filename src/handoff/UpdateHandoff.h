#pragma once

#include "models/HandoffLaunch.h"
#include "telemetry/RollbackReason.h"
#include "update/Appcast.h"
#include "update/BundleSwap.h"
#include "handoff/HandoffAuthenticator.h"
#include "handoff/HandoffReceiver.h"
#include "handoff/HandoffSender.h"
#include "handoff/WatchdogVerdict.h"

#include <QPointer>
#include <QRect>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace zorvik {

class ProcessExitMonitor;
class SessionStore;

// Why a live update could not start. Reads as a sentence for the user.
struct UpdateHandoffFailure {
    enum class Kind { signature, socket, swap, busy };
    Kind kind;
    std::string detail; // empty for busy
    bool operator==(const UpdateHandoffFailure&) const = default;
    // "The new version could not be put in place: copy(\"cp exited 1\")"
    std::string description() const;
};

// Everything the coordinator uses of the world around it. The application
// sets the parts that live above the updater (windows, tray, control
// server, the update checker); tests replace the rest. Unset parts do
// nothing unless a default is named.
struct UpdateHandoffServices {
    using Environment = HandoffLaunch::Environment;

    // ---- the installation ----
    std::function<std::filesystem::path()> bundle;       // unset: this process's bundle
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
    double acceptTimeoutSeconds = 10;
    int connectTries = 30;
    std::chrono::milliseconds connectPause{100};
    // Waits `connectPause` between two connect tries, on the connecting
    // thread. Unset: sleeps.
    std::function<void(std::chrono::milliseconds)> pauseBetweenTries;
    HandoffSenderOptions sender;     // limits are the coordinator's own
    HandoffReceiverOptions receiver; // fault and oldVersionAlive are the coordinator's own

    // ---- the application ----
    // The control server: closes its listener and leaves the socket file.
    std::function<void()> stopControlListening;
    // The control server by its setting: stopped, then started when on.
    std::function<void()> restartControlServer;
    // This user's single-instance socket taken (over from the other side).
    std::function<void()> claimInstance;
    // Telemetry's flush timer stops / runs again with the settings.
    std::function<void()> stopTelemetryTimer;
    std::function<void()> startTelemetry;
    std::function<void()> startCrashReporter; // once per process is the callee's concern
    // Every window of the application ordered out.
    std::function<void()> hideWindows;
    // Receiving: the primary window made, still hidden, once the terminals
    // are connected; before the take-over at the latest.
    std::function<void()> prepareWindow;
    // Receiving: what adopting the sessions needs first, readied while the
    // running version answers the greeting.
    std::function<void()> whileGreeting;
    // The primary window shown (with `frame` when set) and made key;
    // `activate`: brought to the front as well.
    std::function<void(std::optional<QRect> frame, bool activate)> showWindow;
    // Whether process `pid` owns the active window of the desktop.
    std::function<bool(pid_t)> processIsActive;
    // After a commit: the sessions' carry-over time noted, agent plugins
    // refreshed and reconciled at once.
    std::function<void()> reconcileIntegrations;

    // ---- the update checker ----
    std::function<void()> suspendUpdater;
    std::function<void(const Appcast::Release& release, RollbackReason reason, double trialSeconds, int sessions,
                       bool resumedAll, bool bundleRestored)>
        rolledBack;
    // In the new version after the commit: the checker configured, then
    // told how many sessions arrived.
    std::function<void(int sessions)> completed;

    // Ends the process at once, no destructor run. Unset: _exit.
    std::function<void(int status)> exit;
};

// The process-wide coordinator of a live update, in both roles.
//
// Giving side (the running version): `begin` checks the own signature,
// swaps the staged bundle into the installed place, listens on "h.sock",
// launches the installed application again as a hidden new instance with
// the handoff variables in its environment, accepts and checks its
// connection and hands the conversation to a HandoffSender. It then acts
// for the sender: steps aside when the new version confirms, exits after
// the commit, takes everything back after a failure.
//
// Receiving side (the new instance): `beginReceiving` connects to the old
// version's socket and starts a HandoffReceiver, then acts for it: adopts
// the sessions, takes over (shows itself, starts its services) and
// finishes after the commit, or ends the process when it gives up.
//
// Main thread only; the swap, the accept and the connect loop run on
// worker threads and report back on the main thread.
class UpdateHandoff final : public HandoffSenderHost, public HandoffReceiverHost,
                            public std::enable_shared_from_this<UpdateHandoff> {
public:
    using Failure = UpdateHandoffFailure;
    using Services = UpdateHandoffServices;
    // None: the new instance's launch was requested; everything after it
    // reports through the services' updater callbacks.
    using Completion = std::function<void(std::optional<Failure>)>;

    struct Request {
        std::filesystem::path staged; // the bundle to put in place
        Appcast::Release release;
        std::optional<HandoffTestFault> fault; // test builds only
        std::optional<double> trialSeconds;    // test builds only; at least 1
    };
    // The shape of `begin`, for callers that take a stand-in in tests.
    using Begin = std::function<void(Request request, SessionStore* store, Completion done)>;

    // The process's coordinator, made on first use.
    static UpdateHandoff& shared();
    static std::shared_ptr<UpdateHandoff> sharedPointer();
    // Tests make their own.
    static std::shared_ptr<UpdateHandoff> make(Services services);

    // The application's parts; set once at start-up, before any begin.
    void setServices(Services services) { services_ = std::move(services); }
    Services& services() { return services_; }

    // ---- giving side ----
    // Starts handing the store's sessions over to the bundle `request.staged`.
    // `done` runs once on the main thread: with a failure (nothing was
    // launched, the installed bundle is as it was) or with none as soon as
    // the new instance's launch was asked for.
    void begin(Request request, SessionStore* store, Completion done);

    // ---- receiving side ----
    // Connects to the old version and starts receiving; returns at once.
    // A process that gets no connection ends with status 0.
    void beginReceiving(const HandoffLaunch& launch, SessionStore* store);

    // Read by the quit path and tests.
    const std::shared_ptr<HandoffSender>& sender() const { return sender_; }
    const std::shared_ptr<HandoffReceiver>& receiver() const { return receiver_; }
    std::optional<pid_t> newVersionPID() const { return newVersion_; }
    const std::optional<std::filesystem::path>& socketDirectory() const { return socketDirectory_; }
    bool swapped() const { return swapped_; }
    const WatchdogVerdict::Limits& limits() const { return limits_; }

    // The new instance's environment: `inherited` (already reduced) plus the
    // handoff variables. Pure.
    static Services::Environment launchEnvironment(const Services::Environment& inherited,
                                                   const std::string& socketPath, const std::string& token,
                                                   pid_t parent, std::optional<HandoffTestFault> fault);
    // The variables of `environment` the new instance keeps: the handoff
    // list plus the desktop session it needs to show itself. Pure.
    static Services::Environment inheritedEnvironment(const Services::Environment& environment);

    // ---- HandoffSenderHost ----
    HandoffSenderHost::Picture welcomePicture() override;
    std::map<std::string, HandoffPane*> cutOverPanes() override;
    std::int64_t captureScrollback(const std::string& id) override;
    std::optional<std::string> captureTitle(const std::string& id) override;
    void handoffRelease() override;
    void senderCommitted() override;
    void senderRolledBack(RollbackReason reason, HandoffReclaim reclaim) override;

    // ---- HandoffReceiverHost ----
    std::map<std::string, HandoffPane*> adoptWelcome(const HandoffStoreRecord& store,
                                                     const std::vector<HandoffSessionRecord>& sessions) override;
    void discardUnattached(const std::string& id) override;
    void terminalsConnected() override;
    bool shownAtTakeOver(const std::string& id) override;
    void handoffTakeOver() override;
    HandoffReceiverHost::Picture journalPicture() override;
    void handoffCommitted(bool orphaned) override;
    void abandonHandoff(const std::string& reason) override;

    ~UpdateHandoff() override;

private:
    explicit UpdateHandoff(Services services);

    using SteadyClock = WatchdogVerdict::Clock;
    void launched(std::optional<pid_t> pid, SteadyClock::time_point at, std::string token,
                  HandoffAuthenticator::RunningCode own);
    void installDone(std::optional<BundleSwap::Failure> failure, const std::string& socketPath,
                     HandoffAuthenticator::RunningCode own, std::optional<HandoffTestFault> fault, Completion done);
    void accepted(std::optional<int> socket, std::optional<HandoffMessages::Hello> hello,
                  SteadyClock::time_point launchedAt, HandoffSender::Authenticate authenticate);
    void finishRollback(RollbackReason reason, std::optional<HandoffReclaim> reclaim);
    void cleanUpSocket();
    void killNewVersion();
    void reapNewVersion(bool wait);
    void connected(std::optional<int> socket, const HandoffLaunch& launch);
    bool oldVersionAlive() const;
    void closeListener();
    std::filesystem::path bundle() const;
    void exitProcess(int status);

    Services services_;
    std::shared_ptr<HandoffSender> sender_;
    std::shared_ptr<HandoffReceiver> receiver_;
    QPointer<SessionStore> store_;
    std::optional<pid_t> newVersion_;
    int newVersionPidfd_ = -1;
    bool newVersionReaped_ = false;
    bool connecting_ = false;
    int parentPidfd_ = -1; // the old version, on the receiving side
    std::unique_ptr<ProcessExitMonitor> newVersionExit_;
    int listener_ = -1;
    std::optional<std::filesystem::path> socketDirectory_;
    bool swapped_ = false;
    std::optional<Appcast::Release> target_;
    int sessionsHandedOver_ = 0;
    WatchdogVerdict::Limits limits_;
    std::optional<HandoffStoreRecord> welcome_;
    std::uint64_t generation_ = 0; // bumped at every begin: late answers of an earlier one are dropped
};

} // namespace zorvik
