#pragma once

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QFile>
#include <atomic>
#include <gtest/gtest.h>

namespace zorvik::test {

// A session bus of the test's own: a real dbus-daemon, so tests that own
// well-known names (a notification server) neither meet each other when
// run in parallel nor the desktop's own services.
class PrivateSessionBus {
public:
    PrivateSessionBus() : PrivateSessionBus(QStringList{}) {}

    // `startedOnDemand`: names the bus starts a program for when a call is
    // addressed to them while nobody owns them, as a desktop's bus starts
    // its notification daemon. The program started is a stand-in that only
    // waits: the test takes the name itself, and the calls held for it are
    // then delivered to the test's connection.
    explicit PrivateSessionBus(const QStringList& startedOnDemand) {
        // The tests' bus configuration, with a service folder of this bus's
        // own: only the names asked for here can be started on demand, never
        // a service installed on the machine.
        if (!services_.isValid())
            return;
        for (const QString& name : startedOnDemand)
            write(name + QStringLiteral(".service"),
                  QStringLiteral("[D-BUS Service]\nName=%1\nExec=/bin/sleep 20\n").arg(name));
        write(QStringLiteral("bus.conf"),
              QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><include>%1</include><servicedir>%2</servicedir></busconfig>\n")
                  .arg(QStringLiteral(ZORVIK_SOURCE_DIR "/tests/support/session-bus.conf"), services_.path()));
        const QStringList arguments{QStringLiteral("--config-file=") + services_.filePath(QStringLiteral("bus.conf"))};
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        daemon_.setArguments(arguments + QStringList{QStringLiteral("--nofork"),
                                                     QStringLiteral("--address=unix:tmpdir=/tmp"),
                                                     QStringLiteral("--print-address=1")});
        daemon_.start();
        if (!daemon_.waitForStarted(30000))
            return;
        while (address_.isEmpty() && daemon_.waitForReadyRead(30000))
            if (daemon_.canReadLine())
                address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }

    ~PrivateSessionBus() {
        for (const QString& name : names_)
            QDBusConnection::disconnectFromBus(name);
        daemon_.terminate();
        daemon_.waitForFinished(5000);
    }

    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool isRunning() const { return !address_.isEmpty(); }
    const QString& address() const { return address_; }

    // A new connection of its own (its own unique name on the bus).
    QDBusConnection connect() {
        static std::atomic<int> serial{0};
        const QString name = QStringLiteral("zorvik-test-bus-%1").arg(++serial);
        names_ << name;
        return QDBusConnection::connectToBus(address_, name);
    }

    // Returns once everything `from` sent so far has reached `to` and been
    // handled on this thread, as far as the handlers' own posts: a ping
    // from `from` to `to` travels behind it (the bus keeps one sender's
    // order, and a connection reads its messages in order), and its answer
    // is read here after what came before it. False when no answer came.
    static bool settle(QDBusConnection from, const QDBusConnection& to, int ms = 60000) {
        const QDBusMessage ping = QDBusMessage::createMethodCall(
            to.baseService(), QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
        QDBusPendingCallWatcher watcher(from.asyncCall(ping, ms));
        bool answered = false;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, [&] { answered = true; });
        QDeadlineTimer deadline(ms);
        while (!answered && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        for (int turn = 0; turn < 3; ++turn) { // the handlers' own posts
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        return answered && !watcher.isError();
    }

private:
    void write(const QString& file, const QString& text) {
        QFile f(services_.filePath(file));
        if (f.open(QIODevice::WriteOnly))
            f.write(text.toUtf8());
    }

    QTemporaryDir services_;
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

} // namespace zorvik::test
