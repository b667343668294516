#include "app/SingleInstance.h"

#include "catalog/AppVariant.h"
#include "platform/OwnFile.h"

#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <filesystem>
#include <memory>
#include <optional>

namespace zorvik {
namespace {

// The exchange, one line each way: "raise <display>" ("raise" alone from a
// launch that names no display), answered "raised" or "elsewhere <display>".
constexpr char raiseWord[] = "raise";
constexpr char raisedWord[] = "raised";
constexpr char elsewhereWord[] = "elsewhere";
// More than any request holds; a peer that sends more is cut off.
constexpr qsizetype maxLine = 4096;

QByteArray line(const char* word, const QString& display) {
    QByteArray out(word);
    if (!display.isEmpty())
        out += ' ' + display.toUtf8();
    return out + '\n';
}

// The text after `word` and a space on a line that starts with it; none
// when the line is another word.
std::optional<QString> after(const QByteArray& line, const char* word) {
    const QByteArray w(word);
    if (line == w)
        return QString();
    if (line.startsWith(w + ' '))
        return QString::fromUtf8(line.mid(w.size() + 1));
    return std::nullopt;
}

} // namespace

QString SingleInstance::defaultPath() {
    return QString::fromStdString((AppVariants::configDir(AppVariants::current()) / "instance.sock").string());
}

QString SingleInstance::thisDisplay() {
    return displayNamed(QGuiApplication::platformName(), qEnvironmentVariable("WAYLAND_DISPLAY"),
                        qEnvironmentVariable("DISPLAY"),
                        QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation));
}

QString SingleInstance::displayNamed(const QString& platform, const QString& waylandDisplay, QString display,
                                     const QString& runtimeFolder) {
    // A platform that shows nothing (offscreen) is a display of its own.
    if (platform != "xcb" && platform != "wayland")
        return platform;
    // In a Wayland session its compositor, whether this process shows
    // there natively or through XWayland; its socket is named relative to
    // the runtime folder.
    if (!waylandDisplay.isEmpty())
        return waylandDisplay.startsWith('/') ? waylandDisplay : runtimeFolder + '/' + waylandDisplay;
    // Otherwise the X server: every screen of one is the same display, and
    // ":0", ":0.1" and "unix:0" name the same one.
    const qsizetype colon = display.lastIndexOf(':');
    if (const qsizetype dot = display.indexOf('.', colon); colon >= 0 && dot > colon)
        display.truncate(dot);
    if (display.startsWith("unix:"))
        display.remove(0, 4);
    return display;
}

SingleInstance::SingleInstance(QString path, QString display, QObject* parent)
    : QObject(parent), path_(std::move(path)), display_(std::move(display)) {}

SingleInstance::~SingleInstance() {
    if (server_)
        server_->close();
}

SingleInstance::Running SingleInstance::askRunningToRaise(int connectMs, int replyMs) {
    QLocalSocket socket;
    socket.connectToServer(path_);
    if (!socket.waitForConnected(connectMs))
        return {};
    socket.write(line(raiseWord, display_));
    socket.waitForBytesWritten(connectMs);
    QByteArray reply;
    while (!reply.contains('\n') && reply.size() <= maxLine) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(replyMs))
            break; // no answer in time, or it closed without one
        reply += socket.readAll();
    }
    socket.disconnectFromServer();
    if (const qsizetype end = reply.indexOf('\n'); end >= 0)
        if (const auto display = after(reply.left(end), elsewhereWord))
            return {Answer::elsewhere, *display};
    return {Answer::raised, {}};
}

bool SingleInstance::listen(std::function<void()> onRaise) {
    if (server_) {
        server_->close();
        server_->deleteLater();
    }
    server_ = new QLocalServer(this);
    // Only this user may ask us to come forward.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // The first launch on a new home makes the folder.
    OwnFile::makePrivateFolder(std::filesystem::path(path_.toStdString()).parent_path());
    if (!server_->listen(path_)) {
        // Nobody answered a moment ago: the file is a crashed run's leftover.
        QLocalServer::removeServer(path_);
        if (!server_->listen(path_))
            return false;
    }
    QLocalServer* server = server_;
    connect(server, &QLocalServer::newConnection, this,
            [server, display = display_, onRaise = std::move(onRaise)] {
                while (QLocalSocket* c = server->nextPendingConnection()) {
                    auto pending = std::make_shared<QByteArray>();
                    connect(c, &QLocalSocket::readyRead, c, [c, pending, display, onRaise] {
                        *pending += c->readAll();
                        const qsizetype end = pending->indexOf('\n');
                        if (end < 0) {
                            if (pending->size() > maxLine)
                                c->disconnectFromServer();
                            return;
                        }
                        const std::optional<QString> from = after(pending->left(end), raiseWord);
                        pending->clear();
                        if (from && !from->isEmpty() && *from != display) {
                            c->write(line(elsewhereWord, display));
                        } else if (from) {
                            if (onRaise)
                                onRaise();
                            c->write(line(raisedWord, {}));
                        }
                        c->disconnectFromServer();
                    });
                    connect(c, &QLocalSocket::disconnected, c, &QObject::deleteLater);
                }
            });
    return true;
}

} // namespace zorvik
