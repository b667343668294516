/*
 * Covers how the session list is written to state.json and restored from it: which entries are
 * kept or dropped, when a save is skipped, and what happens when the folder or the disk stands in
 * the way. A test that needs an earlier launch writes the file before build(), which restores from
 * it, and then looks at the store and at the next save. As a save replaces the file, a changed
 * inode means a write and an equal one means none. In the refused-disk tests the result of a write
 * arrives later, so they wait with spinUntil() or waitForWrites() and set off retries by advancing
 * the timers.
 */
#include "models/MissingAgent.h"
#include "RefusingDisk.h"
#include "SettingsSaves.h"
#include "StoreLifecycleSupport.h"
#include "models/Housekeeping.h"
#include "models/WindowState.h"

#include <algorithm>
#include <cerrno>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zorvik::test {
namespace {

struct StateFileTest : LifecycleFixture, ::testing::Test {};

TEST_F(StateFileTest, RestoreBringsBackOrderGroupsNamesColoursMuteAndValidResumes) {
    std::filesystem::create_directories(home.path() / "a");
    std::filesystem::create_directories(home.path() / "b");
    // Sixty-five plain letters: no character in it is a reason to reject it, and yet no resume may
    // come of it.
    const std::string longID(65, 'x');
    // The four sessions take different paths: one complete, one in a group that does not exist,
    // and two with ids that must not be used. An accepted id becomes part of the resume command,
    // where a space or a semicolon would change what runs; such an id is dropped while its session
    // is still restored. A key that is not known does not spoil the file.
    nlohmann::json file = {
        {"collapsedGroups", {"G2"}},
        {"groups", {{{"id", "G1"}, {"name", "Work"}, {"colorHex", "#112233"}}, {{"id", "G2"}, {"name", "Play"}}}},
        {"sessions",
         {{{"cwd", (home.path() / "a").string()}, {"customName", "  API  "}, {"muted", true}, {"groupID", "G1"},
           {"colorHex", "#ff0000"}, {"claudeSessionID", "3f2a-b_c.9"}, {"agent", "claude"}},
          {{"cwd", (home.path() / "b").string()}, {"muted", false}, {"groupID", "gone"},
           {"claudeSessionID", "rollout-id"}, {"agent", "codex"}},
          {{"cwd", "/no/such/folder"}, {"muted", false}, {"claudeSessionID", "bad id; rm -rf ~"}},
          {{"cwd", "/"}, {"muted", false}, {"claudeSessionID", longID}, {"agent", "mystery"}, {"unknownKey", 1}}}}};
    write(defaultStatePath(), file.dump());
    build();

    ASSERT_EQ(store->sessions().size(), 4u);
    auto display = store->displaySessions();
    Session& a = *display[0];
    Session& b = *display[1];
    EXPECT_EQ(a.cwd(), (home.path() / "a").string());
    // The name in the file has two spaces on either side. It is trimmed on restore, and the next
    // save writes the trimmed form.
    EXPECT_EQ(a.customTitle(), "API");
    EXPECT_TRUE(a.muted());
    EXPECT_EQ(a.groupID(), "G1");
    EXPECT_EQ(a.color(), "#ff0000");
    EXPECT_EQ(a.command(), "claude --resume 3f2a-b_c.9");
    EXPECT_EQ(a.agent().record().lastConversation(), (SavedConversation{"3f2a-b_c.9", AgentKind::claude}));
    EXPECT_EQ(a.number(), 1);
    EXPECT_FALSE(b.groupID().has_value()) << "a group that does not exist";
    // The agent decides the form of the command: codex takes resume as a plain word, claude as an
    // option.
    EXPECT_EQ(b.command(), "codex resume rollout-id");
    for (Session* invalid : {display[2], display[3]}) {
        EXPECT_FALSE(invalid->command().has_value());
        EXPECT_FALSE(invalid->agent().record().lastConversation().has_value());
    }
    EXPECT_EQ(display[2]->cwd(), home.path().string()) << "a folder that is gone opens at home";
    EXPECT_EQ(store->groups().list().size(), 2u);
    EXPECT_EQ(store->groups().collapsed(), std::set<std::string>{"G2"});
    EXPECT_EQ(store->focusedSessionID(), a.id());
    EXPECT_EQ(store->layout()->leaves(), std::vector<std::string>{a.id()});
    // Restored sessions are not counted as spawned, so no event is recorded.
    EXPECT_TRUE(events.empty());

    // The first save of the process writes; the restored conversation is kept.
    const ino_t before = stateInode();
    parts->stateFile().save();
    EXPECT_NE(stateInode(), before);
    auto saved = nlohmann::json::parse(read(statePath()));
    EXPECT_EQ(saved["sessions"][0]["claudeSessionID"], "3f2a-b_c.9");
    EXPECT_EQ(saved["sessions"][0]["agent"], "claude");
    EXPECT_EQ(saved["sessions"][0]["customName"], "API");
    // An id dropped on restore is not written back, so it is gone from the file after the first
    // save.
    EXPECT_FALSE(saved["sessions"][2].contains("claudeSessionID"));
}

// Once the agents on the login shell's PATH are known, the restored
// sessions whose agent is missing are named in one toast with the command
// and where to put it; the found ones and a second call say nothing.
TEST_F(StateFileTest, ARestoredSessionWhoseAgentIsMissingSaysWhichCommandAndHow) {
    write(defaultStatePath(), R"({"sessions":[
        {"cwd":"/","muted":false,"claudeSessionID":"a1","agent":"claude"},
        {"cwd":"/","muted":false,"claudeSessionID":"a2","agent":"claude"},
        {"cwd":"/","muted":false,"claudeSessionID":"r1","agent":"codex"},
        {"cwd":"/","muted":false}],"collapsedGroups":[]})");
    build();
    ASSERT_EQ(store->sessions().size(), 4u);
    EXPECT_FALSE(store->window().toast().has_value());
    // The argument lists the agents that were found. With only codex in it, the two claude
    // sessions share one message, and the fourth session, which had no agent, is not counted.
    parts->stateFile().tellMissingCommands({AgentKind::codex});
    ASSERT_TRUE(store->window().toast().has_value());
    EXPECT_EQ(*store->window().toast(),
              "Claude Code could not resume in 2 sessions: \u201Cclaude\u201D is not on your login shell's PATH. "
              "Install it with \u201Cnpm install -g @anthropic-ai/claude-code\u201D, or add the folder that holds "
              "\u201Cclaude\u201D to PATH in your shell's profile (~/.profile).");
    EXPECT_EQ(store->window().toastTone(), ToastTone::failure);
    // Their rows say so too; the found agent's and the plain shell's do not.
    std::vector<std::optional<AgentKind>> marks;
    for (const auto& s : store->sessions())
        marks.push_back(s->missingAgent());
    EXPECT_EQ(marks, (std::vector<std::optional<AgentKind>>{AgentKind::claude, AgentKind::claude, std::nullopt,
                                                            std::nullopt}));
    // Cleared by hand so that a new toast would show. The empty list now makes codex missing too,
    // so silence here proves that the call speaks only once.
    store->window().setToast(std::nullopt);
    parts->stateFile().tellMissingCommands({});
    EXPECT_FALSE(store->window().toast().has_value()) << "told once";
}

TEST_F(StateFileTest, EveryRestoredAgentFoundSaysNothing) {
    write(defaultStatePath(), R"({"sessions":[{"cwd":"/","muted":false,"claudeSessionID":"a1","agent":"claude"}],
        "collapsedGroups":[]})");
    build();
    parts->stateFile().tellMissingCommands({AgentKind::claude});
    EXPECT_FALSE(store->window().toast().has_value());
    // The first 36 characters are exactly this opening, which checks the singular "1 session"
    // without tying the test to the advice that follows.
    EXPECT_EQ(MissingAgent::couldNotResumeText(AgentKind::codex, "codex", 1).substr(0, 36),
              "Codex could not resume in 1 session:");
}

TEST_F(StateFileTest, WithoutResumeOnLaunchTheConversationIsRememberedNotRun) {
    // Set before build(), because that is where the restore reads it.
    config->setResumeClaudeOnLaunch(false);
    write(defaultStatePath(),
          R"({"sessions":[{"cwd":"/","muted":false,"claudeSessionID":"abc"}],"collapsedGroups":[]})");
    build();
    ASSERT_EQ(store->sessions().size(), 1u);
    EXPECT_FALSE(store->sessions()[0]->command().has_value());
    // The file names no agent, and the record says so instead of assuming one.
    EXPECT_EQ(store->sessions()[0]->agent().record().lastConversation(), (SavedConversation{"abc", std::nullopt}));
}

TEST_F(StateFileTest, AFileWithoutGroupsRestoresUngroupedAndSavesEmptyGroups) {
    // A missing "groups" key is accepted, unlike a missing "collapsedGroups". The session's group
    // id then matches nothing and is dropped, and the next save writes an empty list.
    write(defaultStatePath(), R"({"sessions":[{"cwd":"/","muted":false,"groupID":"X"}],"collapsedGroups":[]})");
    build();
    ASSERT_EQ(store->sessions().size(), 1u);
    EXPECT_FALSE(store->sessions()[0]->groupID().has_value());
    parts->stateFile().save();
    EXPECT_EQ(nlohmann::json::parse(read(statePath()))["groups"], nlohmann::json::array());
}

TEST_F(StateFileTest, AnEmptyListRestoresNoGroups) {
    // Groups are restored only along with sessions: with an empty session list, both the group and
    // its collapsed mark are left behind.
    write(defaultStatePath(), R"({"sessions":[],"collapsedGroups":["G"],"groups":[{"id":"G","name":"n"}]})");
    build();
    EXPECT_TRUE(store->groups().list().empty());
    EXPECT_TRUE(store->groups().collapsed().empty());
}

TEST_F(StateFileTest, AnUnreadableFileIsKeptAsideBeforeTheFirstSave) {
    // The last three are valid JSON with the wrong shape. One missing or mistyped key is enough to
    // turn the file down, so nothing is restored from it.
    const std::vector<std::string> unreadable = {
        "not json at all",
        R"({"sessions":[{"cwd":"/"}],"collapsedGroups":[]})",         // "muted" missing
        R"({"sessions":[{"cwd":"/","muted":"no"}],"collapsedGroups":[]})", // wrong type
        R"({"sessions":[]})",                                          // "collapsedGroups" missing
    };
    // One after another, as at four starts in a row: every one is kept.
    const std::vector<std::string> asideNames = {".unreadable", ".unreadable-2", ".unreadable-3", ".unreadable-4"};
    for (std::size_t i = 0; i < unreadable.size(); ++i) {
        const std::string& text = unreadable[i];
        SCOPED_TRACE(text);
        write(defaultStatePath(), text);
        build();
        EXPECT_TRUE(store->sessions().empty());
        EXPECT_EQ(read(defaultStatePath()), text) << "restoring touches nothing";
        // The spawn leads to the first save, which puts the unreadable file aside and then writes
        // the new list in its place.
        parts->lifecycle().spawn();
        drainMainQueue();
        EXPECT_EQ(read(defaultStatePath().string() + asideNames[i]), text);
        EXPECT_EQ(nlohmann::json::parse(read(defaultStatePath()))["sessions"].size(), 1u);
        // The store is taken down before the next text is written, so the next round begins like a
        // new start and not with a running store.
        dismantle();
    }
    // Read once more at the end: a later round must not have overwritten a copy kept by an earlier
    // one.
    for (std::size_t i = 0; i < unreadable.size(); ++i)
        EXPECT_EQ(read(defaultStatePath().string() + asideNames[i]), unreadable[i]);
}

TEST_F(StateFileTest, AFolderOthersCanWriteIntoIsNeitherRestoredFromNorSavedTo) {
    const std::filesystem::path folder = defaultStatePath().parent_path();
    const std::string planted = R"({"sessions":[{"cwd":"/","muted":false,"customName":"planted"}],"collapsedGroups":[]})";
    write(defaultStatePath(), planted);
    ::chmod(folder.c_str(), 0777);
    // The mode was changed after the file was written and before this call, since the restore
    // happens inside it.
    build();
    EXPECT_TRUE(store->sessions().empty());
    parts->lifecycle().spawn();
    drainMainQueue();
    // The spawn has already had its turn to save; this direct call shows that asking explicitly
    // does not get past the refusal either.
    parts->stateFile().save();
    EXPECT_EQ(read(defaultStatePath()), planted);
    struct stat st {};
    ::stat(folder.c_str(), &st);
    // The folder's mode is left as it was found: the refusal does not tighten it.
    EXPECT_EQ(st.st_mode & 0777, 0777u);
    // The one entry is the file written above. A second would be a temporary file or a copy set
    // aside.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1)
        << "nothing written beside it";
}

TEST_F(StateFileTest, NotRewrittenWhenUnchangedAndCollapsedIdsSorted) {
    build();
    const std::string g1 = store->groups().create("B", std::nullopt);
    const std::string g2 = store->groups().create("A", std::nullopt);
    parts->lifecycle().spawn();
    store->groups().toggleCollapsed(g2);
    store->groups().toggleCollapsed(g1);
    parts->stateFile().save();
    const ino_t first = stateInode();
    ASSERT_NE(first, 0u);
    auto saved = nlohmann::json::parse(read(statePath()));
    std::vector<std::string> collapsed = saved["collapsedGroups"];
    // Sorted ids make the text depend only on which groups are collapsed and not on the order of
    // the clicks. The comparison after the toggles below relies on that.
    EXPECT_TRUE(std::is_sorted(collapsed.begin(), collapsed.end()));

    parts->housekeeping().tick();
    // Both groups are collapsed at this point. The first two toggles open them and the next two
    // collapse them again, so the text to save is the same as before.
    store->groups().toggleCollapsed(g1);
    store->groups().toggleCollapsed(g2);
    store->groups().toggleCollapsed(g1);
    store->groups().toggleCollapsed(g2); // the same set again
    parts->stateFile().save();
    EXPECT_EQ(stateInode(), first);

    // Muting asks for a save on a later turn, which the drain runs.
    parts->statusPolicy().toggleMute(store->sessions()[0]->id());
    drainMainQueue();
    EXPECT_NE(stateInode(), first) << "a real change is written";
    auto perms = std::filesystem::status(statePath()).permissions();
    // Reading and writing for the owner and nothing for anyone else, which is mode 0600.
    EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// What one launch saves, the next restores and saves again byte for byte:
// order, names, colours, mute, groups with their colours, collapsed groups.
TEST_F(StateFileTest, ASavedFileRestoresAndSavesAgainByteForByte) {
    build();
    const std::string work = store->groups().create("Work", std::nullopt);
    const std::string play = store->groups().create("Play", std::nullopt);
    store->groups().setColor(work, "#112233");
    Session& first = *parts->lifecycle().spawn(std::nullopt, work);
    first.setCustomName("API");
    first.setColor("#ff0000");
    Session& second = *parts->lifecycle().spawn();
    second.setMuted(true);
    parts->lifecycle().spawn(std::nullopt, play);
    // Dragging moves the ungrouped session into a group, so the saved order and membership are not
    // simply those of the spawns.
    store->groups().dragMove(second.id(), work);
    store->groups().toggleCollapsed(play);
    parts->stateFile().save();
    const std::string saved = read(statePath());
    ASSERT_FALSE(saved.empty());

    // Replaces the running store, so first and second are not used after this point; only the file
    // carries over.
    build(); // the next launch
    ASSERT_EQ(store->sessions().size(), 3u);
    // The state in memory is encoded before saving. The file alone could match simply because
    // nobody had rewritten it.
    EXPECT_EQ(parts->stateFile().current().encoded(), saved);
    parts->stateFile().save();
    EXPECT_EQ(read(statePath()), saved);
}

TEST_F(StateFileTest, NothingIsWrittenOrRestoredDuringAHandoff) {
    write(defaultStatePath(), R"({"sessions":[{"cwd":"/","muted":false}],"collapsedGroups":[]})");
    // Both are set before build(), which decides there whether to restore and whether to start the
    // watcher.
    receivingHandoff = true;
    role = HandoffRole::receiving;
    build();
    EXPECT_TRUE(store->sessions().empty());
    EXPECT_FALSE(parts->housekeeping().isWatching()) << "no watcher, no tick";
    EXPECT_FALSE(parts->lifecycle().spawn()) << "nothing is opened while the sessions travel";
    // makeSession() is not held back as spawn() is, so there is now a live session that a save or
    // a shutdown could affect.
    parts->lifecycle().makeSession(std::nullopt); // as adopting one does
    // In this role too, neither the save nor the termination may touch the file, and the session's
    // terminal has to go on running.
    role = HandoffRole::watching;
    parts->stateFile().save();
    parts->lifecycle().applicationWillTerminate();
    EXPECT_EQ(read(defaultStatePath()), R"({"sessions":[{"cwd":"/","muted":false}],"collapsedGroups":[]})");
    EXPECT_EQ(fake(*store->sessions()[0]).terminations, 0);
}

TEST_F(StateFileTest, ConversationKeptAfterReportsOnlyWhileTheSameAgentRuns) {
    write(defaultStatePath(),
          R"({"sessions":[{"cwd":"/","muted":false,"claudeSessionID":"c1","agent":"codex"}],"collapsedGroups":[]})");
    build();
    Session& s = *store->sessions()[0];
    StatusSnapshot st;
    st.state = SessionState::idle; // reports, names no transcript
    s.agent().setStatus(st);
    // Reads the id from what a save would write at this moment, without touching the file. value()
    // gives an empty string when the key is absent.
    auto savedID = [&] {
        auto json = nlohmann::json::parse(parts->stateFile().current().encoded());
        return json["sessions"][0].value("claudeSessionID", std::string());
    };
    EXPECT_EQ(savedID(), "") << "no agent seen in the shell";
    // The remembered conversation belongs to codex, so a waiting claude does not bring it back.
    // Once codex is seen the id is saved again, which shows that it was held back and not
    // forgotten.
    s.agent().setWaitingAgent(AgentKind::claude);
    EXPECT_EQ(savedID(), "");
    s.agent().setWaitingAgent(AgentKind::codex);
    EXPECT_EQ(savedID(), "c1");
}


// ---- a disk that refuses the file ----

struct RefusedStateFileTest : StateFileTest {
    // Sits between the store and the file: refuse() makes writes fail with the given errno,
    // allow() lets them through again, and attempts() counts them.
    RefusingDisk disk;
    std::vector<std::string> toasts; // every toast shown, in order

    // The application's store, its state.json written through `disk`.
    void buildOnDisk() {
        // Only the writer is replaced; the rest of the services are the fixture's own. This has to
        // happen before assemble(), which takes them over.
        StoreServices s = services();
        s.writeStateFile = disk.writer();
        assemble(std::move(s));
        // The signal does not say what changed, so the current toast can be seen several times. It
        // is recorded only when it differs from the last one, which also means that the same text
        // shown twice in a row counts once. With the store as context object, Qt ends the
        // connection when the store is destroyed.
        QObject::connect(&store->window(), &WindowState::changed, store, [this] {
            const auto& toast = store->window().toast();
            if (toast && (toasts.empty() || toasts.back() != *toast))
                toasts.push_back(*toast);
        });
    }
    long toastsSaying(const std::string& text) const {
        return std::count_if(toasts.begin(), toasts.end(),
                             [&](const std::string& t) { return t.find(text) != std::string::npos; });
    }
    // Renamed as the sidebar's field does it: the name, then a save.
    void rename(Session& s, const std::string& name) {
        s.setCustomName(name);
        // persist() leaves the saving to a later turn, so without the drain no write would have
        // been started when this returns.
        parts->stateFile().persist();
        drainMainQueue();
    }
    std::string savedName() {
        // With false as the third argument, parse() does not throw on text that is not JSON but
        // returns a discarded value. That is not an object, so the result is an empty name.
        const auto saved = nlohmann::json::parse(read(statePath()), nullptr, false);
        return saved.is_object() ? saved["sessions"][0].value("customName", std::string()) : std::string();
    }
};

TEST_F(RefusedStateFileTest, ARenameTheDiskRefusesIsSaidOnceKeptAndSavedWhenTheDiskAllowsOrAtQuit) {
    buildOnDisk();
    Session& s = *parts->lifecycle().spawn();
    // One save succeeds first, so that an older name is on disk to compare with after the refusal.
    rename(s, "Before");
    ASSERT_EQ(savedName(), "Before");

    disk.refuse(ENOSPC);
    rename(s, "Deploy");
    // The refusal becomes known only after the write has been tried, so it is awaited before its
    // text is read.
    ASSERT_TRUE(spinUntil([&] { return parts->stateFile().saveFailure().has_value(); }));
    const std::string why = *parts->stateFile().saveFailure();
    EXPECT_NE(why.find("state.json"), std::string::npos) << why;
    EXPECT_NE(why.find("No space left on device"), std::string::npos) << why;
    EXPECT_NE(why.find("saves it as soon as the disk allows"), std::string::npos) << why;
    ASSERT_FALSE(toasts.empty());
    EXPECT_EQ(toasts.back(), why) << "the window says why";
    EXPECT_EQ(store->window().toastTone(), ToastTone::failure);
    EXPECT_EQ(savedName(), "Before") << "the file on disk stays whole";
    EXPECT_EQ(s.customTitle(), std::optional<std::string>("Deploy")) << "the change applies all the same";

    // Another rename and a tick while the disk is still full: tried again,
    // and not said again.
    const int tried = disk.attempts();
    rename(s, "Review");
    parts->stateFile().waitForWrites();
    timers.advance(Housekeeping::tickInterval);
    parts->stateFile().waitForWrites();
    // One attempt comes from the rename and one from the tick. Waiting for the writes between them
    // keeps the two apart, so both can be counted.
    EXPECT_GE(disk.attempts(), tried + 2);

    // Room again: the next tick writes the sessions without another change.
    disk.allow();
    timers.advance(Housekeeping::tickInterval);
    ASSERT_TRUE(spinUntil([&] { return !parts->stateFile().saveFailure(); }));
    // The newest name is written. The refused saves are not replayed one by one, so "Deploy" is
    // passed over.
    EXPECT_EQ(savedName(), "Review");
    EXPECT_EQ(toastsSaying("No space left on device"), 1) << "said once for the whole run of failures";

    // Full again: a change is kept until the quit, which writes it once
    // there is room, and says in the log when there is none.
    disk.refuse(ENOSPC);
    rename(s, "AtQuit");
    const auto atQuit = parts->stateFile().saveBeforeQuit();
    // The returned text is the reason the save failed. The change stays pending all the same, so
    // applicationWillTerminate() can write it once there is room.
    ASSERT_TRUE(atQuit);
    EXPECT_NE(atQuit->find("No space left on device"), std::string::npos);
    disk.allow();
    parts->lifecycle().applicationWillTerminate();
    EXPECT_EQ(savedName(), "AtQuit") << "saved at the latest at quit";
}

TEST_F(RefusedStateFileTest, AFullDiskIsSaidOnceForTheSessionsAndTheSettingsTogether) {
    // The settings go to the same refusing disk.
    AppConfig::Options options;
    options.configPath = home.path() / "config" / "config.json";
    options.write = disk.writer();
    // The scheduler shares the fixture's clock and timers, so advancing them also drives the
    // retries of the settings.
    options.scheduler = std::make_shared<FixtureScheduler>(clock, timers);
    // Replaced before the store is assembled, so that the store works with these settings and sees
    // their failures.
    config = std::make_unique<AppConfig>(options);
    // This change brings about the settings' first save, which is awaited below.
    config->setDefaultShell("/bin/bash");
    buildOnDisk();
    Session& s = *parts->lifecycle().spawn();
    drainMainQueue();
    // Both first saves are on disk before it fills: a write still on its
    // way would be refused too, and said first.
    ASSERT_TRUE(settingsSaved(*config));
    parts->stateFile().waitForWrites();

    disk.refuse(ENOSPC);
    // The sessions fail first, so the one toast names state.json. The settings' failure that
    // follows is kept in saveFailure() but not shown.
    rename(s, "Deploy");
    ASSERT_TRUE(spinUntil([&] { return parts->stateFile().saveFailure().has_value(); }));
    config->setFontSize(21);
    drainMainQueue();
    // settingsSaved() holds after a refused write as well: it tells that the write is over, and
    // saveFailure() tells how it went.
    ASSERT_TRUE(settingsSaved(*config));
    ASSERT_TRUE(config->saveFailure()) << "the settings could not be saved either";
    EXPECT_EQ(toastsSaying("No space left on device"), 1) << "one toast for one full disk";
    EXPECT_NE(toasts.back().find("state.json"), std::string::npos) << toasts.back();

    // Once the sessions are saved again, the settings failing again is
    // news, and is said.
    disk.allow();
    timers.advance(Housekeeping::tickInterval);
    ASSERT_TRUE(spinUntil([&] { return !parts->stateFile().saveFailure(); }));
    // The settings have a retry delay of their own, apart from the tick that saves the sessions.
    // Both failures have to be cleared before the disk refuses again, or the next one would belong
    // to the same run and stay silent.
    timers.advance(AppConfig::saveRetryDelay);
    drainMainQueue();
    ASSERT_TRUE(settingsSaved(*config));
    ASSERT_FALSE(config->saveFailure());
    disk.refuse(ENOSPC);
    config->setFontSize(22);
    drainMainQueue();
    ASSERT_TRUE(settingsSaved(*config));
    // One toast for each run of failures: the first named state.json, and this one names
    // config.json because only the settings have changed since.
    EXPECT_EQ(toastsSaying("No space left on device"), 2);
    EXPECT_NE(toasts.back().find("config.json"), std::string::npos) << toasts.back();
}

} // namespace
} // namespace zorvik::test
