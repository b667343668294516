#include "EventLoop.h"
#include "Eventually.h"
#include "ReadOnlyFolder.h"
#include "ScopedEnv.h"
#include "TempHome.h"
#include "app/SingleInstance.h"
#include "catalog/AppVariant.h"
#include "platform/FolderLock.h"
#include "platform/RuntimePlace.h"

#include <QFile>
#include <QLocalSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <sys/stat.h>

namespace zorvik {
namespace {

using Answer = SingleInstance::Answer;

// A later launch asking from `display`, on a thread of its own as another
// process would, while this one's loop serves the running instance.
SingleInstance::Running askFrom(const QString& path, const QString& display) {
    auto asked = std::async(std::launch::async, [path, display] {
        SingleInstance later(path, display);
        return later.askRunningToRaise(5000, 30000);
    });
    test::spinUntil([&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return asked.get();
}

// A later launch as main starts it: it claims the folder or asks its
// holder, on a thread of its own; whether it then held the folder.
std::pair<SingleInstance::Running, bool> launchFrom(const QString& path, const QString& display,
                                                   std::chrono::milliseconds wait = std::chrono::seconds(60)) {
    auto launched = std::async(std::launch::async, [path, display, wait] {
        SingleInstance later(path, display);
        const SingleInstance::Running other = later.claimOrAsk(wait);
        return std::pair{other, later.holdsFolder()};
    });
    test::spinUntil([&] { return launched.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return launched.get();
}

QString socketIn(const test::TempHome& home) {
    return QString::fromStdString((home.path() / "cfg" / "instance.sock").string());
}

TEST(SingleInstance, ALaunchOnTheSameDisplayAsksTheRunningOneToComeForward) {
    test::TempHome home;
    const QString path = socketIn(home);
    SingleInstance first(path, ":1");
    EXPECT_EQ(first.askRunningToRaise(200).answer, Answer::none); // nobody runs yet
    int raised = 0;
    ASSERT_TRUE(first.listen([&] { ++raised; })) << "the folder is made for it";

    EXPECT_EQ(askFrom(path, ":1").answer, Answer::raised);
    EXPECT_EQ(raised, 1);
}

// Another login on the same home shows on a display of its own: the
// running instance stays where it is and says where that is.
TEST(SingleInstance, ALaunchOnAnotherDisplayIsToldWhereTheRunningOneShows) {
    test::TempHome home;
    const QString path = socketIn(home);
    SingleInstance first(path, ":1");
    int raised = 0;
    ASSERT_TRUE(first.listen([&] { ++raised; }));

    const SingleInstance::Running other = askFrom(path, ":2");
    EXPECT_EQ(other.answer, Answer::elsewhere);
    EXPECT_EQ(other.display, ":1");
    EXPECT_EQ(raised, 0);
}

// A launch that names no display, and one that gets no answer because the
// running one's loop is busy, both leave the running one to come forward.
TEST(SingleInstance, ARequestWithoutADisplayRaisesAndNoAnswerCountsAsRaised) {
    test::TempHome home;
    const QString path = socketIn(home);
    SingleInstance first(path, ":1");
    int raised = 0;
    ASSERT_TRUE(first.listen([&] { ++raised; }));
    auto older = std::async(std::launch::async, [path] {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (!socket.waitForConnected(30000))
            return false;
        socket.write("raise\n");
        return socket.waitForBytesWritten(30000);
    });
    EXPECT_TRUE(test::spinUntil([&] { return raised == 1; }));
    EXPECT_TRUE(older.get());

    // Asked on this thread, the running one cannot answer until the ask
    // has given up; it is asked all the same.
    SingleInstance later(path, ":1");
    EXPECT_EQ(later.askRunningToRaise(5000, 50).answer, Answer::raised);
    EXPECT_TRUE(test::spinUntil([&] { return raised == 2; }));
}

TEST(SingleInstance, ASocketLeftByACrashedRunIsTakenOver) {
    test::TempHome home;
    const std::string path = (home.path() / "zorvik.instance").string();
    QFile stale(QString::fromStdString(path));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance instance(QString::fromStdString(path), ":1");
    EXPECT_EQ(instance.askRunningToRaise(200).answer, Answer::none);
    int raised = 0;
    ASSERT_TRUE(instance.listen([&] { ++raised; }));
    EXPECT_EQ(askFrom(QString::fromStdString(path), ":1").answer, Answer::raised);
    EXPECT_EQ(raised, 1);
}

// What a launch calls its display: one name for one X server whatever the
// screen, one for a Wayland session whether the process shows natively or
// through XWayland, and the platform's own for one that shows nothing.
TEST(SingleInstance, DisplaysAreNamedSoThatOneDesktopHasOneName) {
    struct Case {
        const char* platform;
        const char* wayland;
        const char* x11;
        const char* named;
    };
    const Case cases[] = {
        {"xcb", "", ":0", ":0"},
        {"xcb", "", ":0.1", ":0"},
        {"xcb", "", "unix:0.0", ":0"},
        {"xcb", "", "localhost:10.0", "localhost:10"},
        {"xcb", "wayland-0", ":0", "/run/user/1000/wayland-0"},
        {"wayland", "wayland-0", "", "/run/user/1000/wayland-0"},
        {"wayland", "/tmp/compositor", ":1", "/tmp/compositor"},
        {"offscreen", "wayland-0", ":0", "offscreen"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SingleInstance::displayNamed(c.platform, c.wayland, c.x11, "/run/user/1000").toStdString(), c.named)
            << c.platform << " " << c.wayland << " " << c.x11;
}

// Two logins on one home share the settings folder but not the runtime
// folder: the socket is where both look.
TEST(SingleInstance, TheSocketIsInTheSettingsFolderWhateverTheRuntimeFolder) {
    test::TempHome home;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString((home.path() / "run-a").string()));
    const QString one = SingleInstance::defaultPath();
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString((home.path() / "run-b").string()));
    const QString other = SingleInstance::defaultPath();
    if (runtime.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", runtime);
    EXPECT_EQ(one, other);
    EXPECT_EQ(one.toStdString(), (AppVariants::configDir(AppVariants::current()) / "instance.sock").string());
}

// Whatever the settings folder's path, or when it cannot be written, the
// first launch holds it and a later one hands over to it. The socket is in
// the folder where it can be made there, at any length of the folder's
// path; in a folder that cannot be written it is at the folder's runtime
// place.
TEST(SingleInstance, ALaterLaunchHandsOverWhateverTheFoldersPathOrWriteAccess) {
    test::TempHome home;
    const test::ScopedEnv runtime("XDG_RUNTIME_DIR", (home.path() / "run").string());
    // Folders of 40 letters under the home, as deep as it takes.
    const std::size_t base = home.path().string().size();
    std::string deep = home.path().string();
    while (deep.size() < 150)
        deep += (deep.size() - base) % 40 == 0 ? '/' : 'd';
    if (deep.back() == '/')
        deep.back() = 'd';
    struct Case {
        const char* name;
        std::filesystem::path folder;
        bool readOnly;
    };
    const Case cases[] = {
        {"a folder of 150 characters", deep, false},
        {"a read-only folder", home.path() / "read-only", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(c.folder);
        std::optional<test::ReadOnlyFolder> readOnly;
        if (c.readOnly) {
            readOnly.emplace(c.folder);
            ASSERT_TRUE(readOnly->ok());
        }
        const QString path = QString::fromStdString((c.folder / "instance.sock").string());
        SingleInstance first(path, ":1");
        EXPECT_EQ(first.claimOrAsk().answer, Answer::none);
        EXPECT_TRUE(first.holdsFolder());
        int raised = 0;
        ASSERT_TRUE(first.listen([&] { ++raised; }));
        EXPECT_EQ(first.listeningAt(), c.readOnly ? RuntimePlace::of(c.folder, "instance.sock")
                                                  : c.folder / "instance.sock");

        const auto [other, held] = launchFrom(path, ":1");
        EXPECT_EQ(other.answer, Answer::raised);
        EXPECT_FALSE(held);
        EXPECT_EQ(raised, 1);
        const auto [elsewhere, alsoHeld] = launchFrom(path, ":2");
        EXPECT_EQ(elsewhere.answer, Answer::elsewhere);
        EXPECT_EQ(elsewhere.display, ":1");
        EXPECT_FALSE(alsoHeld);
    }
}

// A holder that answers nowhere this launch can reach (another login's,
// whose socket is in its own runtime folder) is said once the wait is
// over; the launch never takes the folder.
TEST(SingleInstance, AFolderHeldByOneThatAnswersNowhereIsSaidAfterTheWait) {
    test::TempHome home;
    const QString path = socketIn(home);
    FolderLock otherLogin(home.path() / "cfg");
    ASSERT_TRUE(otherLogin.take());
    const auto [other, held] = launchFrom(path, ":1", std::chrono::milliseconds(300));
    EXPECT_EQ(other.answer, Answer::silent);
    EXPECT_FALSE(held);
    EXPECT_FALSE(std::filesystem::exists(path.toStdString()));
}

// A live update's new version listens while the old version still holds
// the folder, takes the folder the moment the old one lets it go, and
// keeps its socket when the old one goes: the old one removes only the
// file it made.
TEST(SingleInstance, ALiveUpdatesNewVersionTakesTheFolderAndTheSocketOver) {
    test::TempHome home;
    const QString path = socketIn(home);
    auto old = std::make_unique<SingleInstance>(path, ":1");
    ASSERT_EQ(old->claimOrAsk().answer, Answer::none);
    ASSERT_TRUE(old->listen({}));

    SingleInstance next(path, ":1");
    int raised = 0;
    ASSERT_TRUE(next.listen([&] { ++raised; }));
    EXPECT_FALSE(next.holdsFolder());
    EXPECT_EQ(askFrom(path, ":1").answer, Answer::raised);
    EXPECT_EQ(raised, 1) << "the new version answers";

    old.reset();
    EXPECT_TRUE(std::filesystem::exists(path.toStdString())) << "the old version removed the new one's socket";
    EXPECT_TRUE(test::spinUntil([&] { return next.holdsFolder(); }));
    EXPECT_EQ(launchFrom(path, ":1").first.answer, Answer::raised);
    EXPECT_EQ(raised, 2);
}

// Two launches at the same instant: one holds the folder and listens, the
// other hands over to it, every time; no socket of a live holder is ever
// removed.
TEST(SingleInstance, LaunchesAtTheSameInstantLeaveOneHolderAndTheOtherHandsOver) {
    test::TempHome home;
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const QString path =
            QString::fromStdString((home.path() / ("cfg-" + std::to_string(round)) / "instance.sock").string());
        std::promise<void> go;
        std::shared_future<void> started = go.get_future().share();
        // Each launch claims or asks, and the one that holds the folder
        // listens until the other has its answer.
        std::promise<void> answered;
        std::shared_future<void> done = answered.get_future().share();
        const auto launch = [&, path] {
            SingleInstance instance(path, ":1");
            started.wait();
            const SingleInstance::Running other = instance.claimOrAsk();
            if (other.answer != Answer::none)
                return other.answer;
            QEventLoop loop;
            instance.listen({});
            while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                loop.processEvents(QEventLoop::AllEvents, 10);
            return Answer::none;
        };
        auto a = std::async(std::launch::async, launch);
        auto b = std::async(std::launch::async, launch);
        go.set_value();
        // Whichever hands over does so while the other listens.
        std::future<Answer>* first = nullptr;
        ASSERT_TRUE(test::eventually([&] {
            for (auto* f : {&a, &b})
                if (f->wait_for(std::chrono::seconds(0)) == std::future_status::ready)
                    first = f;
            return first != nullptr;
        })) << "neither launch handed over";
        EXPECT_EQ(first->get(), Answer::raised);
        answered.set_value();
        EXPECT_EQ((first == &a ? b : a).get(), Answer::none);
    }
}

} // namespace
} // namespace zorvik
