/*
 * Sends control commands as JSON through ControlCommands::respond to a real session store in a
 * temporary home, then checks the reply together with the store, the settings and the files behind
 * them. The fixture builds the settings, the store assembly over them and the control over the
 * assembly, and sessions it adds itself run on fake terminals. A command replies before its change
 * is on disk; flushPendingSaves tells later how the saves ended. Tests about disks therefore join
 * the two steps with `answer`, or keep the future from `saved` and look at it while a write is
 * held back or refused.
 */
#include "ControlTestSupport.h"
#include "RefusingDisk.h"
#include "TestFiles.h"

#include "control/ControlCommands.h"
#include "control/SessionStoreControl.h"
#include "models/SessionStore.h"
#include "models/StoreAssembly.h"
#include "models/WindowState.h"
#include "status/ResourceMonitor.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>

namespace zorvik::test {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// The control commands on the real session store.
class SessionStoreControlTest : public ::testing::Test {
protected:
    // Built from the bottom up, as each object is made over the one before. The shell and the
    // default folder are set before the store exists, so sessions it opens itself start in the
    // temporary home.
    SessionStoreControlTest() {
        AppConfig::Options options;
        options.configPath = home.path() / "config" / "config.json";
        config = std::make_unique<AppConfig>(options);
        config->setDefaultShell("/bin/sh");
        config->setDefaultDirectory(home.path().string());
        parts = std::make_unique<StoreAssembly>(*config);
        store = &parts->store();
        control = std::make_shared<SessionStoreControl>(*parts);
    }

    // Puts a session straight into the store, without going through new_session. It takes the
    // number after the counter, and the counter then moves on by one, so with a counter at 0 the
    // first session gets 1 and the second 2. The local pointer ends here: the returned reference
    // is good only while the store keeps the session.
    Session& add(const std::string& name) {
        auto s = std::make_shared<Session>(Uuid::random().toString(), store->sessionCounter() + 1, std::nullopt,
                                           *config, false, Session::Clock::now(), false, terminals.make());
        s->setCustomName(name);
        store->setSessionCounter(store->sessionCounter() + 1);
        EXPECT_TRUE(store->appendSession(s));
        return *s;
    }

    // Works for commands that reply before respond returns. With a later reply the string would
    // still be empty and parsing it would throw.
    json ask(const std::string& command, const json& args = json::object()) {
        std::string reply;
        ControlCommands::respond(json{{"command", command}, {"args", args}}.dump(), control.get(),
                                 [&reply](std::string bytes) { reply = std::move(bytes); });
        return json::parse(reply);
    }

    // The saves the last command asked for, as the server waits for them
    // before it replies: how they ended, once they have.
    std::shared_future<std::optional<std::string>> saved() {
        // Held by a shared pointer because the callback may run after this call has returned, and
        // because a callback that has to be copyable cannot hold a promise directly.
        auto told = std::make_shared<std::promise<std::optional<std::string>>>();
        control->flushPendingSaves([told](const std::optional<std::string>& notSaved) { told->set_value(notSaved); });
        return told->get_future().share();
    }
    // A wait of zero seconds looks without blocking. Callers need that, since they have to keep
    // the main loop turning for the saves to end.
    static bool ended(const std::shared_future<std::optional<std::string>>& saves) {
        return saves.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

    // As the server answers: the command, then the saves it asked for
    // (the settings' ends on a later turn of the main loop).
    json answer(const std::string& command, const json& args) {
        const std::string bytes = ask(command, args).dump();
        const auto saves = saved();
        // Blocking on the future here would never return for a settings save, whose end is
        // reported by the main loop this thread runs.
        EXPECT_TRUE(spinUntil([&] { return ended(saves); }, 30000));
        const std::optional<std::string> why = saves.get();
        // A reason means that a save failed, and the reply is then rewritten to say so; without
        // one the first bytes stand as they were.
        return json::parse(why ? ControlCommands::unsaved(bytes, *why) : bytes);
    }

    // The settings made again from `options`, at the same path, and the
    // store over them with `services`.
    void remake(AppConfig::Options options, StoreServices services = {}) {
        // Taken down in the reverse order of building, since the control was made over the parts
        // and the parts over the settings. Session references from before the call are dead
        // afterwards.
        control.reset();
        parts.reset();
        options.configPath = home.path() / "config" / "config.json";
        config = std::make_unique<AppConfig>(std::move(options));
        parts = std::make_unique<StoreAssembly>(*config, std::move(services), StoreAssembly::Start::nothing);
        store = &parts->store();
        control = std::make_shared<SessionStoreControl>(*parts);
    }

    // Members are destroyed from the last to the first: the control, the parts, the settings, the
    // terminals and finally the folder they have their files in. Keep this order when adding one.
    TempHome home;
    FakeTerminalFactory terminals;
    std::unique_ptr<AppConfig> config;
    std::unique_ptr<StoreAssembly> parts;
    // Has to be set again whenever `parts` is replaced, or it points into the old store.
    SessionStore* store = nullptr; // the parts'
    std::shared_ptr<SessionStoreControl> control;
};

TEST_F(SessionStoreControlTest, GroupsAndFocusGoThroughTheStore) {
    Session& a = add("Alpha");
    Session& b = add("Beta");
    json reply = ask("manage_group", {{"action", "create"}, {"name", "Agents"}, {"color", "blue"}});
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    const std::string gid = reply["result"]["id"];
    ASSERT_EQ(store->groups().list().size(), 1u);
    // The colour is asked for by name and kept as hex: blue becomes #3498db.
    EXPECT_EQ(store->groups().list()[0].colorHex, "#3498db");

    // Names are matched without regard to case: "beta" finds the session Beta and "agents" the
    // group Agents, and the reply gives the group's name as it was created.
    reply = ask("update_session", {{"id", "beta"}, {"group", "agents"}, {"muted", true}});
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(reply["result"]["group"], "Agents");
    EXPECT_EQ(reply["result"]["muted"], true);
    EXPECT_EQ(b.groupID(), gid);
    EXPECT_TRUE(b.muted());

    reply = ask("list_groups");
    EXPECT_EQ(reply["result"]["groups"][0]["sessions"], json::array({b.id()}));
    // The spaces around the new name are trimmed before it is kept.
    reply = ask("manage_group", {{"action", "rename"}, {"id", gid}, {"name", " Bots "}});
    EXPECT_EQ(reply["result"]["name"], "Bots");

    EXPECT_EQ(ask("focus_session", {{"id", a.id()}})["result"]["focused"], true);
    EXPECT_EQ(store->focusedSessionID(), a.id());

    // Beta is still a member at this point; a group does not have to be empty to be deleted.
    reply = ask("manage_group", {{"action", "delete"}, {"id", gid}});
    EXPECT_EQ(reply["result"], (json{{"deleted", true}, {"name", "Bots"}}));
    EXPECT_TRUE(store->groups().list().empty());
}

TEST_F(SessionStoreControlTest, ProfilesAreMadeUniqueAndTheSelectionMovesOnDelete) {
    std::filesystem::create_directories(home.path() / "app");
    // No name is given, so the profile is called after the last part of its folder, "app". A
    // command of nothing but spaces counts as none, and the reply leaves the key out.
    const json first = ask("manage_profile", {{"action", "create"}, {"cwd", "~/app"}, {"command", "  "}})["result"];
    // The same folder would give the same name again, so this one becomes "app 2".
    const json second = ask("manage_profile", {{"action", "create"}, {"cwd", "~/app"}})["result"];
    const json third = ask("manage_profile", {{"action", "create"}, {"name", "Last"}})["result"];
    EXPECT_EQ(first["name"], "app");
    EXPECT_FALSE(first.contains("command"));
    EXPECT_EQ(second["name"], "app 2");
    EXPECT_EQ(second["cwd"], (home.path() / "app").string());

    // The list is now app, app 2, Last. Deleting the selected one in the middle hands the
    // selection to the profile that moves into its place, Last.
    store->window().setProfilesSelection(Uuid::parse(second["id"].get<std::string>()));
    ask("manage_profile", {{"action", "delete"}, {"id", "app 2"}});
    EXPECT_EQ(store->window().profilesSelection(), Uuid::parse(third["id"].get<std::string>()));
    ask("manage_profile", {{"action", "delete"}, {"id", "last"}});
    // The last one removed: the selection moves to the profile now last.
    EXPECT_EQ(store->window().profilesSelection(), Uuid::parse(first["id"].get<std::string>()));
    EXPECT_EQ(config->profiles().size(), 1u);
}

TEST_F(SessionStoreControlTest, SettingsReachTheLiveSessionsAndTheToastIsShown) {
    Session& a = add("Alpha");
    // Read beforehand because settings may already have been applied when the session was added:
    // the test asks for a higher count, not for a fixed one.
    const int before = static_cast<FakeSessionTerminal&>(a.terminal()).settingsApplied;
    ASSERT_EQ(ask("set_setting", {{"key", "fontSize"}, {"value", 17}})["ok"], true);
    auto& terminal = static_cast<FakeSessionTerminal&>(a.terminal());
    EXPECT_GT(terminal.settingsApplied, before);
    EXPECT_EQ(terminal.settings.fontSize, 17);
    EXPECT_EQ(store->window().toast(), "An agent set fontSize");
}

TEST_F(SessionStoreControlTest, StatusCountsTheStoreAndReadsTheResourceMonitor) {
    Session& a = add("Alpha");
    Session& b = add("Beta");
    StatusSnapshot perm;
    // Both sessions wait for a permission, but Alpha gets the focus below, so 1 of the 2 is
    // counted as needing the user.
    perm.state = SessionState::perm;
    a.agent().setStatus(perm);
    b.agent().setStatus(perm);
    store->focus(a.id());
    // The setting alone is not enough: until a monitor is set, the status has no "resources" at
    // all.
    config->setShowResourceBar(true);
    json r = ask("zorvik_status")["result"];
    EXPECT_EQ(r["sessions"]["total"], 2);
    EXPECT_EQ(r["sessions"]["needsYou"], 1); // the focused one left out
    EXPECT_FALSE(r.contains("resources"));
    {
        // The inner scope ends the monitor while the control is still in use. Nothing here takes
        // it back from the control, which has to notice by itself that it is gone. A monitor that
        // has measured nothing yet reports zeros, not a missing key.
        ResourceMonitor monitor;
        control->setResourceMonitor(&monitor);
        r = ask("zorvik_status")["result"];
        EXPECT_EQ(r["resources"], (json{{"cpuPercent", 0.0}, {"memoryMB", 0.0}, {"processCount", 0}}));
    }
    EXPECT_FALSE(ask("zorvik_status")["result"].contains("resources")); // the monitor is gone
}

TEST_F(SessionStoreControlTest, WithoutHooksTheStoreOpensAndClosesSessions) {
    auto opened = ask("new_session");
    ASSERT_TRUE(opened.contains("result")) << opened.dump();
    ASSERT_EQ(store->sessions().size(), 1u);
    EXPECT_EQ(store->focusedSessionID(), store->sessions()[0]->id());
    config->setProfiles({Profile{Uuid::random(), "P", home.path().string(), std::nullopt}});
    // The "id" argument also accepts the profile's name.
    EXPECT_TRUE(ask("launch_profile", {{"id", "P"}}).contains("result"));
    ASSERT_EQ(store->sessions().size(), 2u);
    // Copied, as the session may be destroyed by the close and the id is looked up afterwards.
    const std::string id = store->sessions()[0]->id();
    EXPECT_TRUE(ask("close_session", {{"id", id}, {"force", true}}).contains("result"));
    EXPECT_EQ(store->sessions().size(), 1u);
    EXPECT_EQ(store->session(id), nullptr);
}

// A store given no probe reads the foreground from /proc; a shell with no
// terminal (a stand-in in a session of its own) by its newest child.
TEST_F(SessionStoreControlTest, TheForegroundCommandNamesTheShellsNewestChild) {
    EXPECT_EQ(control->foregroundCommand(0), std::nullopt);
    // The child makes itself the leader of a new session and process group, so the kill of -shell
    // below reaches both the shell and its sleep. Running sleep in the background and waiting
    // keeps the shell alive as its parent.
    const pid_t shell = ::fork();
    if (shell == 0) {
        ::setsid();
        ::execl("/bin/sh", "sh", "-c", "/bin/sleep 30 & wait", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Must stop the test on a failed fork: with shell at -1, the kill of -shell would be aimed at
    // process 1.
    ASSERT_GT(shell, 0);
    std::optional<std::string> seen;
    // Polled, since the shell needs a moment to start and to make its child. /bin/sleep is
    // reported by its bare name, with its argument.
    EXPECT_TRUE(spinUntil([&] {
        seen = control->foregroundCommand(shell);
        return seen == "sleep 30";
    })) << seen.value_or("(none)");
    ::kill(-shell, SIGKILL);
    ::waitpid(shell, nullptr, 0);
    EXPECT_EQ(control->foregroundCommand(shell), std::nullopt);
}

// A store given a probe answers the control interface through it, not
// through /proc.
TEST_F(SessionStoreControlTest, AGivenForegroundProbeIsTheOneTheControlInterfaceAsks) {
    std::vector<pid_t> asked;
    StoreServices services;
    services.foregroundCommand = [&asked](pid_t pid) -> std::optional<std::string> {
        asked.push_back(pid);
        return "vim notes.txt";
    };
    // A second assembly over the fixture's settings. Process 4242 does not have to exist, as the
    // probe answers without looking.
    StoreAssembly probed(*config, services, StoreAssembly::Start::nothing);
    SessionStoreControl probedControl(probed);
    EXPECT_EQ(probedControl.foregroundCommand(4242), "vim notes.txt");
    EXPECT_EQ(asked, (std::vector<pid_t>{4242}));
}


// A rename the disk refuses: what the server sends back says the change
// was not saved and why, and a question asked meanwhile is answered as
// usual.
TEST_F(SessionStoreControlTest, ARenameTheDiskRefusesIsNotAcknowledged) {
    RefusingDisk disk;
    StoreServices services;
    services.writeStateFile = disk.writer();
    // Released before the parts it was made over are replaced.
    control.reset();
    parts = std::make_unique<StoreAssembly>(*config, std::move(services), StoreAssembly::Start::nothing);
    store = &parts->store();
    control = std::make_shared<SessionStoreControl>(*parts);
    Session& a = add("Alpha");
    // Adding the session asks for a save of its own. It has to be finished before the disk starts
    // refusing, so that the refusal meets the rename.
    drainMainQueue();
    parts->stateFile().waitForWrites();

    disk.refuse(ENOSPC);
    const json renamed = answer("update_session", {{"id", a.id()}, {"name", "Deploy"}});
    // The default of true makes a reply without "ok" fail the check too.
    EXPECT_EQ(renamed.value("ok", true), false) << renamed.dump();
    const std::string why = renamed.value("error", "");
    EXPECT_NE(why.find("state.json"), std::string::npos) << why;
    EXPECT_NE(why.find("No space left on device"), std::string::npos) << why;
    EXPECT_NE(why.find("saves it as soon as the disk allows"), std::string::npos) << why;
    EXPECT_EQ(renamed["result"].value("title", ""), "Deploy") << "the change applies all the same";

    // The rename is still unsaved here, yet the question is answered ok: a reply carries the
    // failures of its own command's saves, not earlier ones.
    EXPECT_EQ(answer("list_sessions", json::object()).value("ok", false), true) << "a question changes nothing";

    disk.allow();
    EXPECT_EQ(answer("update_session", {{"id", a.id()}, {"name", "Review"}}).value("ok", false), true);
}

// config.json a link to something Zorvik refuses: a change that will never
// be saved is not acknowledged, neither a setting nor a profile; the reply
// says why, as a full disk's does, the window says it once, and the change
// applies for this run. Before, both were answered ok and were gone after
// a restart.
TEST_F(SessionStoreControlTest, AChangeTheRefusedSettingsFileCannotKeepIsNotAcknowledged) {
    const fs::path file = home.path() / "config" / "config.json";
    const fs::path fifo = home.path() / "dotfiles" / "fifo";
    fs::create_directories(fifo.parent_path());
    fs::create_directories(file.parent_path());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Neither target is a regular file: opening a fifo can block until the other end is opened,
    // and /dev/null takes the bytes and loses them.
    for (const fs::path& target : {fifo, fs::path("/dev/null")}) {
        SCOPED_TRACE(target);
        // Removes the link itself, not what it points to, so the second round can put its own link
        // there.
        fs::remove(file);
        fs::create_symlink(target, file);
        // After the link is in place, so that the new settings meet it from the start.
        remake({});
        std::vector<std::string> toasts;
        QObject::connect(&store->window(), &WindowState::changed, &store->window(), [&] {
            // The signal carries no text, so the toast is read after each change and noted when it
            // differs from the last one noted.
            if (store->window().toast() && (toasts.empty() || toasts.back() != *store->window().toast()))
                toasts.push_back(*store->window().toast());
        });
        const auto notSaved = [](const json& reply) {
            const std::string why = reply.value("error", "");
            return !reply.value("ok", true) && why.find("which is not a regular file") != std::string::npos &&
                   why.find("The change applies now but is not saved.") != std::string::npos;
        };

        const json set = answer("set_setting", {{"key", "fontSize"}, {"value", 21}});
        EXPECT_TRUE(notSaved(set)) << set.dump();
        EXPECT_EQ(config->fontSize(), 21) << "the change applies all the same";
        const json profile = answer("manage_profile", {{"action", "create"}, {"name", "Build"}, {"cwd", "/"}});
        EXPECT_TRUE(notSaved(profile)) << profile.dump();
        // One in both rounds: the first round's profile was never saved, so the settings made
        // again start without it.
        EXPECT_EQ(config->profiles().size(), 1u);
        EXPECT_EQ(answer("list_profiles", json::object()).value("ok", false), true) << "a question changes nothing";
        // Two changes were refused above, but the window is told of it a single time.
        EXPECT_EQ(std::count_if(toasts.begin(), toasts.end(),
                                [](const std::string& t) { return t.find("is not saved") != std::string::npos; }),
                  1)
            << "said once in the window";
        // A save that moves a new file into place would have replaced the link with a regular
        // file.
        EXPECT_TRUE(fs::is_symlink(file)) << "nothing was written through the link";
        EXPECT_EQ(fs::read_symlink(file), target);
    }
}

// A slow disk: the reply to a change waits until the change is on disk,
// a setting or a session's name alike, and a question asked meanwhile is
// answered at once, the main thread free and no write waited for. Before,
// the settings' save held the main thread for the whole write, and every
// reply waited for the sessions' writes under way.
TEST_F(SessionStoreControlTest, ChangesOnASlowDiskAreAcknowledgedOnceOnDiskAndQuestionsGoOn) {
    // Holds the next write it is armed for until released.
    struct Gate {
        // Taken back by the first write that sees it, so later ones pass straight through.
        // `entered` can be fulfilled once only, so a gate must not be armed a second time.
        std::atomic<bool> armed{false};
        std::promise<void> entered, release;
        std::shared_future<void> released = release.get_future().share();
        std::future<void> writing = entered.get_future();
        // The writer keeps the gate alive for as long as the settings or the store hold the
        // writer. Once let through, it does the real write with the check it was given.
        PrivateFileQueue::Writer writer(std::shared_ptr<Gate> self) {
            return [self](std::string_view bytes, const fs::path& path, const PrivateFile::StillCurrent& check) {
                if (self->armed.exchange(false)) {
                    self->entered.set_value();
                    self->released.wait();
                }
                PrivateFile::write(bytes, path, {}, check);
            };
        }
        bool held() { return writing.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
    };
    auto settingsDisk = std::make_shared<Gate>();
    auto sessionsDisk = std::make_shared<Gate>();
    AppConfig::Options options;
    options.write = settingsDisk->writer(settingsDisk);
    StoreServices services;
    services.writeStateFile = sessionsDisk->writer(sessionsDisk);
    remake(std::move(options), std::move(services));
    Session& a = add("Alpha");
    // The writes left over from the setup must end before a gate is armed, or the gate would catch
    // one of them.
    drainMainQueue();
    parts->stateFile().waitForWrites();
    ASSERT_TRUE(spinUntil([&] { return !config->saving(); }));

    settingsDisk->armed = true;
    const std::string set = ask("set_setting", {{"key", "fontSize"}, {"value", 21}}).dump();
    const auto settingSaved = saved();
    ASSERT_TRUE(spinUntil([&] { return settingsDisk->held(); }));
    // Armed while the settings' write is still held, so that both disks are stuck when the
    // question is asked.
    sessionsDisk->armed = true;
    const std::string renamed = ask("update_session", {{"id", a.id()}, {"name", "Deploy"}}).dump();
    const auto nameSaved = saved();
    ASSERT_TRUE(spinUntil([&] { return sessionsDisk->held(); }));

    const json listed = answer("list_sessions", json::object());
    EXPECT_EQ(listed["result"]["sessions"].size(), 1u) << "a question waits for no disk";
    int turns = 0;
    // Fifty turns of the main loop give an acknowledgement sent too early the chance to show
    // itself.
    EXPECT_TRUE(spinUntil([&] { return ++turns >= 50; }));
    EXPECT_FALSE(ended(settingSaved)) << "acknowledged before the setting was on disk";
    EXPECT_FALSE(ended(nameSaved)) << "acknowledged before the name was on disk";
    EXPECT_NE(json::parse(readFile(config->configPath())).value("fontSize", 0.0), 21.0);

    settingsDisk->release.set_value();
    ASSERT_TRUE(spinUntil([&] { return ended(settingSaved); }));
    EXPECT_EQ(settingSaved.get(), std::nullopt);
    // The reply was made with ok before the write ended; what waits for the disk is its sending,
    // not its making.
    EXPECT_EQ(json::parse(set).value("ok", false), true);
    EXPECT_EQ(json::parse(readFile(config->configPath())).value("fontSize", 0.0), 21.0);
    sessionsDisk->release.set_value();
    ASSERT_TRUE(spinUntil([&] { return ended(nameSaved); }));
    EXPECT_EQ(nameSaved.get(), std::nullopt);
    EXPECT_EQ(json::parse(renamed).value("ok", false), true);
    EXPECT_NE(readFile(parts->stateFile().path()).find("Deploy"), std::string::npos);
}

} // namespace
} // namespace zorvik::test
