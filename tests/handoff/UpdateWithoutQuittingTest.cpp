// Starting a live update: the tick's automatic start (the update
// checker's conditions, then the user's) and each thing that stops it, the user's update-now request, the
// rollout asked once more at the start, a start that fails or is put off,
// and the test builds' hand-over to a named bundle. The handoff itself is a
// recording double; the store is a real one, with a real terminal view for
// text being composed and a stand-in for what the windows report; the clock
// and the last key press are set by hand.
#include "ScriptedStorePorts.h"
#include "../update/CheckerRig.h"

#include "TempHome.h"
#include "handoff/LiveUpdateStarter.h"
#include "handoff/UpdateWithoutQuitting.h"
#include "models/Session.h"
#include "models/SessionStore.h"
#include "models/StoreAssembly.h"
#include "models/SessionLifecycle.h"
#include "terminal/SessionTerminalHost.h"
#include "terminal/ShellSweeps.h"
#include "terminal/TerminalDesktop.h"
#include "terminal/SessionTerminalView.h"

#include <QInputMethodEvent>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

using namespace std::chrono_literals;
using Start = GivingHandoff::Request;

// A checker with 1.5.0 staged and ready and a starter over it that records
// the handoffs it begins, every condition for an automatic
// start met: the settings on, eligible, the last key a minute ago, the
// store holding nothing a handoff would lose. 2026-01-10 14:00 UTC, a day
// after 1.5.0 was published.
struct LiveRig : test::CheckerRig {
    test::TempHome home;
    Time lastKey = t0 + 14h - 60s;
    std::vector<Start> starts;
    std::optional<GivingHandoff::Failure> beginFails; // none: the handoff starts
    bool canHandOver = true;
    std::unique_ptr<LiveUpdateStarter> starter;
    nlohmann::json release = offer("1.5.0");
    TerminalDesktop desktop;
    OutputTurns turns = PtyProcess::makeOutputTurns();
    ShellSweeps sweeps;
    // What the application's windows report a live update would lose.
    std::optional<UnsavedInput> windows;
    std::unique_ptr<StoreAssembly> parts;
    SessionStore* store = nullptr; // the parts'

    LiveRig() {
        stageOnDisk("1.5.0", release);
        setClock(t0 + 14h);
        services.variant = AppVariant::test;
        StoreServices views;
        views.makeTerminal = SessionTerminalHost::factory(desktop, turns, sweeps);
        test::scriptedWindow(views).onUnsavedWindowInput = [this] { return windows; };
        parts = std::make_unique<StoreAssembly>(*config, std::move(views), StoreAssembly::Start::nothing);
        store = &parts->store();
    }

    // Sets the wall clock the checker reads, forward or back.
    void setClock(Time t) { timers->setNow(t); }
    Time clock() const { return timers->now(); }

    // Makes the checker, and the starter when this build can hand over.
    void make(UpdateEligibility eligibility = {UpdateEligibility::Kind::eligible, ""}) {
        starter.reset();
        test::CheckerRig::make(eligibility);
        LiveUpdateStarter::Begin begin;
        if (canHandOver)
            begin = [this](Start start, GivingHandoff::Completion done) {
                starts.push_back(start);
                done(beginFails);
            };
        starter = std::make_unique<LiveUpdateStarter>(LiveUpdateStarter::Parts{*checker, nullptr, nullptr, begin});
    }
    // Makes both and takes up the staged copy.
    void ready(UpdateEligibility eligibility = {UpdateEligibility::Kind::eligible, ""}) {
        make(eligibility);
        checker->configure(config.get());
        ASSERT_EQ(phase(), "ready 1.5.0");
    }

    void tick() { UpdateWithoutQuitting::consider(*starter, parts->handoff(), lastKey); }

    using test::CheckerRig::settle;
    // Runs until a start has had the rollout's answer: the handoff was
    // begun, or the start was given up.
    bool settle(std::size_t begun) {
        return test::spinUntil([&] { return starts.size() >= begun || !checker->handingOver(); });
    }
};

// What a handoff would lose, around the store; all of it is put away again
// when the desk goes.
struct Desk {
    LiveRig& rig;
    QWidget window;
    Session* session = nullptr;

    explicit Desk(LiveRig& r) : rig(r) {
        new QVBoxLayout(&window);
        window.show();
    }
    ~Desk() {
        if (session)
            view().setParent(nullptr); // the session owns its view
    }
    SessionTerminalView& view() { return dynamic_cast<SessionTerminalHost&>(session->terminal()).view(); }

    void composing() {
        Profile profile;
        profile.name = "typing";
        profile.cwd = rig.home.path().string();
        session = rig.parts->lifecycle().spawn(profile);
        view().setParent(&window);
        window.layout()->addWidget(&view());
        view().show();
        QInputMethodEvent compose("\u3042", {});
        QCoreApplication::sendEvent(&view(), &compose);
    }
    void overlay() { rig.store->window().setOpen(Overlay::palette, true); }
    void windowsHold(UnsavedInput input) { rig.windows = input; }
};

TEST(UpdatingWithoutQuitting, WhatStopsTheTickAndWhatStopsTheUser) {
    struct Case {
        const char* name;
        std::function<void(LiveRig&)> before; // before the checker is made
        std::function<void(LiveRig&, Desk&)> then; // once 1.5.0 is ready
        bool tickStarts;
        bool userStarts;
        std::optional<UnsavedInput> wouldLose = std::nullopt;
    };
    const Case cases[] = {
        {"every condition met, the last key 60 s ago", {}, {}, true, true},
        {"the last key 59 s ago", {}, [](LiveRig& r, Desk&) { r.lastKey = r.clock() - 59s; }, false, true},
        {"marked text in a terminal", {}, [](LiveRig&, Desk& d) { d.composing(); }, false, true,
         UnsavedInput::composingText},
        {"the palette open", {}, [](LiveRig&, Desk& d) { d.overlay(); }, false, true, UnsavedInput::overlayOpen},
        {"a modal window or a sheet", {}, [](LiveRig&, Desk& d) { d.windowsHold(UnsavedInput::modalOrSheet); },
         false, true, UnsavedInput::modalOrSheet},
        {"a field being edited with text in it", {},
         [](LiveRig&, Desk& d) { d.windowsHold(UnsavedInput::editingField); }, false, true,
         UnsavedInput::editingField},
        {"updating without quitting off", {},
         [](LiveRig& r, Desk&) { r.config->setUpdatesWithoutQuitting(false); }, false, false},
        {"automatic installs off", {},
         [](LiveRig& r, Desk&) { r.config->setUpdatesInstallAutomatically(false); }, false, true},
        {"another handoff role", {}, [](LiveRig& r, Desk&) { r.role = HandoffRole::trial; }, false, false},
        {"a build that cannot hand over", [](LiveRig& r) { r.canHandOver = false; }, {}, false, false},
    };
    for (const Case& c : cases) {
        for (const bool user : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (user ? ", the user asks" : ", the tick"));
            LiveRig r;
            if (c.before)
                c.before(r);
            r.ready();
            Desk desk(r);
            if (c.then)
                c.then(r, desk);
            EXPECT_EQ(r.parts->handoff().wouldLose(), c.wouldLose);
            const bool wanted = user ? c.userStarts : c.tickStarts;
            if (user)
                r.checker->updateWithoutQuitting();
            else
                r.tick();
            // The start is decided at once; the handoff is begun once the
            // rollout has answered.
            EXPECT_EQ(r.checker->handingOver(), wanted);
            if (!wanted) {
                EXPECT_TRUE(r.starts.empty());
                continue;
            }
            ASSERT_TRUE(r.settle(1));
            ASSERT_EQ(r.starts.size(), 1u);
            EXPECT_EQ(r.starts[0].staged, r.updates / "staged" / "1.5.0" / "Zorvik.app");
            EXPECT_EQ(r.starts[0].release.version, "1.5.0");
            EXPECT_EQ(r.starts[0].fault, std::nullopt);
            EXPECT_EQ(r.starts[0].trialSeconds, std::nullopt);
            // The user's request counts as asking to install: the copy
            // installs at quit even with automatic installs off.
            const bool automatic = r.config->updatesInstallAutomatically();
            r.config->setUpdatesInstallAutomatically(false);
            EXPECT_EQ(r.checker->willInstallOnQuit(), user);
            r.config->setUpdatesInstallAutomatically(automatic);
            // Begun: the handoff runs, and nothing starts a second one.
            EXPECT_TRUE(r.checker->handingOver());
            EXPECT_FALSE(r.checker->canUpdateWithoutQuitting());
            r.tick();
            r.checker->updateWithoutQuitting();
            EXPECT_EQ(r.starts.size(), 1u);
        }
    }
}

TEST(UpdatingWithoutQuitting, IsPossibleOnlyWithEverythingInPlace) {
    LiveRig r;
    r.make({UpdateEligibility::Kind::disabled, "not signed"});
    r.checker->configure(r.config.get());
    EXPECT_FALSE(r.checker->canUpdateWithoutQuitting()) << "not eligible";

    LiveRig s;
    s.make();
    EXPECT_FALSE(s.checker->canUpdateWithoutQuitting()) << "nothing staged yet";
    s.checker->configure(s.config.get());
    EXPECT_TRUE(s.checker->canUpdateWithoutQuitting());
    s.config->setUpdatesWithoutQuitting(false);
    EXPECT_FALSE(s.checker->canUpdateWithoutQuitting());
    // Off, the staged copy still installs at quit.
    EXPECT_TRUE(s.checker->willInstallOnQuit());
}

TEST(UpdatingWithoutQuitting, APostponementHoldsTheTickUntilItsHourButNotTheUser) {
    LiveRig r;
    r.setClock(r.t0 + 13h);
    r.lastKey = r.t0;
    r.ready();
    const auto two = r.t0 + 14h;
    r.checker->setLaterUntil(two);
    r.setClock(two - 2s);
    r.tick();
    EXPECT_FALSE(r.checker->handingOver());
    EXPECT_EQ(r.checker->laterUntil(), two);
    r.setClock(two);
    r.tick();
    EXPECT_EQ(r.checker->laterUntil(), std::nullopt);
    EXPECT_TRUE(r.checker->handingOver());
    ASSERT_TRUE(r.settle(1));
    EXPECT_EQ(r.starts.size(), 1u);

    LiveRig u;
    u.setClock(u.t0 + 13h);
    u.ready();
    u.checker->setLaterUntil(u.t0 + 14h);
    u.checker->updateWithoutQuitting();
    EXPECT_EQ(u.checker->laterUntil(), std::nullopt);
    ASSERT_TRUE(u.settle(1));
    EXPECT_EQ(u.starts.size(), 1u);
}

TEST(UpdatingWithoutQuitting, AutomaticInstallsOffWaitForTheUsersInstall) {
    LiveRig r;
    r.config->setUpdatesInstallAutomatically(false);
    r.ready();
    EXPECT_TRUE(r.checker->canUpdateWithoutQuitting());
    r.tick();
    EXPECT_FALSE(r.checker->handingOver());
    // The user's download-and-install action: the copy is staged anew and
    // the next tick starts it.
    const auto fresh = r.offer("1.5.0");
    r.checker->install(*Appcast::Release::fromJson(fresh));
    ASSERT_TRUE(r.settle());
    ASSERT_EQ(r.phase(), "ready 1.5.0");
    r.tick();
    EXPECT_TRUE(r.checker->handingOver());
    ASSERT_TRUE(r.settle(1));
    EXPECT_EQ(r.starts.size(), 1u);
}

TEST(UpdatingWithoutQuitting, AFailedStartIsNeverRetriedByTheTickButTheUserMayAsk) {
    const std::string sentence = "The new version could not be put in place: cp exited 1";
    LiveRig r;
    r.beginFails = GivingHandoff::Failure{GivingHandoff::Failure::Kind::swap, "cp exited 1"};
    r.ready();
    r.tick();
    ASSERT_TRUE(r.settle(1));
    EXPECT_EQ(r.starts.size(), 1u);
    EXPECT_FALSE(r.checker->handingOver());
    EXPECT_EQ(r.starter->handoffUnavailable(), std::set<std::string>{"1.5.0"});
    EXPECT_EQ(r.checker->handoffNotice(), std::nullopt) << "nobody asked";
    // The copy stays: it installs at quit, and the user can still start it.
    EXPECT_EQ(r.phase(), "ready 1.5.0");
    EXPECT_TRUE(r.checker->willInstallOnQuit());
    EXPECT_TRUE(r.checker->canUpdateWithoutQuitting());

    r.setClock(r.clock() + 2s);
    r.tick();
    r.setClock(r.clock() + 1h);
    r.tick();
    EXPECT_EQ(r.starts.size(), 1u);
    EXPECT_FALSE(r.checker->handingOver());

    for (std::size_t attempt = 2; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        r.checker->clearHandoffNotice();
        r.checker->updateWithoutQuitting();
        ASSERT_TRUE(r.settle(attempt));
        ASSERT_TRUE(test::spinUntil([&] { return !r.checker->handingOver(); }));
        EXPECT_EQ(r.starts.size(), attempt);
        EXPECT_EQ(r.checker->handoffNotice(), HandoffNotice::couldNotStart("1.5.0", sentence));
    }
}

TEST(UpdatingWithoutQuitting, TheRolloutAskedAtTheStartDecidesWhatHappens) {
    struct Case {
        const char* name;
        std::function<void(LiveRig&)> rollout;
        bool user;
        bool begun;
        std::string phase;
        bool stagedKept;
    };
    const Case cases[] = {
        {"no rollout document, the tick", [](LiveRig&) {}, false, true, "ready 1.5.0", true},
        {"not yet at this bucket, the tick", [](LiveRig& r) { r.rollout("1.5.0", 10, false); }, false, true,
         "ready 1.5.0", true},
        {"not yet at this bucket, the user", [](LiveRig& r) { r.rollout("1.5.0", 10, false); }, true, true,
         "ready 1.5.0", true},
        {"paused, the tick", [](LiveRig& r) { r.rollout("1.5.0", 100, true); }, false, false, "upToDate", false},
        {"paused, the user", [](LiveRig& r) { r.rollout("1.5.0", 100, true); }, true, false, "held 1.5.0 paused",
         false},
        {"rolled back here, the tick", [](LiveRig& r) { r.ledger("1.5.0"); }, false, false, "upToDate", false},
        {"rolled back here, the user", [](LiveRig& r) { r.ledger("1.5.0"); }, true, false,
         "held 1.5.0 rolledBack", false},
        {"unreachable, the user", [](LiveRig& r) { r.rolloutUnreachable(); }, true, true, "ready 1.5.0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveRig r;
        r.ready();
        c.rollout(r);
        c.user ? r.checker->updateWithoutQuitting() : r.tick();
        ASSERT_TRUE(r.checker->handingOver());
        ASSERT_TRUE(r.settle(1));
        EXPECT_EQ(r.starts.size(), c.begun ? 1u : 0u);
        EXPECT_EQ(r.checker->handingOver(), c.begun);
        EXPECT_EQ(r.phase(), c.phase);
        EXPECT_EQ(r.checker->willInstallOnQuit(), c.stagedKept);
        EXPECT_EQ(r.exists(r.updates / "staged" / "1.5.0"), c.stagedKept);
        EXPECT_EQ(r.checker->handoffNotice(), std::nullopt);
        if (!c.stagedKept) {
            // A request the rollout refused does not carry over: a copy
            // staged later waits for the user's install again.
            r.config->setUpdatesInstallAutomatically(false);
            r.stageOnDisk("1.6.0");
            r.checker->configure(r.config.get());
            ASSERT_EQ(r.phase(), "ready 1.6.0");
            EXPECT_FALSE(r.checker->willInstallOnQuit());
        }
    }
}

TEST(UpdatingWithoutQuitting, ADeferredStartWaitsForALaterCheck) {
    LiveRig r;
    r.ready();
    r.rolloutUnreachable();
    const auto t = r.clock();
    r.tick();
    ASSERT_TRUE(r.settle(1));
    EXPECT_TRUE(r.starts.empty());
    EXPECT_FALSE(r.checker->handingOver());
    ASSERT_TRUE(r.starter->handoffDeferred());
    EXPECT_EQ(r.starter->handoffDeferred()->version, "1.5.0");
    EXPECT_EQ(r.starter->handoffDeferred()->at, t);
    EXPECT_EQ(r.checker->handoffNotice(), std::nullopt);
    EXPECT_EQ(r.phase(), "ready 1.5.0");

    // The feed is back, but no check has completed since: no retry.
    r.server.script("/rollout.json", {{.status = 404}});
    r.setClock(t + 2s);
    r.tick();
    EXPECT_FALSE(r.checker->handingOver());

    // A check completes (1.5.0 is still offered, so it stays ready); the
    // next tick asks the rollout again and starts.
    r.setClock(t + 4s);
    r.checker->check(true);
    ASSERT_TRUE(r.settle());
    ASSERT_EQ(r.phase(), "ready 1.5.0");
    ASSERT_GT(r.checker->lastCheck(), t);
    r.setClock(t + 6s);
    r.tick();
    EXPECT_TRUE(r.checker->handingOver());
    ASSERT_TRUE(r.settle(1));
    EXPECT_EQ(r.starts.size(), 1u);
}

// A test-variant bundle of `version` at `folder`, signed with `key`, or
// unsigned.
std::filesystem::path target(LiveRig& r, const std::string& name, const std::string& identifier,
                             const Crypto::KeyPair* key) {
    const auto app = test::smallBundle(r.root / "targets" / name, identifier, "1.5.0");
    if (key)
        CodeSignature::sign(app, identifier, key->privateKey);
    return app;
}

TEST(UpdatingWithoutQuitting, TheTestHandOverAnswersAndRefuses) {
    const Crypto::KeyPair stranger = Crypto::generateKey();
    struct Case {
        const char* name;
        std::function<std::filesystem::path(LiveRig&)> arrange;
        std::string answer; // "{path}" stands for the target's path
    };
    const Case cases[] = {
        {"a release build",
         [](LiveRig& r) {
             r.services.variant = AppVariant::release;
             return target(r, "ours", test::CheckerRig::identifier, &r.developer);
         },
         "only a test build can do this"},
        {"while a handoff runs",
         [](LiveRig& r) {
             r.role = HandoffRole::watching;
             return target(r, "ours", test::CheckerRig::identifier, &r.developer);
         },
         "a handoff is already running"},
        {"a folder without Contents/Info.plist", [](LiveRig& r) { return r.root / "targets" / "nothing.app"; },
         "no app at {path}"},
        {"an unsigned bundle", [](LiveRig& r) { return target(r, "unsigned", test::CheckerRig::identifier, nullptr); },
         "signed by a different developer (unsigned, not {team})"},
        {"a bundle signed with another key",
         [&stranger](LiveRig& r) { return target(r, "foreign", test::CheckerRig::identifier, &stranger); },
         "signed by a different developer (" + CodeSignature::teamIdentifier(stranger.publicKey) + ", not {team})"},
        {"another application of ours",
         [](LiveRig& r) { return target(r, "other", "com.zorvik.other", &r.developer); },
         "The downloaded app is com.zorvik.other, not com.zorvik.terminal.test."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveRig r;
        const auto path = c.arrange(r);
        r.make();
        auto expected = c.answer;
        for (const auto& [key, value] :
             {std::pair<std::string, std::string>{"{path}", path.string()},
              {"{team}", CodeSignature::teamIdentifier(r.developer.publicKey)}})
            if (const auto at = expected.find(key); at != std::string::npos)
                expected.replace(at, key.size(), value);
        const auto answer = r.starter->handOverForTesting(path, HandoffTestFault::crash, 2);
        ASSERT_TRUE(answer);
        EXPECT_NE(answer->find(expected), std::string::npos) << *answer;
        EXPECT_FALSE(r.checker->handingOver());
        test::drainMainQueue();
        EXPECT_TRUE(r.starts.empty());
    }
}

TEST(UpdatingWithoutQuitting, TheTestHandOverStartsWithItsFaultAndTrial) {
    LiveRig r;
    r.make();
    const auto path = target(r, "ours", test::CheckerRig::identifier, &r.developer);
    EXPECT_EQ(r.starter->handOverForTesting(path, HandoffTestFault::freezeMain, 2), std::nullopt);
    EXPECT_TRUE(r.checker->handingOver());
    EXPECT_EQ(r.starter->handOverForTesting(path, std::nullopt, std::nullopt),
              "a handoff is already running");
    ASSERT_TRUE(r.settle(1));
    ASSERT_EQ(r.starts.size(), 1u);
    EXPECT_EQ(r.starts[0].staged, path);
    EXPECT_EQ(r.starts[0].release.version, "1.5.0");
    EXPECT_EQ(r.starts[0].release.url, QUrl::fromLocalFile(QString::fromStdString(path.string())));
    EXPECT_EQ(r.starts[0].fault, HandoffTestFault::freezeMain);
    EXPECT_EQ(r.starts[0].trialSeconds, 2.0);
    EXPECT_TRUE(r.server.requests("/rollout.json").empty()) << "no rollout asked";

    // A failed start is said, and leaves no version given up.
    LiveRig f;
    f.beginFails = GivingHandoff::Failure{GivingHandoff::Failure::Kind::socket, "socket path too long"};
    f.make();
    const auto again = target(f, "ours", test::CheckerRig::identifier, &f.developer);
    EXPECT_EQ(f.starter->handOverForTesting(again, std::nullopt, std::nullopt), std::nullopt);
    ASSERT_TRUE(test::spinUntil([&] { return !f.checker->handingOver(); }));
    EXPECT_EQ(f.checker->handoffNotice(), HandoffNotice::couldNotStart(
                                             "1.5.0",
                                             "Zorvik could not open the socket to hand sessions over: socket path too long"));
    EXPECT_TRUE(f.starter->handoffUnavailable().empty());
}

TEST(UpdatingWithoutQuitting, ARollbackEndsTheHandingOver) {
    LiveRig r;
    r.ready();
    r.checker->updateWithoutQuitting();
    ASSERT_TRUE(r.settle(1));
    ASSERT_TRUE(r.checker->handingOver());
    r.starter->handoffRolledBack(
        HandoffRollbackReport{*Appcast::Release::fromJson(r.release), RollbackReason::crashed, 3, 1, true, true});
    EXPECT_FALSE(r.checker->handingOver());
}

} // namespace
} // namespace zorvik
