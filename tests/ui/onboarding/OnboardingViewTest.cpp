/*
 * Runs the first-run tour, page by page, against fake agents and recorded callbacks. A test sets
 * the stored step and the fixture's fields, opens a view, acts on the widgets of the current page,
 * and then checks the config, the store's overlay flag and the telemetry events. Work the view
 * hands to a worker or posts to the main queue is waited for with spinUntil and drainMainQueue
 * before anything is read. The last two tests walk through the whole tour, once for screenshots
 * and once by keyboard inside a real window.
 */
#include "../../status/FakeAgentIntegration.h"
#include "../KeyInput.h"
#include "../UiTestSupport.h"
#include "SettingChanges.h"
#include "catalog/AppConfig.h"
#include "catalog/Theme.h"
#include "telemetry/TelemetryEvent.h"
#include "ui/SheetPresenter.h"
#include "ui/WindowSheets.h"
#include "ui/kit/IntegrationRuns.h"
#include "ui/onboarding/OnboardingView.h"
#include "ui/onboarding/TypingHero.h"
#include "ui/rowlayout/RowLayoutEditor.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <QPaintEvent>
#include <QPushButton>
#include <QWindow>
#include <QRegularExpression>

#include <filesystem>

namespace zorvik::test {
namespace {

namespace fs = std::filesystem;

// The callbacks made here point back into the fixture, so a view has to be gone before the fixture
// is; the tests hold it in a local for that. Fields such as optedOut, community and support are
// copied when services() runs and must be set before the view is opened.
struct OnboardingTest : ::testing::Test, UiFixture {
    FakeAgents agents;
    std::vector<TelemetryEvent> events;
    std::set<AgentKind> onPath{AgentKind::claude, AgentKind::codex, AgentKind::antigravity};
    int permissionChecks = 0;
    int flushes = 0;
    bool optedOut = false;
    std::vector<QUrl> opened;
    QUrl community{"https://chat.zorvik.example/invite"};
    QString support{"help@zorvik.example"};

    OnboardingTest() {
        store.setEventRecorder([this](const TelemetryEvent& e) { events.push_back(e); });
    }
    // A health read a page started may still be on the worker: it asks
    // these fake agents, so they outlive it.
    ~OnboardingTest() override { IntegrationRuns::queue().sync([] {}); }

    // Counters and lists are reached through this and stay live, while plain values are taken as
    // they are at the moment of the call.
    OnboardingServices services() {
        OnboardingServices s;
        s.lookup = agents.lookup();
        // Answers at once, in the same call, so the set of agents is known without waiting. onPath
        // is read at that moment.
        s.whenAgentsKnown = [this](QObject*, std::function<void(const std::set<AgentKind>&)> fn) { fn(onPath); };
        s.refreshNotificationPermission = [this] { ++permissionChecks; };
        s.flushTelemetry = [this] { ++flushes; };
        s.telemetryDisabledByEnvironment = optedOut;
        s.privacyPolicyUrl = QUrl("https://zorvik.example/privacy");
        s.termsOfUseUrl = QUrl("https://zorvik.example/terms");
        s.communityUrl = community;
        s.supportEmail = support;
        s.openUrl = [this](const QUrl& u) { opened.push_back(u); };
        s.rowLayoutEditor = [this](QWidget* parent) -> QWidget* { return new RowLayoutEditor(*config, store, parent); };
        return s;
    }

    // The view reads the stored step as it opens, so a test that wants another page sets the step
    // first.
    std::unique_ptr<OnboardingView> open() {
        auto v = std::make_unique<OnboardingView>(store, parts.agentSetup(), *config, services());
        v->show();
        return v;
    }

    // Searches the current page only, so that a page on its way out cannot supply a widget of the
    // same name. Gives null when there is no page or no match.
    template <class T>
    static T* onPage(OnboardingView& v, const char* name) {
        return v.currentPage() ? v.currentPage()->findChild<T*>(name) : nullptr;
    }
    // A missing button and a hidden one both give an empty string. isVisibleTo asks about the
    // button within the view, so the answer does not depend on the view itself being on screen.
    static QString buttonText(OnboardingView& v, const char* name) {
        auto* b = v.findChild<QPushButton*>(name);
        return b && b->isVisibleTo(&v) ? b->text() : QString();
    }

    // Picks the finishing events out of all that was recorded, as pairs of the page it ended on
    // and whether hooks were installed.
    std::vector<std::pair<std::int64_t, bool>> finished() const {
        std::vector<std::pair<std::int64_t, bool>> out;
        for (const auto& e : events)
            if (const auto* f = std::get_if<TelemetryEvent::OnboardingFinished>(&e.kind()))
                out.emplace_back(f->page, f->installedHooks);
        return out;
    }

    // Writes the picture under the build directory for a person to look at; only the saving is
    // checked, not the pixels.
    static void screenshot(QWidget& w, const std::string& name) {
        const auto dir = fs::path(ZORVIK_BINARY_DIR) / "screenshots";
        fs::create_directories(dir);
        EXPECT_TRUE(w.grab().save(QString::fromStdString((dir / name).string())));
    }
};

TEST_F(OnboardingTest, TheStoredStepIsClampedToThePages) {
    struct Case {
        std::int64_t stored;
        int page;
        QString next;
        bool back;
    };
    // There are six pages, 0 to 5. A stored 9 comes down to 5, -3 comes up to 0, and 2 is kept.
    // Only the first page is without a Back button.
    const Case cases[] = {{9, 5, "Get Started", true}, {-3, 0, "Next", false}, {2, 2, "Next", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        config->setOnboardingStep(c.stored);
        auto v = open();
        EXPECT_EQ(v->step(), c.page);
        EXPECT_EQ(buttonText(*v, "onboardingNext"), c.next);
        EXPECT_EQ(v->findChild<QPushButton*>("onboardingBack")->isVisibleTo(v.get()), c.back);
    }
}

TEST_F(OnboardingTest, TheWelcomeTitleTypesOutThenTheCursorBlinks) {
    auto v = open();
    auto* hero = onPage<TypingHero>(*v, "typingHero");
    ASSERT_NE(hero, nullptr);
    // 17 characters at 0.05 s each: 0.85 s.
    EXPECT_EQ(hero->length(), 17);
    EXPECT_EQ(TypingHero::typeInterval.count() * hero->length(), 850);
    EXPECT_EQ(TypingHero::blinkInterval.count(), 530);
    hero->blockSignals(true); // the test steps the timers itself
    // Sixteen of the seventeen characters, which leaves the title one short and the typing still
    // under way.
    for (int i = 0; i < 16; ++i)
        hero->typeStep();
    EXPECT_EQ(hero->shownText(), "Welcome to Zorvi");
    hero->blinkStep();
    EXPECT_EQ(hero->cursorOpacity(), 1.0) << "solid while typing";
    hero->typeStep();
    EXPECT_TRUE(hero->complete());
    EXPECT_EQ(hero->cursorOpacity(), 1.0);
    hero->blinkStep();
    EXPECT_EQ(hero->cursorOpacity(), 0.0);
    hero->blinkStep();
    EXPECT_EQ(hero->cursorOpacity(), 1.0);

    // Graphemes, not code units: a flag and an accented letter are one each.
    TypingHero clusters(QString::fromUtf8("a\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA" "e\xCC\x81"), OnboardingView::amber);
    // In UTF-16 the text is 1 + 4 + 2 = 7 units, so counting units would type halves of a
    // character.
    EXPECT_EQ(clusters.length(), 3);

    // The real timers finish it, and coming back types it again.
    auto* live = onPage<TypingHero>(*v, "typingHero");
    ASSERT_TRUE(spinUntil([&] { return live->complete(); }));
    EXPECT_FALSE(live->typing()) << "a complete title keeps only the blink running";
    v->next();
    v->back();
    // Going on and back builds the page again, so the title has to be looked up afresh.
    auto* anew = onPage<TypingHero>(*v, "typingHero");
    ASSERT_NE(anew, nullptr);
    // Less than the full length and not exactly 0, since the new title's timer may already have
    // taken a step.
    EXPECT_LT(anew->count(), anew->length());
    EXPECT_TRUE(anew->typing());
}

// A blink repaints the cursor block alone: the title is not drawn again,
// and the picture changes only where the block is.
TEST_F(OnboardingTest, ABlinkRepaintsOnlyTheCursor) {
    TypingHero hero(QStringLiteral("Welcome to Zorvik"), OnboardingView::amber);
    while (!hero.complete())
        hero.typeStep();
    hero.resize(hero.sizeHint() + QSize(40, 20));
    hero.show();
    // A window gets its paint events only once it is exposed, so the blink below has to wait for
    // that.
    ASSERT_TRUE(spinUntil([&] { return hero.isVisible() && hero.windowHandle() && hero.windowHandle()->isExposed(); }));
    const QImage shown = hero.grab().toImage();
    // Notes the area of each paint and returns false, so the widget still gets the event and draws
    // as usual.
    struct Paints : QObject {
        std::vector<QRect> rects;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint)
                rects.push_back(static_cast<QPaintEvent*>(e)->rect());
            return false;
        }
    } paints;
    // Installed after the first grab and removed before the second, because a grab paints the
    // whole widget and would break the size check.
    hero.installEventFilter(&paints);
    const bool wasShown = hero.cursorOpacity() == 1.0;
    hero.blinkStep();
    ASSERT_TRUE(spinUntil([&] { return !paints.rects.empty(); }));
    hero.removeEventFilter(&paints);
    for (const QRect& r : paints.rects)
        EXPECT_LE(r.width() * r.height(), 16 * 32) << "a cursor block is 16 by 32";
    const QImage blinked = hero.grab().toImage();
    ASSERT_EQ(shown.size(), blinked.size());
    // Grows to the smallest rectangle around all the pixels that differ between the two pictures.
    QRect changed;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) != blinked.pixel(x, y))
                changed |= QRect(x, y, 1, 1);
    EXPECT_NE(wasShown, hero.cursorOpacity() == 1.0);
    EXPECT_FALSE(changed.isEmpty()) << "the block came or went";
    // The pictures are in device pixels and the block's size is in logical ones: at a ratio of 2
    // the change may be 32 by 64. The containment check below divides by the same ratio to go
    // back.
    EXPECT_LE(changed.width(), 16 * shown.devicePixelRatio());
    EXPECT_LE(changed.height(), 32 * shown.devicePixelRatio());
    for (const QRect& r : paints.rects)
        EXPECT_TRUE(r.contains(QRect(changed.topLeft() / shown.devicePixelRatio(), changed.size() / shown.devicePixelRatio())))
            << "the repainted part holds the change";
}

TEST_F(OnboardingTest, EachPageChangeIsSavedAndTheLastPageSaysGetStarted) {
    auto v = open();
    std::vector<std::int64_t> saved;
    // Five steps lead from page 0 to page 5; the step is read after each one, so a save put off
    // until the end would show.
    for (int i = 0; i < 5; ++i) {
        v->next();
        saved.push_back(config->onboardingStep());
    }
    EXPECT_EQ(saved, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(buttonText(*v, "onboardingNext"), "Get Started");
    v->back();
    EXPECT_EQ(config->onboardingStep(), 4);
    EXPECT_EQ(buttonText(*v, "onboardingNext"), "Next");
    // The page being left may stay until its animation is over, so the count of pages is taken
    // only after that.
    EXPECT_TRUE(settleAnimations(*v));
    EXPECT_EQ(v->findChildren<QWidget*>(QRegularExpression("^onboardingPage")).size(), 1);
}

TEST_F(OnboardingTest, FinishingRecordsOnceOnTheFirstRunAndNeverFromTheHelpMenu) {
    struct Case {
        const char* how;
        std::int64_t page;
        bool seenBefore;
        std::vector<std::pair<std::int64_t, bool>> recorded;
    };
    // Each row leaves by a different way and from a different page, and the recorded page must be
    // the one it left from. The last row has seen the tour before, so it records nothing.
    const Case cases[] = {
        {"skip", 0, false, {{0, false}}},
        {"get started", 5, false, {{5, false}}},
        {"escape", 2, false, {{2, false}}},
        {"window closing", 3, false, {{3, false}}},
        {"close from the help menu", 1, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // All the rows share one fixture, so what the row before recorded is cleared.
        events.clear();
        flushes = 0;
        config->setOnboardingSeen(c.seenBefore);
        config->setOnboardingStep(c.page);
        // Set as though the tour had been opened from the window, so that its clearing below
        // proves something.
        store.window().setOpen(Overlay::onboarding, true);
        auto v = open();
        EXPECT_EQ(buttonText(*v, "onboardingSkip"), c.seenBefore ? "Close" : "Skip");
        const std::string how = c.how;
        if (how == "skip" || how == "close from the help menu")
            v->findChild<QPushButton*>("onboardingSkip")->click();
        else if (how == "get started")
            v->findChild<QPushButton*>("onboardingNext")->click();
        else if (how == "escape")
            key(v.get(), Qt::Key_Escape);
        else
            v->close();
        EXPECT_FALSE(v->isVisible());
        EXPECT_FALSE(store.window().isOpen(Overlay::onboarding));
        // However it goes afterwards, nothing more is recorded.
        v->dismiss();
        v.reset();
        EXPECT_EQ(finished(), c.recorded);
        // Telemetry is flushed once on each way out, even from the help menu, where there was no
        // event to record.
        EXPECT_EQ(flushes, 1);
        EXPECT_TRUE(config->onboardingSeen());
        EXPECT_EQ(config->onboardingStep(), 0);
    }
}

TEST_F(OnboardingTest, FinishingResetsTheStepThenMarksBothSheetsSeenInThatOrder) {
    config->setOnboardingStep(3);
    auto v = open();
    // Starts listening after the step is set and the view is open, so the list holds only what
    // finishing changes.
    test::SettingChanges changes(*config);
    v->findChild<QPushButton*>("onboardingSkip")->click();
    EXPECT_EQ(changes.ids,
              (std::vector<SettingId>{SettingId::onboardingStep, SettingId::onboardingSeen, SettingId::rowLayoutIntroSeen}));
    EXPECT_TRUE(config->rowLayoutIntroSeen()) << "even without reaching the rows page";
    EXPECT_EQ(permissionChecks, 1) << "finishing asks the desktop once";
}

TEST_F(OnboardingTest, TheTelemetrySwitchFollowsTheSettingUnlessTheEnvironmentSaysNo) {
    // Both rounds use the same page; only the environment's answer differs. It is set before
    // open(), which copies it.
    for (bool environmentOptOut : {false, true}) {
        SCOPED_TRACE(environmentOptOut);
        optedOut = environmentOptOut;
        config->setOnboardingStep(3);
        auto v = open();
        auto* share = onPage<QCheckBox>(*v, "telemetrySwitch");
        ASSERT_NE(share, nullptr);
        EXPECT_EQ(share->isEnabled(), !environmentOptOut);
        auto* note = onPage<QLabel>(*v, "telemetryOptOutNote");
        // The note exists only when the environment decides; otherwise the page has no such label
        // at all.
        EXPECT_EQ(note != nullptr, environmentOptOut);
        if (note)
            EXPECT_EQ(note->text(), "Switched off for this launch by DO_NOT_TRACK in Zorvik's environment.");
        if (!environmentOptOut) {
            const bool before = config->telemetryEnabled();
            share->click();
            EXPECT_EQ(config->telemetryEnabled(), !before);
            // The other direction: a change made in the config must show in the open switch.
            config->setTelemetryEnabled(before);
            EXPECT_EQ(share->isChecked(), before);
        }
        // The legal pages, opened only as web addresses.
        auto links = v->currentPage()->findChild<QWidget*>("legalLinks")->findChildren<QPushButton*>();
        ASSERT_EQ(links.size(), 2);
        links[0]->click();
        ASSERT_FALSE(opened.empty());
        // The list keeps growing over both rounds, so the latest entry is the one to look at.
        EXPECT_EQ(opened.back(), QUrl("https://zorvik.example/privacy"));
    }
}

TEST_F(OnboardingTest, TheNotificationsPageFollowsTheDesktopWhileOpen) {
    config->setOnboardingStep(1);
    auto v = open();
    struct Case {
        NotificationPermission permission;
        const char* shown; // the one widget on the control
    };
    const Case cases[] = {
        {NotificationPermission::unknown, "allowNotifications"},
        {NotificationPermission::allowed, "notificationsAllowed"},
        {NotificationPermission::unavailable, "notificationsUnavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        // Changed while the page is open. The drain lets the page catch up before the control is
        // searched again.
        store.setNotificationPermission(c.permission);
        drainMainQueue();
        auto* control = onPage<QWidget>(*v, "notificationsControl");
        ASSERT_NE(control, nullptr);
        EXPECT_NE(control->findChild<QWidget*>(c.shown), nullptr);
    }
    auto* note = onPage<QLabel>(*v, "notificationsUnavailable");
    EXPECT_EQ(note->text().toStdString(), notificationsUnavailableSentence);
    // The last row left the page without its button, so the permission goes back to unknown to
    // bring it back.
    store.setNotificationPermission(NotificationPermission::unknown);
    drainMainQueue();
    // Compared with the count so far, since opening the page may have asked already.
    const int before = permissionChecks;
    onPage<QPushButton>(*v, "allowNotifications")->click();
    EXPECT_EQ(permissionChecks, before + 1);
}

TEST_F(OnboardingTest, AgentsMissingFromThisComputerAreDimmedWithOneNote) {
    // Only Claude is found, which leaves Codex and Antigravity to be dimmed.
    onPath = {AgentKind::claude};
    config->setOnboardingStep(2);
    auto v = open();
    auto* codexRow = onPage<QWidget>(*v, "agentRow.codex");
    ASSERT_NE(codexRow, nullptr);
    EXPECT_DOUBLE_EQ(codexRow->property("opacity").toDouble(), 0.45);
    auto* action = onPage<QPushButton>(*v, "agentAction.codex");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), "Not installed");
    EXPECT_FALSE(action->isEnabled());
    EXPECT_EQ(action->toolTip(), "Zorvik can't find the Codex CLI on this computer.");
    EXPECT_DOUBLE_EQ(onPage<QWidget>(*v, "agentRow.claude")->property("opacity").toDouble(), 1.0);
    EXPECT_EQ(onPage<QPushButton>(*v, "agentAction.claude")->text(), "Set up");
    // Codex and Antigravity both dimmed: one note.
    EXPECT_EQ(v->currentPage()->findChildren<QLabel*>("agentsNoteDimmed").size(), 1);

    // A plugin already installed keeps its agent lit even without the CLI.
    agents.antigravity.installed = true;
    // Leaving the page and coming back builds it again, and that is when the changed agent is
    // noticed.
    v->back();
    v->next();
    EXPECT_DOUBLE_EQ(onPage<QWidget>(*v, "agentRow.antigravity")->property("opacity").toDouble(), 1.0);
    // An installed agent shows a label in this place, so it is looked up as a plain widget and not
    // as a button.
    auto* installed = onPage<QWidget>(*v, "agentAction.antigravity");
    ASSERT_NE(installed, nullptr);
    EXPECT_EQ(installed->findChild<QLabel*>("agentInstalledText")->text(), "Installed");
}

TEST_F(OnboardingTest, AFailingClaudeInstallSaysWhyAndRecordsTheFailure) {
    config->setOnboardingStep(2);
    auto v = open();
    agents.claude.failWith("Couldn't write ~/.claude/settings.json: Permission denied.");
    auto* setUp = onPage<QPushButton>(*v, "agentAction.claude");
    ASSERT_NE(setUp, nullptr);
    setUp->click();
    // Off the main thread, the button held meanwhile.
    EXPECT_FALSE(onPage<QPushButton>(*v, "agentAction.claude")->isEnabled());
    // The install runs on a worker, so its outcome is awaited here; the drain after it lets the
    // labels be updated.
    ASSERT_TRUE(spinUntil([&] { return v->agentState().installMessage.has_value(); }));
    drainMainQueue();
    // Counts calls that reached the fake on the main thread; one would mean the window could
    // freeze during an install.
    EXPECT_EQ(agents.claude.onMainThread.load(), 0);
    EXPECT_EQ(onPage<QLabel>(*v, "agentsNoteMessage")->text(),
              "Failed: Couldn't write ~/.claude/settings.json: Permission denied.");
    EXPECT_EQ(onPage<QLabel>(*v, "agentsNoteFailed")->text(),
              "Zorvik can't repair that file from here — fix it and re-run setup from Settings whenever you like.");
    std::vector<bool> recorded;
    for (const auto& e : events)
        if (const auto* i = std::get_if<TelemetryEvent::ClaudeIntegrationInstalled>(&e.kind()))
            recorded.push_back(i->succeeded);
    EXPECT_EQ(recorded, std::vector<bool>{false});

    // A second try that works clears the failure and shows the row installed.
    agents.claude.failWith(std::nullopt);
    // Looked up again, because the page may have replaced the button when the first try ended.
    onPage<QPushButton>(*v, "agentAction.claude")->click();
    ASSERT_TRUE(spinUntil([&] { return !v->agentState().installFailed; }));
    drainMainQueue();
    EXPECT_EQ(onPage<QLabel>(*v, "agentsNoteFailed"), nullptr);
    EXPECT_EQ(onPage<QWidget>(*v, "agentAction.claude")->findChild<QLabel*>("agentInstalledText")->text(), "Installed");
}

TEST_F(OnboardingTest, ABrokenCodexShowsOnlyItsFirstProblem) {
    agents.codex.installed = true;
    agents.codex.setHealth(IntegrationHealth::broken(
        {"The hooks file is not valid JSON.", "The plugin cache is missing.", "The marketplace is not registered."}));
    config->setOnboardingStep(2);
    auto v = open();
    // The health is read on a worker and its result comes back through the main queue, so the
    // queue is drained on every turn of the wait.
    ASSERT_TRUE(spinUntil([&] {
        drainMainQueue();
        return v->currentPage()->findChildren<QLabel*>("agentsNoteBroken").size() == 1;
    }));
    const auto notes = v->currentPage()->findChildren<QLabel*>("agentsNoteBroken");
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0]->text(), "• Codex: The hooks file is not valid JSON.");
    EXPECT_EQ(onPage<QPushButton>(*v, "agentAction.codex")->text(), "Repair");
}

TEST_F(OnboardingTest, TheLastPageOffersOnlyTheHelpThisBuildHas) {
    struct Case {
        QUrl community;
        QString support;
        bool chat, mail;
        QString body;
    };
    const QString both = "Zorvik is ready. If something breaks, or you want to say what's missing, both of these "
                         "reach a person.";
    // An empty community address removes the chat button; an empty support address removes both
    // the mail button and the address label. With neither, the text shrinks to its first sentence.
    const Case cases[] = {
        {QUrl("https://chat.zorvik.example/invite"), "help@zorvik.example", true, true, both},
        {QUrl(), "help@zorvik.example", false, true, both},
        {QUrl("https://chat.zorvik.example/invite"), "", true, false, both},
        {QUrl(), "", false, false, "Zorvik is ready."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString() + " " + c.support.toStdString());
        community = c.community;
        support = c.support;
        config->setOnboardingStep(5);
        auto v = open();
        EXPECT_EQ(onPage<QLabel>(*v, "pageBody")->text(), c.body);
        EXPECT_EQ(onPage<QPushButton>(*v, "joinCommunity") != nullptr, c.chat);
        EXPECT_EQ(onPage<QPushButton>(*v, "emailSupport") != nullptr, c.mail);
        EXPECT_EQ(onPage<QLabel>(*v, "supportAddress") != nullptr, c.mail);
        // Cleared for each row, so that the count below is of this click alone.
        opened.clear();
        if (auto* mail = onPage<QPushButton>(*v, "emailSupport")) {
            mail->click();
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0], QUrl("mailto:help@zorvik.example"));
        }
    }
}

TEST_F(OnboardingTest, EveryPageOnScreen) {
    agents.claude.installed = true;
    onPath = {AgentKind::claude, AgentKind::codex};
    store.setNotificationPermission(NotificationPermission::allowed);
    for (const std::string& theme : {std::string("zorvik-dark"), Theme::solarizedLight().id}) {
        config->setThemeID(theme);
        config->setOnboardingStep(0);
        auto v = open();
        for (int page = 0; page < OnboardingView::pageCount; ++page) {
            if (page > 0)
                v->next();
            ASSERT_TRUE(settleAnimations(*v));
            // Only a page with the typed title has to wait for it; the others give null here.
            // Without the wait the picture would show half a title.
            if (auto* hero = onPage<TypingHero>(*v, "typingHero"))
                ASSERT_TRUE(spinUntil([&] { return hero->complete(); }));
            drainMainQueue(); // grab() paints at once; what is posted lands first
            EXPECT_EQ(v->size(), QSize(560, 580));
            screenshot(*v, "onboarding-" + std::to_string(page) + (theme == "zorvik-dark" ? "" : "-light") + ".png");
        }
        v->dismiss();
        // Finishing marked the tour as seen, which would turn Skip into Close in the next theme's
        // pictures.
        config->setOnboardingSeen(false);
    }
}

TEST_F(OnboardingTest, ThroughEveryPageByKeyboardAlone) {
    QMainWindow window;
    window.resize(900, 700);
    SheetPresenter presenter(store.window(), &window);
    presenter.add(WindowSheets::onboarding(store, parts.agentSetup(), *config, actions));
    window.show();
    // In place before the overlay is opened, so the sheet that appears works with the fakes.
    actions.onboarding = services();
    store.window().setOpen(Overlay::onboarding, true);
    ASSERT_TRUE(spinUntil([&] { return presenter.shown() != nullptr; }));
    auto* sheet = qobject_cast<OnboardingView*>(presenter.shown());
    ASSERT_NE(sheet, nullptr);
    // Six presses for six pages: five move on, and the sixth, on the last page, finishes. The
    // recorded page is therefore 5.
    for (int i = 0; i < OnboardingView::pageCount; ++i)
        key(sheet, Qt::Key_Return);
    EXPECT_FALSE(store.window().isOpen(Overlay::onboarding));
    // The flag clears at once, but the sheet itself may take a moment to go, so this is awaited.
    ASSERT_TRUE(spinUntil([&] { return presenter.shown() == nullptr; }));
    EXPECT_EQ(finished(), (std::vector<std::pair<std::int64_t, bool>>{{5, false}}));
    EXPECT_TRUE(config->onboardingSeen());
}

} // namespace
} // namespace zorvik::test
