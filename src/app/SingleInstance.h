#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

namespace zorvik {

// One running application per user and build variant. The first launch
// listens on a local socket in the runtime directory; a later launch
// connects, asks the running one to come forward and exits.
class SingleInstance : public QObject {
public:
    // The socket's path: "<runtime dir>/zorvik-<variant>.instance".
    static QString defaultPath();

    explicit SingleInstance(QString path = defaultPath(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when another instance answered and was asked to come forward.
    bool askRunningToRaise(int timeoutMs = 1000);
    // Starts listening; `onRaise` runs for every later launch. A socket
    // left by a crashed instance, or held by the other side of a live
    // update, is replaced; listening again replaces this object's own
    // listener. False when listening failed (the application then runs
    // without the guard).
    bool listen(std::function<void()> onRaise);

    const QString& path() const { return path_; }

private:
    QString path_;
    QLocalServer* server_ = nullptr;
};

} // namespace zorvik
