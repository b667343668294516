#pragma once

#include "handoff/HandoffState.h"
#include "handoff/HandoffLaunch.h"
#include "models/StoreServices.h"
#include "platform/EventSoundPlayer.h"
#include "terminal/KeyPresses.h"
#include "terminal/OutputTurns.h"
#include "terminal/ShellSweeps.h"
#include "terminal/TerminalDesktop.h"
#include "terminalview/FontComparisons.h"
#include "terminalview/SharedGlyphs.h"
#include "app/TerminalViewScrolling.h"
#include "ui/ShellActions.h"
#include "ui/kit/FocusReturn.h"

#include <QObject>
#include <QPointer>

#include <QRect>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace zorvik {

class AppChrome;
class AppConfig;
class ControlServerSwitch;
class QuitAfterSaves;
class LaunchSettling;
class SettingsOpener;
class GivingHandoff;
class LiveUpdateStarter;
class ReceivingHandoff;
class DesktopNotificationPort;
class MainWindow;
class MainWindowPort;
class TrayIcon;
class SessionStore;
class StoreAssembly;
class ControlServer;
class CrashReporter;
class SummonController;
class Summarizer;
class UpdateChecker;
class ZorvikCommands;

// The application: starts in a fixed order (open-file limit, agent plugins,
// settings, store), declares the main window with its menus, the Settings
// window and the tray icon, and quits in order. The settings and the store
// live as long as this object.
class ZorvikTerminalApp : public QObject {
public:
    struct Options {
        // Refresh the installed agent plugins and reconcile them (a normal
        // launch); tests switch it off.
        bool refreshIntegrations = true;
        // The live update this process was launched to receive, if any
        // (HandoffLaunch::fromThisProcess(), read once by main).
        std::optional<HandoffLaunch> launch;
        // Offer the tray icon where the desktop has a tray.
        bool trayIcon = true;
        // Follow the agents' status records.
        bool watchStatus = true;
        // Open the first-run onboarding (or the row-layout introduction)
        // when the window first shows while they are unseen.
        bool firstRunSheets = true;
        // How long after the window's first frame the launch's own work
        // waits at most for a shown terminal's first output (the shell's
        // prompt) before it runs.
        std::chrono::milliseconds firstOutputWait{1000};
        // Changes the neighbours the store is made with before it is made
        // (tests stand in for the desktop's questions and the shells).
        std::function<void(StoreServices&)> adjustStoreServices;
    };

    ZorvikTerminalApp();
    explicit ZorvikTerminalApp(Options options);
    ~ZorvikTerminalApp() override;

    AppConfig& config() { return *config_; }
    SessionStore& store() { return *store_; }
    // The store's parts, each handed to the callers that need it.
    StoreAssembly& storeParts() { return *assembly_; }
    MainWindow& window() { return *window_; }
    // A launch that receives a live update makes its window late.
    bool windowMade() const { return window_ != nullptr; }
    TrayIcon& tray() { return *tray_; }
    SummonController& summon() { return *summon_; }
    ZorvikCommands& commands() { return *commands_; }
    UpdateChecker& updateChecker() { return *checker_; }
    ControlServer& controlServer();
    ShellActions& actions() { return actions_; }
    // This process's part in a live update, the tray icon's presence it
    // governs, and the two sides of the handoff: the giving side always,
    // the receiving side only in a process launched to receive one.
    HandoffState& handoffState() { return handoffState_; }
    AppChrome& chrome() { return *chrome_; }
    GivingHandoff& givingHandoff() { return *giving_; }
    ReceivingHandoff* receivingHandoff() { return receiving_.get(); }

    // Shows the main window (reopening it when closed) and brings it forward.
    void activate();
    // Another launch asked this one to come forward: it does, unless a live
    // update keeps this process out of sight.
    void raiseRequested();
    // Takes the settings folder's single-instance socket, and the folder
    // itself as soon as it is free (set by the program's entry; a process
    // that receives a live update claims it when it takes over, the giving
    // one again after a rollback).
    std::function<void()> claimInstance;
    // Quits without asking, once the saves on their way have landed (the
    // window says so when the disk does not answer, and offers to quit
    // anyway).
    void quit();
    // The quit a signal asks for (the session manager's SIGTERM): the
    // same, waiting for the disk a bounded time at most.
    void quitForSignal();
    // The quit waiting for the disk.
    QuitAfterSaves& quitting() { return *quitting_; }
    // Quits after the question about sessions running programs; false when
    // the user chose to stay.
    bool requestQuit();

private:
    StoreServices storeServices();
    void wireActions();
    void windowAppeared();
    void launchSetup();
    void startLaunchSetup();
    // The work the first frame and the first prompt do not need.
    void launchSettled();
    // The agents the login shell found, at launch or when asked again: the
    // File menu offers a new session of each.
    void agentsFound(const std::set<AgentKind>& found);
    void willTerminate();
    void showAbout();
    void startCrashReporter();
    void makeHandoff();
    void wireHandoff();
    void makeWindow();
    void makeUpdateChecker();
    void determineUpdateEligibility(); // once

    Options options_;
    // The parameters this process was launched with to receive a live
    // update; none on a normal launch.
    std::optional<HandoffLaunch> launch_;
    HandoffState handoffState_;
    std::unique_ptr<AppChrome> chrome_;
    std::unique_ptr<AppConfig> config_;
    // The sounds the terminals, the notifier and the settings play.
    EventSoundPlayer sounds_;
    // Before the store: every terminal view uses them until it goes.
    TerminalDesktop terminalDesktop_{&sounds_};
    // The turns every terminal's output shares, and the sweeps of closed
    // sessions' processes; before the store too.
    OutputTurns outputTurns_;
    ShellSweeps shellSweeps_;
    // What comparing fonts found, and the glyph images, shared by every
    // terminal view; before the store too (a face may outlive the store of
    // glyph images, which holds none itself). Fonts are compared off the
    // main thread, on the event loop's scheduler.
    FontComparisons fontComparisons_{Scheduler::eventLoop()};
    SharedGlyphs sharedGlyphs_;
    KeyPresses keyPresses_;
    // Gives the keyboard back to the window a closed window took it from.
    FocusReturn focusReturn_;
    // Before the store: the store's hot key shows it.
    std::unique_ptr<SummonController> summon_;
    // The store's summary, window and notification ports: made before the
    // store, which shares them.
    std::shared_ptr<Summarizer> summarizer_;
    std::shared_ptr<MainWindowPort> windowPort_;
    std::shared_ptr<DesktopNotificationPort> notifications_;
    std::unique_ptr<StoreAssembly> assembly_;
    SessionStore* store_ = nullptr; // the assembly's
    ShellActions actions_;
    // The first frame, the first prompt and what waits for them.
    std::unique_ptr<LaunchSettling> settling_;
    std::unique_ptr<ControlServerSwitch> controlServer_;
    std::unique_ptr<QuitAfterSaves> quitting_;
    std::unique_ptr<CrashReporter> crashReporter_; // made when first started
    std::shared_ptr<UpdateChecker> checker_;
    std::unique_ptr<MainWindow> window_;
    // After the store and the window: gone before them.
    std::shared_ptr<GivingHandoff> giving_;
    std::shared_ptr<ReceivingHandoff> receiving_;
    // Starts live updates of the checker's staged copy through the giving
    // side; gone before both.
    std::shared_ptr<LiveUpdateStarter> liveUpdates_;
    ZorvikCommands* commands_ = nullptr;
    TrayIcon* tray_ = nullptr;
    std::unique_ptr<SettingsOpener> settings_;
    // What had the keyboard when a live update took the sessions; given it
    // back when they come back.
    QPointer<QWidget> keyboardBeforeAside_;
    TerminalViewScrolling focusedScroll_;
    TerminalViewScrolling sessionScroll_;
    std::set<AgentKind> installedAgents_; // empty until the login shell answers
    bool launchSetupDone_ = false;
    bool launchSetupWanted_ = false; // the window has shown; the set-up waits for the launch to settle
    bool eligibilityAsked_ = false;
    bool awaySinceSetup_ = false; // the application went inactive after the launch set-up
    bool terminated_ = false;
};

} // namespace zorvik
