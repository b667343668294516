#include "app/SingleInstance.h"

#include "catalog/AppVariant.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace zorvik {
namespace {
constexpr char raiseRequest[] = "raise\n";
}

QString SingleInstance::defaultPath() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir + "/zorvik-" + QString::fromUtf8(AppVariants::name(AppVariants::current()).data()) + ".instance";
}

SingleInstance::SingleInstance(QString path, QObject* parent) : QObject(parent), path_(std::move(path)) {}

SingleInstance::~SingleInstance() {
    if (server_)
        server_->close();
}

bool SingleInstance::askRunningToRaise(int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(path_);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(raiseRequest);
    socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::listen(std::function<void()> onRaise) {
    if (server_) {
        server_->close();
        server_->deleteLater();
    }
    server_ = new QLocalServer(this);
    // Only this user may ask us to come forward.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path_)) {
        // Nobody answered a moment ago: the file is a crashed run's leftover.
        QLocalServer::removeServer(path_);
        if (!server_->listen(path_))
            return false;
    }
    QLocalServer* server = server_;
    connect(server, &QLocalServer::newConnection, this, [server, onRaise = std::move(onRaise)] {
        while (QLocalSocket* c = server->nextPendingConnection()) {
            connect(c, &QLocalSocket::readyRead, c, [c, onRaise] {
                if (c->readAll().startsWith("raise") && onRaise)
                    onRaise();
                c->disconnectFromServer();
            });
            connect(c, &QLocalSocket::disconnected, c, &QObject::deleteLater);
        }
    });
    return true;
}

} // namespace zorvik
