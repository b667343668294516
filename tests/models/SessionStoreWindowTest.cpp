#include "StoreLifecycleSupport.h"

#include <gtest/gtest.h>

#include "status/integrations/AgentTranscriptRegistry.h"
#include "models/ConversationResume.h"


namespace zorvik::test {
namespace {

using namespace std::chrono_literals;

struct StoreWindowTest : LifecycleFixture, ::testing::Test {};

TEST_F(StoreWindowTest, AReceivingProcessWatchesNothing) {
    role = HandoffRole::receiving;
    receivingHandoff = true;
    assemble(services());
    EXPECT_FALSE(parts->housekeeping().isWatching());
}

TEST_F(StoreWindowTest, EachToastShowsForItsOwnLifetime) {
    build();
    const auto lifetime = WindowState::toastLifetime("first");
    store->window().flash("first");
    timers.advance(lifetime / 2);
    store->window().flash("second");
    timers.advance(lifetime / 2);
    EXPECT_EQ(store->window().toast(), "second") << "the older timer does not clear the newer text";
    timers.advance(lifetime / 2 - 1ms);
    EXPECT_EQ(store->window().toast(), "second") << "the newer text keeps its own lifetime";
    timers.advance(1ms);
    EXPECT_FALSE(store->window().toast().has_value());
}

// A toast stays long enough to be read: a few words 2.4 s, a sentence
// longer by 60 ms a character beyond the first 24, never over 20 s;
// characters, not bytes, count.
TEST(ToastLifetime, GrowsWithTheTextToReadUpToALimit) {
    using std::chrono::milliseconds;
    struct Case {
        std::string text;
        milliseconds lifetime;
    } cases[] = {
        {"", milliseconds(2400)},
        {"Copied", milliseconds(2400)},
        {std::string(24, 'x'), milliseconds(2400)},
        {std::string(25, 'x'), milliseconds(2460)},
        {"Installed the zorvik command. It works in terminals opened from now on, not in the ones already open.",
         milliseconds(2400 + (101 - 24) * 60)},
        {std::string(24, 'x') + "\u00e9\u00e9", milliseconds(2520)},
        {std::string(187, 'x'), milliseconds(2400 + (187 - 24) * 60)}, // the missing-agent notice's length
        {std::string(500, 'x'), milliseconds(20000)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowState::toastLifetime(c.text), c.lifetime) << c.text;
}

// A toast's time to read runs only while the window is on screen: one
// flashed before the window shows (a slow start) or while it is hidden
// waits whole, and one hidden mid-read is read whole again on return.
TEST_F(StoreWindowTest, AToastsTimeRunsOnlyWhileTheWindowIsOnScreen) {
    build();
    WindowState& window = store->window();
    const std::string text = "Claude Code could not resume in 1 session";
    const auto lifetime = WindowState::toastLifetime(text);
    window.setOnScreen(false);
    window.flash(text, ToastTone::failure);
    timers.advance(lifetime * 5);
    EXPECT_EQ(window.toast(), text) << "nobody has seen it yet";
    window.setOnScreen(true);
    timers.advance(lifetime - 1ms);
    EXPECT_EQ(window.toast(), text);
    timers.advance(1ms);
    EXPECT_FALSE(window.toast().has_value());

    window.flash(text);
    timers.advance(lifetime / 2);
    window.setOnScreen(false);
    timers.advance(lifetime * 5);
    EXPECT_EQ(window.toast(), text) << "hidden mid-read, it waits";
    window.setOnScreen(true);
    timers.advance(lifetime - 1ms);
    EXPECT_EQ(window.toast(), text) << "and is shown whole again";
    timers.advance(1ms);
    EXPECT_FALSE(window.toast().has_value());

    // Hiding and showing with no toast starts nothing.
    window.setOnScreen(false);
    window.setOnScreen(true);
    EXPECT_FALSE(window.toast().has_value());
}

// A toast says whether something was done or failed; the tone goes with
// its text and back to done when it is cleared or replaced.
TEST_F(StoreWindowTest, AToastCarriesItsTone) {
    build();
    WindowState& window = store->window();
    int changes = 0;
    QObject::connect(&window, &WindowState::changed, [&] { ++changes; });
    window.flash("Couldn't open the link", ToastTone::failure);
    EXPECT_EQ(window.toastTone(), ToastTone::failure);
    EXPECT_EQ(changes, 1);
    window.flash("Couldn't open the link", ToastTone::done);
    EXPECT_EQ(window.toastTone(), ToastTone::done);
    EXPECT_EQ(changes, 2) << "the same words in another tone are news";
    window.flash("Copied", ToastTone::failure);
    timers.advance(WindowState::toastLifetime("Copied"));
    EXPECT_FALSE(window.toast().has_value());
    EXPECT_EQ(window.toastTone(), ToastTone::done);
}

TEST_F(StoreWindowTest, QuitSavesThenEndsEveryShell) {
    realShells = true;
    build();
    Session* a = parts->lifecycle().spawn();
    parts->lifecycle().spawn();
    parts->quickTerminals().toggle();
    for (auto* pty : ptys)
        pty->ready();
    std::vector<pid_t> shells;
    for (auto* pty : ptys)
        shells.push_back(pty->shellPid());
    ASSERT_EQ(shells.size(), 3u);
    for (pid_t pid : shells)
        ASSERT_GT(pid, 0);
    a->setCustomName("Kept");

    // The shells end on their hang-up: the quit waits for them, not for a
    // fixed pause.
    parts->lifecycle().applicationWillTerminate();
    for (pid_t pid : shells)
        EXPECT_TRUE(processGone(pid)) << pid << " " << psState(pid);
    EXPECT_NE(read(statePath()).find("\"customName\":\"Kept\""), std::string::npos);
    drainMainQueue();
    EXPECT_EQ(store->sessions().size(), 2u) << "no exit closes a session at quit";
}

TEST_F(StoreWindowTest, CopyingAResumeCommand) {
    build();
    Session* s = parts->lifecycle().spawn();
    parts->conversationResume().copy(s->id());
    EXPECT_TRUE(clipboard.empty()) << "no conversation: nothing";

    // A stand-in for the Claude Code integration's recogniser.
    AgentTranscriptRegistry::install({{AgentKind::claude,
                                       [](const std::string& p) { return p.ends_with(".jsonl"); },
                                       [](const std::string& p) -> std::optional<std::string> {
                                           return std::filesystem::path(p).stem().string();
                                       }}});
    struct Uninstall {
        ~Uninstall() { AgentTranscriptRegistry::install({}); }
    } uninstall;
    const auto transcript = home.path() / "5b9c-42.jsonl";
    StatusSnapshot st;
    st.state = SessionState::idle;
    st.agent = AgentKind::claude;
    st.transcriptPath = transcript.string();
    s->agent().setStatus(st);
    ASSERT_TRUE(s->agent().conversationID().has_value());
    parts->conversationResume().copy(s->id());
    ASSERT_EQ(clipboard.size(), 1u);
    EXPECT_EQ(clipboard[0], "claude --resume 5b9c-42");
    EXPECT_EQ(store->window().toast(), clipboard[0]);
    EXPECT_EQ(eventTags("feature_used"), std::vector<std::string>{"resumeCommandCopied"});

    // The live transcript's conversation is what state.json keeps.
    const auto saved = parts->stateFile().current().sessions.at(0);
    EXPECT_EQ(saved.claudeSessionID, "5b9c-42");
    EXPECT_EQ(saved.agent, "claude");
}

TEST_F(StoreWindowTest, FocusAndMuteEditTheNotificationLedger) {
    build();
    Session* a = parts->lifecycle().spawn();
    Session* b = parts->lifecycle().spawn();
    StatusSnapshot perm;
    perm.state = SessionState::perm;
    a->agent().setStatus(perm);
    store->focus(a->id());
    EXPECT_TRUE(parts->statusPolicy().notifiedNeedsYou().contains(a->id()));
    parts->statusPolicy().toggleMute(a->id());
    EXPECT_TRUE(a->muted());
    EXPECT_FALSE(parts->statusPolicy().notifiedNeedsYou().contains(a->id()));
    store->focus(b->id());
    EXPECT_FALSE(parts->statusPolicy().notifiedNeedsYou().contains(b->id()));
    parts->statusPolicy().toggleMute("nobody");
}

// A hot key double: counts itself alive and keeps the press action.
struct FakeHotKey final : GlobalHotKey {
    int& alive;
    explicit FakeHotKey(int& count) : alive(count) { ++alive; }
    ~FakeHotKey() override { --alive; }
    bool active() const override { return true; }
};

TEST_F(StoreWindowTest, TheHotKeyIsHeldWhileTheSettingIsOnAndAPressTogglesTheSummonPanel) {
    int alive = 0, made = 0;
    std::vector<std::uint32_t> toggles;
    GlobalHotKey::OnFire fire;
    auto withHotKey = [&] {
        StoreServices s = services();
        s.makeGlobalHotKey = [&](GlobalHotKey::OnFire onFire) -> std::unique_ptr<GlobalHotKey> {
            ++made;
            fire = std::move(onFire);
            return std::make_unique<FakeHotKey>(alive);
        };
        scriptedWindow(s).onToggleSummonPanel = [&](const HotKeyPress& press) { toggles.push_back(press.x11Time); };
        return s;
    };
    assemble(withHotKey());
    EXPECT_TRUE(parts->liveSettings().hasGlobalHotKey());
    EXPECT_EQ(alive, 1);
    fire(HotKeyPress{4242, {}});
    EXPECT_EQ(toggles, std::vector<std::uint32_t>{4242});

    // Any other setting keeps the key it has.
    config->setAiSummaries(!config->aiSummaries());
    drainMainQueue();
    EXPECT_EQ(made, 1);

    // Switched off: given up on the next turn; on again: taken again.
    config->setGlobalSummonEnabled(false);
    EXPECT_TRUE(parts->liveSettings().hasGlobalHotKey()) << "only on the next turn";
    drainMainQueue();
    EXPECT_FALSE(parts->liveSettings().hasGlobalHotKey());
    EXPECT_EQ(alive, 0);
    config->setGlobalSummonEnabled(true);
    drainMainQueue();
    EXPECT_TRUE(parts->liveSettings().hasGlobalHotKey());
    EXPECT_EQ(made, 2);

    // A press arriving after the store has gone does nothing.
    auto lateFire = fire;
    dismantle();
    EXPECT_EQ(alive, 0);
    lateFire(HotKeyPress{});
    EXPECT_EQ(toggles.size(), 1u);

    // A process kept in the background by a live update holds no key.
    role = HandoffRole::watching;
    assemble(withHotKey());
    EXPECT_FALSE(parts->liveSettings().hasGlobalHotKey());
}

// A desktop that lends no global shortcut is known to the store, which
// tells its watchers once the desktop has answered: no hot key could be
// made, or the one made heard the desktop say it has none.
TEST_F(StoreWindowTest, TheStoreKnowsWhenTheDesktopLendsNoGlobalShortcut) {
    struct AnsweringHotKey final : GlobalHotKey {
        bool none = false;
        bool active() const override { return false; }
        bool unavailable() const override { return none; }
    };
    AnsweringHotKey* made = nullptr;
    bool makeNone = false;
    StoreServices s = services();
    s.makeGlobalHotKey = [&](GlobalHotKey::OnFire) -> std::unique_ptr<GlobalHotKey> {
        if (makeNone)
            return nullptr;
        auto key = std::make_unique<AnsweringHotKey>();
        made = key.get();
        return key;
    };
    assemble(std::move(s));
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(parts->liveSettings().globalHotKeyUnavailable()) << "not answered yet";
    int changes = 0;
    QObject::connect(store, &SessionStore::changed, [&] { ++changes; });
    made->none = true;
    ASSERT_TRUE(made->onChange);
    made->onChange();
    EXPECT_TRUE(parts->liveSettings().globalHotKeyUnavailable());
    EXPECT_GE(changes, 1);

    // No way to ask at all counts the same.
    makeNone = true;
    assemble([&] {
        StoreServices again = services();
        again.makeGlobalHotKey = [&](GlobalHotKey::OnFire) -> std::unique_ptr<GlobalHotKey> { return nullptr; };
        return again;
    }());
    EXPECT_TRUE(parts->liveSettings().globalHotKeyUnavailable());
}

} // namespace
} // namespace zorvik::test
