#include "EventLoop.h"
#include "TempHome.h"
#include "app/SingleInstance.h"
#include "catalog/AppVariant.h"

#include <QFile>
#include <QLocalSocket>

#include <gtest/gtest.h>

#include <future>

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

} // namespace
} // namespace zorvik
