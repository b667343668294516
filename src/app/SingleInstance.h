#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

namespace zorvik {

// One running application per settings folder. The first launch listens on
// a local socket in the build variant's configuration folder; a later
// launch connects and asks the running one to come forward. The folder,
// not the login's runtime folder, is what two launches share when they
// would otherwise both restore and save the same sessions and settings:
// two logins on one home have runtime folders of their own.
//
// A launch says which display it shows on. The running instance comes
// forward when it shows on the same one; otherwise it stays where it is
// and answers with its own display, so the later launch can tell its user
// where Zorvik already runs. Main thread.
class SingleInstance : public QObject {
public:
    // "<configuration folder>/instance.sock".
    static QString defaultPath();
    // The display this process shows its windows on, as a launch names it:
    // in a Wayland session its compositor's socket path (natively or
    // through XWayland), otherwise the X display (":1"); the Qt platform's
    // name for one that shows nothing (offscreen). Needs the application
    // object.
    static QString thisDisplay();
    // The same from the Qt platform's name, the environment's
    // WAYLAND_DISPLAY and DISPLAY, and the runtime folder. Pure.
    static QString displayNamed(const QString& platform, const QString& waylandDisplay, QString display,
                                const QString& runtimeFolder);

    // `display`: the display this process shows on.
    explicit SingleInstance(QString path = defaultPath(), QString display = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // What a running instance answered.
    enum class Answer {
        none,      // nobody answered: no instance runs on this folder
        raised,    // it came forward (or was asked to, and did not say)
        elsewhere, // it runs on another display, named in `display`
    };
    struct Running {
        Answer answer = Answer::none;
        QString display;
    };

    // Asks the instance running on this folder, if any, to come forward:
    // `connectMs` to reach it, `replyMs` more for its answer. One that was
    // reached but did not answer in time counts as raised: it was asked,
    // and comes forward once it can.
    Running askRunningToRaise(int connectMs = 1000, int replyMs = 3000);
    // Starts listening; `onRaise` runs for every later launch on this
    // display. A socket left by a crashed instance, or held by the other
    // side of a live update, is replaced; listening again replaces this
    // object's own listener. False when listening failed (the application
    // then runs without the guard).
    bool listen(std::function<void()> onRaise);

    const QString& path() const { return path_; }

private:
    QString path_;
    QString display_;
    QLocalServer* server_ = nullptr;
};

} // namespace zorvik
