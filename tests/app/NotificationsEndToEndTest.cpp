// The running application on a session bus of the test's own, with a
// notification server and a dock of the test's own on it: sessions are
// opened and answered through the control socket, and an agent's hook
// record makes a session wait for the user.
#include "EventLoop.h"
#include "FakeNotificationServer.h"
#include "PrivateSessionBus.h"
#include "RunningApp.h"
#include "TempHome.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QEventLoop>
#include <QTimer>
#include <QVariantMap>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using zorvik::test::FakeNotificationServer;
using zorvik::test::RunningApp;
using zorvik::test::spinUntil;

using zorvik::test::ok;

// What a dock hears: every launcher-entry update on the bus.
class DockListener : public QObject {
    Q_OBJECT
public:
    struct Update {
        QString sender, uri;
        qint64 count = 0;
        bool visible = false;
    };
    std::vector<Update> updates;

    explicit DockListener(QDBusConnection bus) {
        bus.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                    QStringLiteral("Update"), this, SLOT(onUpdate(QString, QVariantMap, QDBusMessage)));
    }

public slots:
    void onUpdate(const QString& uri, const QVariantMap& properties, const QDBusMessage& message) {
        updates.push_back({message.service(), uri, properties.value("count").toLongLong(),
                           properties.value("count-visible").toBool()});
    }
};

class NotificationsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.isRunning());
        // A desktop that would start a notification daemon of its own on
        // demand would answer in our place.
        QDBusConnection probe = bus.connect();
        if (probe.interface()->activatableServiceNames().value().contains(FakeNotificationServer::service))
            GTEST_SKIP() << "this machine's bus starts a notification server by itself";
        dock = std::make_unique<DockListener>(bus.connect());
    }

    void startServer() {
        server = std::make_unique<FakeNotificationServer>(bus.connect(),
                                                          QStringList{"actions", "body", "body-markup", "sound"});
        ASSERT_TRUE(server->start());
    }

    void launch(json settings) {
        settings["controlAllowInput"] = true;
        RunningApp::writeSettings(home.path(), settings);
        RunningApp::Options options;
        options.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address().toStdString();
        options.standardError = home.path() / "app.stderr";
        app = std::make_unique<RunningApp>(home.path(), options);
        // Between two polls the bus services here keep being served.
        app->pause = [](std::chrono::milliseconds ms) {
            QEventLoop loop;
            QTimer::singleShot(ms, &loop, &QEventLoop::quit);
            loop.exec();
        };
        ASSERT_TRUE(app->started());
    }

    json request(const json& body) {
        auto r = app->request(body);
        return r ? *r : json{{"ok", false}, {"error", "no reply"}};
    }

    std::optional<json> until(const json& body, const std::function<bool(const json&)>& done,
                              std::chrono::milliseconds limit = 60s) {
        return app->until(body, done, limit);
    }

    json sessions() {
        json r = request({{"command", "list_sessions"}});
        return ok(r) ? r["result"]["sessions"] : json::array();
    }

    json describe(const std::string& id) {
        for (const json& s : sessions())
            if (s["id"] == id)
                return s;
        return {};
    }

    std::string newSession() {
        json r = request({{"command", "new_session"}, {"args", {{"cwd", home.path().string()}}}});
        return ok(r) ? r["result"].value("id", "") : "";
    }

    bool screenShows(const std::string& id, const std::string& needle) {
        return until({{"command", "read_session"}, {"args", {{"id", id}}}}, [&](const json& r) {
            return ok(r) && r["result"]["text"].get<std::string>().find(needle) != std::string::npos;
        }).has_value() && screen(id).find(needle) != std::string::npos;
    }

    std::string screen(const std::string& id) {
        json r = request({{"command", "read_session"}, {"args", {{"id", id}}}});
        return ok(r) ? r["result"]["text"].get<std::string>() : "";
    }

    // Leaves the session's shell waiting for one keystroke, which it then
    // prints as "got:<byte value>": Return as 13, Escape as 27.
    void armKeyReader(const std::string& id) {
        auto prompt = until({{"command", "read_session"}, {"args", {{"id", id}}}},
                            [](const json& r) { return ok(r) && !r["result"]["text"].get<std::string>().empty(); });
        ASSERT_TRUE(prompt && ok(*prompt)) << "no prompt in " << id;
        // Raw, so Return arrives as itself rather than as a newline.
        const std::string line = "stty raw -echo; echo armed$((6*7)); k=$(dd bs=1 count=1 2>/dev/null | od -An -tu1); "
                                 "stty sane; echo got:$((k))";
        json sent = request({{"command", "send_input"}, {"args", {{"id", id}, {"text", line}, {"submit", true}}}});
        ASSERT_TRUE(ok(sent)) << sent.dump();
        ASSERT_TRUE(screenShows(id, "armed42")) << screen(id);
    }

    // A transcript Claude Code would keep, so the session counts as one
    // of Claude Code's (whose prompts take a typed answer).
    fs::path claudeTranscript(const std::string& conversation) {
        const fs::path dir = fs::canonical(home.path()) / ".claude/projects/-work-demo";
        fs::create_directories(dir);
        const fs::path file = dir / (conversation + ".jsonl");
        std::ofstream{file};
        return file;
    }

    // The record an agent's hook writes, written the way the hook does it.
    void writeStatus(const std::string& key, const json& record) {
        const fs::path state = home.path() / ".zorvik/session-status/state";
        fs::create_directories(state);
        const fs::path tmp = state / ("." + key + ".tmp");
        std::ofstream(tmp) << record.dump();
        fs::rename(tmp, state / (key + ".json"));
    }

    void removeStatus(const std::string& key) { fs::remove(home.path() / ".zorvik/session-status/state" / (key + ".json")); }

    bool waitFor(const std::string& id, const std::function<bool(const json&)>& holds) {
        return until({{"command", "list_sessions"}}, [&](const json& r) {
                   if (!ok(r))
                       return false;
                   for (const json& s : r["result"]["sessions"])
                       if (s["id"] == id)
                           return holds(s);
                   return false;
               }).has_value() &&
               holds(describe(id));
    }

    // Every notification posted for the session with this title.
    std::vector<QDBusMessage> notificationsTitled(const QString& title) const {
        std::vector<QDBusMessage> out;
        for (const QDBusMessage& m : server->notifyCalls)
            if (FakeNotificationServer::summaryOf(m) == title)
                out.push_back(m);
        return out;
    }

    // The application took the notification down.
    bool closed(uint id) const {
        return std::find(server->closeCalls.begin(), server->closeCalls.end(), id) != server->closeCalls.end();
    }

    uint idOf(const QString& title) const {
        for (size_t i = server->notifyCalls.size(); i-- > 0;)
            if (FakeNotificationServer::summaryOf(server->notifyCalls[i]) == title)
                return server->notifyIds[i];
        return 0;
    }

    // Lets everything sent on `from` reach the bus before what follows.
    static void settle(QDBusConnection& from) { from.interface()->call(QStringLiteral("GetId")); }

    std::string stderrText() const {
        std::ifstream in(home.path() / "app.stderr");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    zorvik::test::TempHome home;
    zorvik::test::PrivateSessionBus bus;
    std::unique_ptr<DockListener> dock;
    std::unique_ptr<FakeNotificationServer> server;
    std::unique_ptr<RunningApp> app;
};

QString hint(const QDBusMessage& notify, const char* key) {
    return qdbus_cast<QVariantMap>(notify.arguments().value(6)).value(QLatin1String(key)).toString();
}

TEST_F(NotificationsEndToEnd, ApproveAndDenyTypeIntoTheWaitingSessionOnlyWhenTheServerSaysSo) {
    startServer();
    launch({{"soundPermission", "Glass"}});
    const std::string a = app->firstSession();
    ASSERT_FALSE(a.empty()) << "the application did not answer on its control socket";
    const std::string c = newSession();
    const std::string b = newSession();
    ASSERT_FALSE(c.empty());
    ASSERT_FALSE(b.empty());
    ASSERT_TRUE(ok(request({{"command", "focus_session"}, {"args", {{"id", b}}}})));
    // An agent named the first session with a tab, a newline and far more
    // than a banner holds.
    const std::string longName = "Fix\tthe\nparser " + std::string(100, 'x');
    ASSERT_TRUE(ok(request({{"command", "update_session"}, {"args", {{"id", a}, {"name", longName}}}})));
    const QString titleA = QString::fromStdString("Fixtheparser " + std::string(67, 'x')) + QChar(0x2026);
    const QString titleC = QStringLiteral("New Session 2");
    for (const std::string& id : {a, c, b})
        armKeyReader(id);

    // Claude Code asks for permission in the two sessions the user is not
    // looking at.
    writeStatus("conv-a", {{"state", "perm"}, {"zorvikSession", a}, {"agent", "claude"}, {"model", "m1"},
                           {"transcriptPath", claudeTranscript("conv-a").string()}});
    writeStatus("conv-c", {{"state", "perm"}, {"zorvikSession", c}, {"agent", "claude"},
                           {"transcriptPath", claudeTranscript("conv-c").string()}});
    ASSERT_TRUE(spinUntil([&] { return server->notifyCalls.size() >= 2; }))
        << server->notifyCalls.size() << " notifications";
    ASSERT_EQ(notificationsTitled(titleA).size(), 1u);
    ASSERT_EQ(notificationsTitled(titleC).size(), 1u);
    for (const QDBusMessage& n : server->notifyCalls) {
        EXPECT_EQ(n.arguments().value(0).toString(), "Zorvik Terminal");
        EXPECT_EQ(n.arguments().value(4).toString(), "Needs permission");
        EXPECT_EQ(n.arguments().value(5).toStringList(),
                  (QStringList{"default", "Open", "APPROVE", "Approve", "DENY", "Deny"}));
        EXPECT_EQ(hint(n, "category"), "x-zorvik.permission");
        EXPECT_EQ(hint(n, "sound-name"), "complete");
        EXPECT_EQ(hint(n, "desktop-entry"), "zorvik");
    }

    // The same wait reported again is the same episode: no second one.
    writeStatus("conv-a", {{"state", "perm"}, {"zorvikSession", a}, {"agent", "claude"}, {"model", "m2"},
                           {"transcriptPath", claudeTranscript("conv-a").string()}});
    ASSERT_TRUE(waitFor(a, [](const json& s) { return s.value("model", "") == "m2"; }));
    // (Counted once the notifications are taken down below: a second one
    // would have reached the server before that.)

    // Another program on the bus claims the user approved: broadcast as
    // the server would, and sent straight to the application.
    const uint idA = idOf(titleA);
    const uint idC = idOf(titleC);
    const QString appName = server->notifyCalls.front().service();
    QDBusConnection forger = bus.connect();
    for (const QString& destination : {QString(), appName}) {
        QDBusMessage forged = QDBusMessage::createTargetedSignal(
            destination, FakeNotificationServer::path, FakeNotificationServer::iface, QStringLiteral("ActionInvoked"));
        if (destination.isEmpty())
            forged = QDBusMessage::createSignal(FakeNotificationServer::path, FakeNotificationServer::iface,
                                                QStringLiteral("ActionInvoked"));
        forged << idA << QStringLiteral("APPROVE");
        forger.send(forged);
    }
    settle(forger);
    // The real server names an id it never gave out.
    server->invokeAction(std::max(idA, idC) + 100, "APPROVE");
    // Then the user denies in the first session and approves in the other:
    // each reader takes the first key it is given, so a forged Return
    // would have shown first.
    server->invokeAction(idA, "DENY");
    ASSERT_TRUE(screenShows(a, "got:27")) << screen(a);
    EXPECT_EQ(screen(a).find("got:13"), std::string::npos);
    server->invokeAction(idC, "APPROVE");
    ASSERT_TRUE(screenShows(c, "got:13")) << screen(c);
    EXPECT_EQ(screen(c).find("got:27"), std::string::npos);
    // The answered session comes to the front; the one nobody asked stays
    // untouched.
    EXPECT_TRUE(describe(c).value("focused", false));
    const std::string untouched = screen(b);
    EXPECT_EQ(untouched.find("got:13"), std::string::npos) << untouched;
    EXPECT_EQ(untouched.find("got:27"), std::string::npos) << untouched;

    // The waits end: the badge, which counted both, goes.
    removeStatus("conv-a");
    removeStatus("conv-c");
    ASSERT_TRUE(spinUntil([&] { return !dock->updates.empty() && dock->updates.back().count == 0; }));
    // The ended waits take their notifications down, after anything the
    // application sent the server before.
    ASSERT_TRUE(spinUntil([&] { return closed(idA) && closed(idC); }));
    EXPECT_EQ(server->notifyCalls.size(), 2u) << "the same wait reported again is the same episode";
    std::vector<qint64> counts;
    for (const auto& u : dock->updates) {
        EXPECT_EQ(u.sender, appName);
        EXPECT_EQ(u.uri, "application://zorvik.desktop");
        EXPECT_EQ(u.visible, u.count > 0);
        if (!counts.empty())
            EXPECT_NE(counts.back(), u.count) << "an unchanged count was sent again";
        counts.push_back(u.count);
    }
    EXPECT_EQ(*std::max_element(counts.begin(), counts.end()), 2);
}

TEST_F(NotificationsEndToEnd, NoneForTheSessionInViewNorForAMutedOneNorASwitchedOffKind) {
    startServer();
    launch({{"notifyOnPermission", false}});
    const std::string a = app->firstSession();
    ASSERT_FALSE(a.empty()) << "the application did not answer on its control socket";
    const std::string m = newSession();
    const std::string b = newSession();
    ASSERT_FALSE(m.empty());
    ASSERT_FALSE(b.empty());
    ASSERT_TRUE(ok(request({{"command", "focus_session"}, {"args", {{"id", b}}}})));
    ASSERT_TRUE(ok(request({{"command", "update_session"}, {"args", {{"id", m}, {"muted", true}}}})));
    ASSERT_TRUE(describe(m).value("muted", false));
    ASSERT_TRUE(describe(b).value("focused", false));

    // The session in view (the offscreen window is the active one) and the
    // muted one start waiting: neither is notified nor counted.
    for (const std::string& id : {a, m, b})
        ASSERT_TRUE(app->runStandInAgent(id)) << screen(id);
    writeStatus("conv-b", {{"state", "perm"}, {"zorvikSession", b}, {"agent", "claude"}});
    writeStatus("conv-m", {{"state", "ask"}, {"zorvikSession", m}, {"agent", "claude"}});
    ASSERT_TRUE(waitFor(b, [](const json& s) { return s.value("needsYou", false); }));
    ASSERT_TRUE(waitFor(m, [](const json& s) { return s.value("needsYou", false); }));
    // A third one, out of view, asks for permission, which the settings
    // keep quiet; then it waits for its turn, which they do not: it alone
    // is notified, and by the time it is, all of the above was considered.
    writeStatus("conv-a", {{"state", "perm"}, {"zorvikSession", a}, {"agent", "claude"}});
    ASSERT_TRUE(waitFor(a, [](const json& s) { return s.value("needsYou", false); }));
    writeStatus("conv-a", {{"state", "idle"}, {"zorvikSession", a}, {"agent", "claude"}});
    ASSERT_TRUE(spinUntil([&] { return !server->notifyCalls.empty(); }));
    ASSERT_TRUE(spinUntil([&] { return !dock->updates.empty(); }));
    ASSERT_EQ(server->notifyCalls.size(), 1u);
    EXPECT_EQ(FakeNotificationServer::summaryOf(server->notifyCalls[0]), "New Session 1");
    EXPECT_EQ(server->notifyCalls[0].arguments().value(4).toString(), "Waiting for you");
    // Not a permission prompt: only the click that opens the session.
    EXPECT_EQ(server->notifyCalls[0].arguments().value(5).toStringList(), (QStringList{"default", "Open"}));

    // Looking away from the session seen waiting does not notify it later
    // in the same wait; it now counts on the badge instead of the first.
    ASSERT_TRUE(ok(request({{"command", "focus_session"}, {"args", {{"id", a}}}})));
    // Unmuted, the other one counts too, and is notified with the next
    // status the agents report.
    ASSERT_TRUE(ok(request({{"command", "update_session"}, {"args", {{"id", m}, {"muted", false}}}})));
    writeStatus("conv-a", {{"state", "idle"}, {"zorvikSession", a}, {"agent", "claude"}, {"model", "m2"}});
    ASSERT_TRUE(spinUntil([&] { return server->notifyCalls.size() >= 2; }));
    ASSERT_TRUE(waitFor(a, [](const json& s) { return s.value("model", "") == "m2"; }));
    ASSERT_EQ(server->notifyCalls.size(), 2u);
    const uint idA = server->notifyIds[0];
    const uint idM = server->notifyIds[1];
    EXPECT_EQ(FakeNotificationServer::summaryOf(server->notifyCalls[1]), "New Session 2");
    EXPECT_EQ(server->notifyCalls[1].arguments().value(4).toString(), "Has a question");

    removeStatus("conv-a");
    removeStatus("conv-b");
    removeStatus("conv-m");
    ASSERT_TRUE(spinUntil([&] { return dock->updates.back().count == 0; }));
    // The ended waits take their notifications down, after anything the
    // application sent the server before: nothing more was notified.
    ASSERT_TRUE(spinUntil([&] { return closed(idA) && closed(idM); }));
    EXPECT_EQ(server->notifyCalls.size(), 2u);
    std::vector<qint64> counts;
    for (const auto& u : dock->updates)
        counts.push_back(u.count);
    // One for the first wait; unchanged by the focus moving; two once unmuted.
    ASSERT_GE(counts.size(), 3u);
    EXPECT_EQ(counts[0], 1);
    EXPECT_EQ(counts[1], 2);
    EXPECT_FALSE(dock->updates.back().visible);
}

TEST_F(NotificationsEndToEnd, WithoutANotificationServiceTheApplicationCarriesOnSilently) {
    launch({});
    const std::string a = app->firstSession();
    ASSERT_FALSE(a.empty()) << "the application did not answer on its control socket";
    const std::string b = newSession();
    ASSERT_FALSE(b.empty());
    ASSERT_TRUE(ok(request({{"command", "focus_session"}, {"args", {{"id", b}}}})));
    ASSERT_TRUE(app->runStandInAgent(a)) << screen(a);
    writeStatus("conv-a", {{"state", "perm"}, {"zorvikSession", a}, {"agent", "claude"}});
    ASSERT_TRUE(waitFor(a, [](const json& s) { return s.value("needsYou", false); }));
    // The badge does not need a notification service.
    ASSERT_TRUE(spinUntil([&] { return !dock->updates.empty(); }));
    EXPECT_EQ(dock->updates.back().count, 1);

    // A service that turns up later shows the next wait.
    removeStatus("conv-a");
    ASSERT_TRUE(waitFor(a, [](const json& s) { return !s.value("needsYou", true); }));
    startServer();
    writeStatus("conv-a", {{"state", "perm"}, {"zorvikSession", a}, {"agent", "claude"}});
    ASSERT_TRUE(spinUntil([&] { return !server->notifyCalls.empty(); }));
    EXPECT_EQ(FakeNotificationServer::summaryOf(server->notifyCalls[0]), "New Session 1");
    EXPECT_TRUE(ok(request({{"command", "list_sessions"}})));

    // Nothing about the missing service reached the user's terminal.
    const std::string said = stderrText();
    for (const char* word : {"otification", "freedesktop", "DBus", "D-Bus"})
        EXPECT_EQ(said.find(word), std::string::npos) << said;
}

} // namespace

#include "NotificationsEndToEndTest.moc"
