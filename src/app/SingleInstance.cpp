#include "app/SingleInstance.h"

#include "catalog/AppVariant.h"
#include "platform/ErrnoName.h"
#include "platform/Log.h"
#include "platform/OwnFile.h"
#include "platform/RuntimePlace.h"
#include "platform/UnixSocketPath.h"

#include <QGuiApplication>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <cerrno>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace zorvik {
namespace {

using Clock = std::chrono::steady_clock;

// The exchange, one line each way: "raise <display>" ("raise" alone from a
// launch that names no display), answered "raised" or "elsewhere <display>".
constexpr char raiseWord[] = "raise";
constexpr char raisedWord[] = "raised";
constexpr char elsewhereWord[] = "elsewhere";
// More than any request holds; a peer that sends more is cut off.
constexpr qsizetype maxLine = 4096;
constexpr int backlog = 16;
// How often a launch asks again while the folder's holder is not
// listening yet, and how often a live update's new version tries the
// folder's lock while the old version still holds it.
constexpr auto askAgainAfter = std::chrono::milliseconds(50);
constexpr auto folderRetry = std::chrono::milliseconds(250);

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

std::optional<std::pair<dev_t, ino_t>> fileAt(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    return std::pair{st.st_dev, st.st_ino};
}

// Whether the peer on `fd` runs as this user (root aside, nobody else can
// reach the socket's private folder anyway).
bool fromThisUser(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::geteuid();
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
    : QObject(parent), path_(std::move(path)), display_(std::move(display)),
      lock_(std::filesystem::path(path_.toStdString()).parent_path()) {
    folderWait_.setInterval(folderRetry);
    connect(&folderWait_, &QTimer::timeout, this, [this] {
        if (lock_.take())
            folderWait_.stop();
    });
}

SingleInstance::~SingleInstance() { stopListening(); }

std::vector<std::filesystem::path> SingleInstance::places() const {
    const std::filesystem::path inFolder(path_.toStdString());
    return {inFolder, RuntimePlace::of(inFolder.parent_path(), inFolder.filename().native())};
}

SingleInstance::Running SingleInstance::claimOrAsk(std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    for (;;) {
        // Holding the folder, a listener can still be there: a build from
        // before the lock, or a live update's new version in the moment
        // between the old version's end and its own taking of the folder.
        if (lock_.take())
            return askRunningToRaise();
        if (const Running other = askRunningToRaise(); other.answer != Answer::none)
            return other;
        if (Clock::now() >= deadline)
            return {Answer::silent, {}};
        std::this_thread::sleep_for(askAgainAfter);
    }
}

SingleInstance::Running SingleInstance::askRunningToRaise(int connectMs, int replyMs) {
    for (const std::filesystem::path& place : places())
        if (const Running other = askAt(place, connectMs, replyMs); other.answer != Answer::none)
            return other;
    return {};
}

SingleInstance::Running SingleInstance::askAt(const std::filesystem::path& place, int connectMs, int replyMs) {
    const auto giveUp = Clock::now() + std::chrono::milliseconds(connectMs);
    int fd;
    // A listener whose queue is full is there, and busy.
    while ((fd = UnixSocketPath::connect(place)) < 0 && errno == EAGAIN) {
        if (Clock::now() >= giveUp)
            return {Answer::raised, {}};
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fd < 0)
        return {};
    QLocalSocket socket;
    if (!socket.setSocketDescriptor(fd)) {
        ::close(fd);
        return {};
    }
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
    stopListening();
    if (!lock_.take())
        folderWait_.start();
    int error = 0;
    for (const std::filesystem::path& place : places()) {
        // The first launch on a new home makes the folder.
        OwnFile::makePrivateFolder(place.parent_path());
        int fd = UnixSocketPath::listen(place, backlog);
        // A crashed run's leftover, or the socket of a live update's other
        // side, whose place this process takes.
        if (fd < 0 && errno == EADDRINUSE) {
            ::unlink(place.c_str());
            fd = UnixSocketPath::listen(place, backlog);
        }
        if (fd >= 0) {
            listener_ = fd;
            listeningAt_ = place;
            madeFile_ = fileAt(place);
            break;
        }
        if (error == 0)
            error = errno;
    }
    if (listener_ < 0) {
        Log::write("start", "Zorvik could not listen on \u201C" + path_.toStdString() + "\u201D (" +
                                errnoDescription(error) + "), so a later launch cannot bring this one forward.");
        return false;
    }
    notifier_ = new QSocketNotifier(listener_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this, onRaise = std::move(onRaise)] { accept(onRaise); });
    return true;
}

void SingleInstance::accept(const std::function<void()>& onRaise) {
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        if (!fromThisUser(fd)) {
            ::close(fd);
            continue;
        }
        auto* c = new QLocalSocket(this);
        if (!c->setSocketDescriptor(fd)) {
            ::close(fd);
            delete c;
            continue;
        }
        auto pending = std::make_shared<QByteArray>();
        connect(c, &QLocalSocket::readyRead, c, [c, pending, display = display_, onRaise] {
            // No more than one line and a byte past it is ever held.
            *pending += c->read(maxLine + 1 - pending->size());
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
}

void SingleInstance::stopListening() {
    delete std::exchange(notifier_, nullptr);
    if (listener_ >= 0)
        ::close(std::exchange(listener_, -1));
    // The file goes only while it is the one made here: after a live
    // update the other side's socket has taken its place.
    if (madeFile_ && fileAt(listeningAt_) == madeFile_)
        ::unlink(listeningAt_.c_str());
    madeFile_.reset();
    listeningAt_.clear();
}

void SingleInstance::letGo() {
    stopListening();
    folderWait_.stop();
    lock_.release();
}

} // namespace zorvik
