#include "LoopbackHttpServer.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <future>
#include <sys/socket.h>

namespace zorvik::test {

// Lives on the server's thread: accepts connections, parses requests
// (Content-Length bodies, several per connection) and writes answers.
class LoopbackHttpServer::Worker : public QObject {
public:
    explicit Worker(LoopbackHttpServer& owner) : owner_(owner) {}

    std::uint16_t listen() {
        server_ = new QTcpServer(this);
        server_->listen(QHostAddress::LocalHost, 0);
        connect(server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_->nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    buffers_.erase(socket);
                    socket->deleteLater();
                });
            }
        });
        return server_->serverPort();
    }

private:
    void read(QTcpSocket* socket) {
        QByteArray& buffer = buffers_[socket];
        buffer += socket->readAll();
        for (;;) {
            const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            Request request;
            const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0).toStdString();
            const std::string target = first.value(1).toStdString();
            const auto q = target.find('?');
            request.path = target.substr(0, q);
            request.query = q == std::string::npos ? std::string() : target.substr(q + 1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon <= 0)
                    continue;
                std::string name = lines[i].left(colon).trimmed().toStdString();
                std::transform(name.begin(), name.end(), name.begin(),
                               [](unsigned char c) { return char(std::tolower(c)); });
                request.headers[name] = lines[i].mid(colon + 1).trimmed().toStdString();
            }
            const qsizetype length = QByteArray::fromStdString(request.header("content-length")).toLongLong();
            if (buffer.size() < headEnd + 4 + length)
                return;
            request.body = buffer.mid(headEnd + 4, length).toStdString();
            buffer.remove(0, headEnd + 4 + length);
            request.at = Clock::now();
            const Reply reply = owner_.nextReply(request.path);
            owner_.recordRequest(std::move(request));
            QPointer<QTcpSocket> guarded(socket);
            QTimer::singleShot(reply.delay, this, [this, guarded, reply] {
                if (guarded)
                    answer(guarded, reply);
            });
        }
    }

    void answer(QTcpSocket* socket, const Reply& reply) {
        if (reply.reset) {
            const linger abrupt{1, 0}; // closing now sends a reset, not an orderly end
            ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
            buffers_.erase(socket);
            socket->abort();
            return;
        }
        const bool endless = reply.streamBytes < 0;
        const bool closes = reply.withoutLength || (endless && !reply.declaredLength);
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
        for (const auto& [name, value] : reply.headers)
            out += QByteArray::fromStdString(name + ": " + value + "\r\n");
        if (closes && !reply.declaredLength)
            out += "Connection: close\r\n";
        else
            out += "Content-Length: " +
                   QByteArray::number(reply.declaredLength.value_or(qint64(reply.body.size()) + reply.streamBytes)) +
                   "\r\n";
        out += "\r\n" + QByteArray::fromStdString(reply.body);
        socket->write(out);
        if (reply.streamBytes != 0 && !reply.stream.empty())
            return stream(socket, reply, closes);
        if (closes) {
            buffers_.erase(socket);
            socket->disconnectFromHost();
        }
    }

    // Writes the streamed part a piece at a time on a timer, while the
    // socket has room, until it is all out or the client went away.
    void stream(QTcpSocket* socket, const Reply& reply, bool closeAtEnd) {
        struct State {
            QByteArray piece;
            std::int64_t left;
        };
        auto state = std::make_shared<State>();
        while (state->piece.size() < qsizetype(reply.pieceBytes))
            state->piece += QByteArray::fromStdString(reply.stream);
        state->piece.truncate(qsizetype(reply.pieceBytes));
        state->left = reply.streamBytes;
        QPointer<QTcpSocket> guarded(socket);
        auto* timer = new QTimer(socket);
        auto more = [this, guarded, state, timer, closeAtEnd] {
            if (!guarded || guarded->state() != QAbstractSocket::ConnectedState)
                return timer->stop();
            if (guarded->bytesToWrite() > 4 * state->piece.size())
                return;
            const qsizetype n = state->left < 0 ? state->piece.size()
                                                : qsizetype(std::min<std::int64_t>(state->left, state->piece.size()));
            guarded->write(state->piece.constData(), n);
            if (state->left > 0)
                state->left -= n;
            if (state->left == 0) {
                timer->stop();
                if (closeAtEnd) {
                    buffers_.erase(guarded);
                    guarded->disconnectFromHost();
                }
            }
        };
        connect(timer, &QTimer::timeout, socket, more);
        timer->start(reply.pieceEvery.count() > 0 ? reply.pieceEvery : std::chrono::milliseconds(1));
        more();
    }

    LoopbackHttpServer& owner_;
    QTcpServer* server_ = nullptr;
    std::map<QTcpSocket*, QByteArray> buffers_;
};

LoopbackHttpServer::LoopbackHttpServer() {
    worker_ = new Worker(*this);
    worker_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
    std::promise<std::uint16_t> listening;
    QMetaObject::invokeMethod(worker_, [this, &listening] { listening.set_value(worker_->listen()); });
    port_ = listening.get_future().get();
}

LoopbackHttpServer::~LoopbackHttpServer() {
    thread_.quit();
    thread_.wait();
}

std::string LoopbackHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void LoopbackHttpServer::script(const std::string& path, std::vector<Reply> replies) {
    std::lock_guard lock(mutex_);
    scripts_[path] = std::move(replies);
    answered_[path] = 0;
}

LoopbackHttpServer::Reply LoopbackHttpServer::nextReply(const std::string& path) {
    std::lock_guard lock(mutex_);
    auto it = scripts_.find(path);
    if (it == scripts_.end() || it->second.empty())
        return Reply{};
    std::size_t& n = answered_[path];
    const Reply reply = it->second[std::min(n, it->second.size() - 1)];
    ++n;
    return reply;
}

void LoopbackHttpServer::recordRequest(Request request) {
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
    }
    arrived_.notify_all();
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::vector<Request> out;
    for (const auto& r : requests_)
        if (r.path == path)
            out.push_back(r);
    return out;
}

bool LoopbackHttpServer::waitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
    const auto deadline = Clock::now() + limit;
    std::unique_lock lock(mutex_);
    while (requests_.size() < count) {
        if (Clock::now() >= deadline)
            return false;
        lock.unlock();
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        lock.lock();
        arrived_.wait_for(lock, std::chrono::milliseconds(5), [&] { return requests_.size() >= count; });
    }
    return true;
}

} // namespace zorvik::test
