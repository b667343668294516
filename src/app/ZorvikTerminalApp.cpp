#include "app/ZorvikTerminalApp.h"

#include <QTimer>

#include "ui/DesktopNotificationPort.h"
#include "ui/MainWindowPort.h"
#include "ui/SessionNotifier.h"

#include "app/ControlServerSwitch.h"
#include "app/FileLimit.h"
#include "app/LaunchSettling.h"
#include "app/QuitAfterSaves.h"
#include "app/SettingsOpener.h"
#include "app/TerminalViewScrolling.h"
#include "control/ControlServer.h"
#include "handoff/AppChrome.h"
#include "handoff/GivingHandoff.h"
#include "handoff/HandoffState.h"
#include "handoff/LiveUpdateStarter.h"
#include "handoff/ReceivingHandoff.h"
#include "handoff/UpdateWithoutQuitting.h"
#include "models/Session.h"
#include "models/SessionStore.h"
#include "models/StoreAssembly.h"
#include "catalog/Theme.h"
#include "terminal/FontChoice.h"
#include "terminal/SessionTerminalHost.h"
#include "catalog/AppConfig.h"
#include "catalog/InstalledAgents.h"
#include "ui/kit/ScreenFit.h"
#include "platform/AppVersion.h"
#include "platform/Log.h"
#include "handoff/HandoffFigures.h"
#include "platform/MainBundle.h"
#include "status/LiveAgents.h"
#include "status/ResourceMonitor.h"
#include "models/Summarizer.h"
#include "status/integrations/AgentIntegrations.h"
#include "telemetry/CrashCapture.h"
#include "telemetry/CrashReporter.h"
#include "telemetry/Telemetry.h"
#include "terminal/FontLoader.h"
#include "terminal/MemoryRelease.h"
#include "terminal/SessionTerminalView.h"
#include "ui/AppStyle.h"
#include "ui/ContentView.h"
#include "ui/MainWindow.h"
#include "ui/SheetPresenter.h"
#include "ui/TrayIcon.h"
#include "ui/WindowPrefs.h"
#include "ui/summon/SummonController.h"
#include "app/LegalLinks.h"
#include "ui/ZorvikCommands.h"
#include "update/BundleSwap.h"
#include "update/UpdateChecker.h"
#include "models/ProfilesSheet.h"
#include "models/StoreTerminals.h"

#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>

#include <algorithm>

namespace zorvik {

ZorvikTerminalApp::ZorvikTerminalApp() : ZorvikTerminalApp(Options{}) {}

ZorvikTerminalApp::ZorvikTerminalApp(Options options)
    : options_(options), launch_(options.launch), handoffState_(HandoffState::initialRole(launch_)),
      chrome_(std::make_unique<AppChrome>(AppChrome::initialMenuBarInserted(launch_))),
      outputTurns_(PtyProcess::makeOutputTurns()) {
    FileLimit::raise();
    memoryRelease::limitArenas();
    AppStyle::install();
    // Every window opens wholly on its screen, whatever the scale.
    ScreenFit::fitEveryWindow();
    // A process launched to receive a live update takes its sessions from
    // the giving process: no plugin refresh and no swap clean-up here.
    const bool receiving = launch_.has_value();
    auto stage = [receiving](std::string_view name) {
        if (receiving)
            HandoffFigures::stage(name);
    };
    // The plugins' refresh and reconcile wait until the launch has settled.
    if (options_.refreshIntegrations)
        AgentIntegrations::connectLayers();
    stage("integrations started");
    // Sessions resolve their font only after the bundled fonts are known.
    FontChoice::setBundledFontRegistrar(&FontLoader::registerBundledFonts);
    config_ = std::make_unique<AppConfig>(AppConfig::forThisProcess(Telemetry::disabledByEnvironment()));
    summarizer_ = std::make_shared<Summarizer>(config_->defaultShell());
    summon_ = std::make_unique<SummonController>();
    summon_->theme = [this] { return config_->theme(); };
    windowPort_ = std::make_shared<MainWindowPort>(*summon_);
    notifications_ = std::make_shared<DesktopNotificationPort>(QDBusConnection::sessionBus(), sounds_);
    makeHandoff();
    StoreServices services = storeServices();
    if (options_.adjustStoreServices)
        options_.adjustStoreServices(services);
    assembly_ = std::make_unique<StoreAssembly>(*config_, std::move(services));
    store_ = &assembly_->store();
    windowPort_->attach(store_, &assembly_->quickTerminals());
    notifications_->attach(store_, assembly_->services().window);
    settling_ = std::make_unique<LaunchSettling>(
        *config_, *store_, assembly_->stateFile(),
        LaunchSettling::Options{options_.firstOutputWait, !receiving, [this] { startLaunchSetup(); }});
    // The launch's own work runs before anything else that waits for it.
    settling_->afterSettles(nullptr, [this] { launchSettled(); });
    quitting_ = std::make_unique<QuitAfterSaves>(*config_, assembly_->stateFile(), handoffState_);
    stage("settings and store made");
    summon_->onSubmit = [this](const std::string& command) { assembly_->lifecycle().spawnCommand(command); };
    // A swap of the installed bundle that an earlier run left half done is
    // finished or undone.
    if (const auto& bundle = MainBundle::current();
        !receiving && bundle.packaged && bundle.location.extension() == ".app")
        BundleSwap::cleanLeftovers(bundle.location);
    makeUpdateChecker();
    wireActions();
    settings_ = std::make_unique<SettingsOpener>(*config_, *store_, assembly_->liveSettings(), sounds_,
                                                 actions_.onboarding.refreshNotificationPermission);
    // Launched to take a live update over, the window stays hidden until the
    // take-over: it is made once the handed-over terminals are connected,
    // while the running version sends their screens.
    if (!receiving)
        makeWindow();

    // config.json is also edited by hand: outside edits apply live, and one
    // that cannot be read is said once in the sidebar's toast. (A save the
    // disk refused is said by the store, once for the settings and the
    // sessions together.)
    config_->watchFile();
    connect(config_.get(), &AppConfig::fileProblem, this,
            [this](const QString& sentence) { store_->window().flash(sentence.toStdString(), ToastTone::failure); });
    // What the start-up read of the file could not use is said the same way.
    if (const std::optional<std::string>& problem = config_->loadProblem())
        store_->window().flash(*problem, ToastTone::failure);
    controlServer_ = std::make_unique<ControlServerSwitch>(ControlServerSwitch::Parts{
        *config_, *assembly_, handoffState_, liveUpdates_, [this]() -> ResourceMonitor& {
            makeWindow(); // its status bar's monitor answers the control's resource reads
            return window_->content().resources();
        }});
    connect(qApp, &QCoreApplication::aboutToQuit, this, &ZorvikTerminalApp::willTerminate);
    wireHandoff();
    stage("connecting");
    // Launched to take a live update over: hidden, no first session; the
    // receiving side connects to the giving process and takes it from there.
    if (receiving_)
        receiving_->begin(*launch_, &assembly_->handoff());
    // The set-up banner's agents are read again whenever the user comes back.
    // The first activation after launch is no return: the launch has just
    // read them.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) {
            awaySinceSetup_ = launchSetupDone_;
        } else if (awaySinceSetup_) {
            awaySinceSetup_ = false;
            assembly_->agentSetup().refresh();
        }
    });
}

ZorvikTerminalApp::~ZorvikTerminalApp() {
    willTerminate();
    window_.reset();
    // What the window's going changed (a Welcome window still up finishes
    // the onboarding) is saved too, within the quit's bound.
    config_->saveBeforeQuit();
    // The notifier acts on the store: it goes first.
    notifications_->release();
    // The checker calls back into this object: the process's updater goes
    // back to the stand-in with it.
    if (&Updater::current() == checker_.get())
        Updater::setCurrent(nullptr);
    settings_.reset();
}

ControlServer& ZorvikTerminalApp::controlServer() { return controlServer_->server(); }

StoreServices ZorvikTerminalApp::storeServices() {
    StoreServices services;
    services.window = windowPort_;
    services.notifications = notifications_;
    services.summaries = summarizer_;
    services.makeTerminal = SessionTerminalHost::factory(terminalDesktop_, outputTurns_, shellSweeps_, &fontComparisons_,
                                                       &sharedGlyphs_);
    services.host = HostIdentity::read();
    services.makeGlobalHotKey = [](GlobalHotKey::OnFire onFire) { return GlobalHotKey::make(std::move(onFire)); };
    services.handoffRole = [this] { return handoffState_.role; };
    services.receivingHandoff = launch_.has_value();
    // The tick asks whether a live update should start now.
    services.considerUpdatingWithoutQuitting = [this](const StoreHandoff& handoff) {
        if (liveUpdates_)
            UpdateWithoutQuitting::consider(*liveUpdates_, handoff, keyPresses_.lastKeyDownAt());
    };
    services.scheduler = Scheduler::eventLoop();
    services.agents = std::make_shared<LiveAgents>(options_.watchStatus);
    // What the login shell finds when asked again is what the menus offer
    // from then on, too.
    services.probeInstalledAgents = [this](QObject* context,
                                           std::function<void(const std::set<AgentKind>&)> found) {
        InstalledAgents::probeAgain(context, [this, found = std::move(found)](const std::set<AgentKind>& agents) {
            agentsFound(agents);
            found(agents);
        });
    };
    return services;
}

void ZorvikTerminalApp::wireActions() {
    StoreAssembly& parts = *assembly_;
    actions_.spawn = [&parts](const std::optional<Profile>& profile, const std::optional<std::string>& group) {
        return parts.lifecycle().spawn(profile, group);
    };
    actions_.close = [&parts](const std::string& id, bool claudeExited, bool skipConfirm) {
        parts.lifecycle().close(id, claudeExited, skipConfirm);
    };
    actions_.toggleQuickTerminal = [&parts] { parts.quickTerminals().toggle(); };
    actions_.clearFocusedScrollback = [&parts] { parts.terminals().clearFocusedScrollback(); };
    actions_.applyThemeAppearance = [&parts] { parts.liveSettings().applyThemeAppearance(); };
    actions_.openProfiles = [this, &parts](bool creating) {
        activate();
        parts.profilesSheet().open(creating);
    };
    actions_.terminalWidget = [](Session& session) -> QWidget* { return SessionTerminalHost::viewOf(session.terminal()); };
    actions_.quickTerminalWidget = [this, &parts]() -> QWidget* {
        Session* quick = parts.quickTerminals().current();
        return quick ? actions_.terminalWidget(*quick) : nullptr;
    };
    actions_.focusedTerminalView = [this, &parts]() -> ScrollableTerminal* {
        Session* s = parts.terminals().focusedTerminalSession();
        focusedScroll_.setView(s ? TerminalViewScrolling::viewOf(*s) : nullptr);
        return s ? &focusedScroll_ : nullptr;
    };
    actions_.sessionTerminalView = [this](Session& s) -> ScrollableTerminal* {
        sessionScroll_.setView(TerminalViewScrolling::viewOf(s));
        return &sessionScroll_;
    };
    actions_.toggleSummon = [this] { summon_->toggle(); };
    actions_.editFocused = [](const char* action) {
        QWidget* w = QApplication::focusWidget();
        if (!w)
            return;
        if (TerminalViewScrolling::edit(w, action))
            return;
        QMetaObject::invokeMethod(w, action);
    };
    actions_.activate = [this] { activate(); };
    actions_.quit = [this] { requestQuit(); };
    actions_.showSettings = [this] { settings_->show(window_.get()); };
    actions_.installedAgents = [this] { return installedAgents_; };
    actions_.checkForUpdates = [] { Updater::current().userCheck(); };
    actions_.showAbout = [this] { showAbout(); };
    actions_.errorBell = [] { QApplication::beep(); };
    actions_.firstRunSheets = options_.firstRunSheets;
    actions_.onboarding.refreshNotificationPermission = [ports = notifications_] {
        if (SessionNotifier* n = ports->notifier())
            n->refreshPermission();
    };
    // The first-run sheet opens with the window; the agents' search it
    // waits for runs a login shell, which starts once the launch has
    // settled.
    actions_.onboarding.whenAgentsKnown = [this](QObject* context,
                                                 std::function<void(const std::set<AgentKind>&)> fn) {
        settling_->afterSettles(context, [context, fn = std::move(fn)]() mutable {
            InstalledAgents::whenKnown(context, std::move(fn));
        });
    };
    actions_.onboarding.privacyPolicyUrl = LegalLinks::privacyPolicy();
    actions_.onboarding.termsOfUseUrl = LegalLinks::termsOfUse();
    actions_.onboarding.communityUrl = LegalLinks::community();
    actions_.onboarding.supportEmail = LegalLinks::supportEmail();
}

// The process's updater: made with the window so every menu and view
// reads it; this build's eligibility is decided off the main thread (it
// hashes the bundle) and arrives a moment later.
void ZorvikTerminalApp::makeUpdateChecker() {
    auto services = UpdateChecker::Services::forRunningApp();
    services.record = [](const TelemetryEvent& e) { Telemetry::shared().record(e); };
    services.sendNow = [](const TelemetryEvent& e, std::string_view path) { Telemetry::shared().sendNow(e, path); };
    services.handoffRole = [this] { return handoffState_.role; };
    // The ordinary quit, on a later turn (a menu or button is still busy).
    services.terminate = [this] { QTimer::singleShot(0, this, [this] { requestQuit(); }); };
    checker_ = std::make_shared<UpdateChecker>(std::move(services), std::nullopt);
    Updater::setCurrent(checker_);
    liveUpdates_ = std::make_shared<LiveUpdateStarter>(
        LiveUpdateStarter::Parts{*checker_, giving_.get(), &assembly_->handoff(), {}});
    // Whether this bundle may update itself takes reading all of it. A launch
    // that receives a live update has no use for the answer before the
    // sessions are its own, and the reading would compete with taking them.
    if (!launch_)
        determineUpdateEligibility();
}

void ZorvikTerminalApp::determineUpdateEligibility() {
    if (eligibilityAsked_)
        return;
    eligibilityAsked_ = true;
    checker_->determineEligibility(UpdateEligibility::running());
}

void ZorvikTerminalApp::activate() {
    if (window_)
        window_->bringForward();
}

// Straight out of the event loop once the saves have landed: a quit
// request would first ask every window to close, and the main window's
// close button has its own meaning. A process hidden for a live update
// shows no box.
void ZorvikTerminalApp::quit() {
    quitting_->request(QuitAfterSaves::Asker::user, storeServicesRun(handoffState_.role) ? window_.get() : nullptr);
}

void ZorvikTerminalApp::quitForSignal() {
    quitting_->request(QuitAfterSaves::Asker::signal, storeServicesRun(handoffState_.role) ? window_.get() : nullptr);
}

bool ZorvikTerminalApp::requestQuit() {
    if (!assembly_->lifecycle().confirmQuit())
        return false;
    quit();
    return true;
}

// Each time the main window is shown: telemetry counts this store's
// sessions, a window without sessions gets one, and the process-wide
// services start once.
void ZorvikTerminalApp::windowAppeared() {
    settling_->awaitFirstFrame(window_->windowHandle());
    Telemetry::shared().setSessionCount([this] { return std::int64_t(store_->sessions().size()); });
    // The terminal views' application-wide monitors: key rewrites, focus on
    // click and link hints. They stay for the life of the process.
    SessionTerminalHost::installEventMonitors(keyPresses_);
    // A live update's sessions are the only ones: no fresh one, and the
    // services are the handoff's to start.
    if (assembly_->handoffRole() != HandoffRole::none)
        return;
    if (store_->sessions().empty() && actions_.spawn && !launch_)
        actions_.spawn(std::nullopt, std::nullopt);
    // The launch's services start once the launch has settled.
    launchSetupWanted_ = true;
    if (settling_->settled())
        startLaunchSetup();
}

void ZorvikTerminalApp::startLaunchSetup() {
    if (launchSetupDone_ || !launchSetupWanted_)
        return;
    launchSetupDone_ = true;
    launchSetup();
}

// The work the first frame and the first prompt do not need.
void ZorvikTerminalApp::launchSettled() {
    if (window_)
        window_->sheets().holdBack({});
    if (options_.refreshIntegrations && !launch_)
        AgentIntegrations::refreshAfterLaunch();
    InstalledAgents::whenKnown(commands_, [this](const std::set<AgentKind>& found) {
        agentsFound(found);
        // A restored session whose agent the login shell does not find
        // says so rather than leaving only the shell's "command not found".
        assembly_->stateFile().tellMissingCommands(found);
        // A session started since to run a missing agent says so too.
        assembly_->lifecycle().setInstalledAgents(found);
    });
    tray_->setInserted(options_.trayIcon && chrome_->menuBarInserted());
}

void ZorvikTerminalApp::agentsFound(const std::set<AgentKind>& found) {
    installedAgents_ = found;
    if (commands_)
        commands_->setInstalledAgents(found);
}

void ZorvikTerminalApp::launchSetup() {
    Telemetry::shared().configure(config_.get());
    startCrashReporter();
    checker_->configure(config_.get());
    controlServer_->launchSetUp();
    assembly_->agentSetup().refresh();
    Telemetry::shared().record(TelemetryEvent::AppLaunched{bucket(std::ssize(store_->sessions()))});
}

// Quit, in order: the quit is reported and the usage queue sent (waiting a
// little for that last request, since the event loop has ended), then the
// control socket closes and goes away, and what is left of sessions closed
// shortly before is swept. The store saves its session list and ends every
// running session on its own at quit.
void ZorvikTerminalApp::willTerminate() {
    if (terminated_)
        return;
    terminated_ = true;
    // A new version on trial tells the old one it quits, so the old one
    // lets it go instead of taking the sessions back.
    if (receiving_ && receiving_->receiver())
        receiving_->receiver()->appWillQuit();
    if (window_ && window_->isVisible())
        window_->saveFrame();
    // Saves still held for a launch that never settled are written now.
    settling_->writeHeldSaves();
    // The event loop has ended: a settings save waiting for its turn, or
    // one the disk refused before, is written now.
    config_->saveBeforeQuit();
    // The window's place, written meanwhile on its own thread; within the
    // quit's bound.
    if (!WindowPrefs::waitForWrites())
        Log::write("quit", "Zorvik quits without the window's place saved: the disk did not answer in time.");
    // A staged update replaces this bundle once the process has ended.
    if (checker_)
        checker_->installIfStaged();
    Telemetry& telemetry = Telemetry::shared();
    telemetry.record(TelemetryEvent::AppQuit{telemetry.uptime(), bucket(telemetry.sessionCount())});
    telemetry.setSessionCount({}); // it counts this object's store
    telemetry.flush();
    telemetry.waitForReplies(std::chrono::seconds(2));
    controlServer_->quit();
    // Sessions closed shortly before are swept now rather than dropped
    // with the event loop. The store has ended the running ones by now
    // (its quit observer is connected first), so their pause counts for
    // these too.
    shellSweeps_.finishWaiting();
}

void ZorvikTerminalApp::raiseRequested() {
    const HandoffRole role = handoffState_.role;
    if (role == HandoffRole::watching || role == HandoffRole::receiving)
        return;
    activate();
}

// The main window with its menus, and the tray icon. Once.
void ZorvikTerminalApp::makeWindow() {
    if (window_)
        return;
    window_ = std::make_unique<MainWindow>(*assembly_, *config_, actions_);
    windowPort_->setWindow(window_.get());
    notifications_->setWindow(window_.get());
    window_->onAppear = [this] { windowAppeared(); };
    window_->closeRequested = [this] { return tray_->windowCloseRequested(); };
    commands_ = new ZorvikCommands(*store_, *config_, actions_, *window_->menuBar());
    // The first-run sheets wait until the window and its first prompt are
    // on screen.
    if (!settling_->settled())
        window_->sheets().holdBack({Overlay::onboarding, Overlay::rowLayoutIntro});

    // The tray icon, hidden while a live update keeps the application out
    // of sight; put in the tray once the launch has settled.
    tray_ = new TrayIcon(*store_, assembly_->statusPolicy(), actions_, this);
    connect(chrome_.get(), &AppChrome::menuBarInsertedChanged, tray_, [this](bool inserted) {
        if (settling_->settled())
            tray_->setInserted(options_.trayIcon && inserted);
    });
    if (launch_)
        HandoffFigures::stage("window made");
}

// The two sides of a live update, over this process's handoff state and
// tray flag. The giving side is there from the start (a version can be
// handed on at any time); the receiving side only in a process launched to
// receive one.
void ZorvikTerminalApp::makeHandoff() {
    const std::shared_ptr<Scheduler> scheduler = Scheduler::eventLoop();
    giving_ = GivingHandoff::make(handoffState_, *chrome_, scheduler);
    if (launch_)
        receiving_ = ReceivingHandoff::make(handoffState_, *chrome_, scheduler);
}

// What the application itself does at each turn of a live update: its
// control server, telemetry, crash reporter, windows, single-instance
// socket and update checker (the live update starter takes the giving
// side's outcome itself).
void ZorvikTerminalApp::wireHandoff() {
    GivingHandoff* giving = giving_.get();
    connect(giving, &GivingHandoff::steppedAside, this, [this, giving] {
        // A new version that takes the listening socket over answers what
        // waits in its queue; an older one binds its own.
        if (giving->newVersionTakesControlSocket())
            giving->passControlSocket(controlServer_->server().handOverListening());
        else
            controlServer_->server().stopListening();
        Telemetry::shared().stopFlushTimer();
    });
    connect(giving, &GivingHandoff::windowsAside, this, [this] {
        // The keys the display sent the windows before the new version took
        // the keyboard reach their terminals first.
        QGuiApplication::sync();
        if (handoffState_.role != HandoffRole::watching)
            return; // the sessions came back meanwhile
        // Whatever had the keyboard gets it back after a rollback.
        keyboardBeforeAside_ = QApplication::focusWidget();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                w->hide();
    });
    // Listening again as soon as the rollback is certain: a client that
    // connects while the sessions come back waits for its answer instead of
    // being refused. A listener that never stopped (the new version never
    // confirmed) goes on as it is.
    connect(giving, &GivingHandoff::takingBack, this, [this] { controlServer_->startBySetting(); });
    connect(giving, &GivingHandoff::tookBack, this, [this](bool activate) {
        Telemetry::shared().configure(config_.get());
        if (claimInstance)
            claimInstance();
        makeWindow();
        window_->showAt({}, activate);
        // After the panes have asked for the keyboard on this turn.
        QTimer::singleShot(0, this, [this] {
            if (QPointer<QWidget> had = std::exchange(keyboardBeforeAside_, nullptr); had && had->isVisible())
                had->setFocus(Qt::OtherFocusReason);
        });
    });

    ReceivingHandoff* receiving = receiving_.get();
    if (!receiving)
        return;
    // Every adopted session resolves its font: the bundled fonts are
    // registered and the font database read while the greeting goes out.
    connect(receiving, &ReceivingHandoff::connected, this, [this] { FontChoice::chooseFamily(config_->fontName()); });
    connect(receiving, &ReceivingHandoff::windowWanted, this, [this] { makeWindow(); });
    connect(receiving, &ReceivingHandoff::tookOver, this,
            [this, receiving](const HandoffWindowPlace& place, bool activate) {
        controlServer_->takeOver(receiving->takeControlSocket());
        Telemetry::shared().configure(config_.get());
        startCrashReporter();
        if (claimInstance)
            claimInstance();
        makeWindow();
        window_->showAt(place, activate);
        // The old window goes once this one has the keyboard: until then
        // what is typed reaches the programs through it.
        receiving->windowShown(window_->windowHandle(), activate);
        // The find bar that had the keyboard has it again, not the shell
        // behind it.
        if (place.findBarOf)
            if (Session* s = assembly_->handoff().session(*place.findBarOf))
                if (SessionTerminalView* view = SessionTerminalHost::viewOf(s->terminal()))
                    QTimer::singleShot(0, view, [view] { view->showFind(); });
    });
    // After the commit: the sessions' carry-over time noted, agent plugins
    // refreshed and reconciled at once, and the update schedule started.
    connect(receiving, &ReceivingHandoff::committed, this, [this](int sessions, int screensNotWhole) {
        if (options_.refreshIntegrations)
            AgentIntegrations::liveUpdateCommitted();
        determineUpdateEligibility();
        checker_->configure(config_.get());
        liveUpdates_->handoffCompleted(sessions, launch_ ? launch_->fromVersion : std::string(), screensNotWhole);
    });
}

// The reporter of earlier crashes, on the capture's folder: reports what is
// there and watches for more, once.
void ZorvikTerminalApp::startCrashReporter() {
    if (!crashReporter_)
        crashReporter_ = std::make_unique<CrashReporter>(CrashCapture::folder(), Telemetry::shared());
    crashReporter_->start();
}

void ZorvikTerminalApp::showAbout() {
    QMessageBox::about(window_.get(), "About Zorvik Terminal",
                       QString("Zorvik Terminal %1\nA terminal for running many sessions side by side.")
                           .arg(QString::fromStdString(appVersion())));
}

} // namespace zorvik
