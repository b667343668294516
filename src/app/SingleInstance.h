#pragma once

#include "platform/FolderLock.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class QSocketNotifier;

namespace zorvik {

// One running application per settings folder. The folder's lock
// (FolderLock) decides which process that is: the one that holds it runs,
// whatever the folder's path or write access, and two launches at the same
// instant cannot both win. A local socket is only the messenger: the
// holder listens on "instance.sock" in the folder (reached through the
// folder's descriptor when its path is longer than a socket address holds)
// or, when the folder cannot be written, at the folder's runtime place
// (RuntimePlace); a later launch connects and asks it to come forward. The
// folder, not the login's runtime folder, is what two launches share when
// they would otherwise both restore and save the same sessions and
// settings: two logins on one home have runtime folders of their own.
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

    // `path`: the socket in the settings folder, whose folder is the one
    // guarded; `display`: the display this process shows on.
    explicit SingleInstance(QString path = defaultPath(), QString display = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // What a running instance answered.
    enum class Answer {
        none,      // nobody answered: no instance runs on this folder
        raised,    // it came forward (or was asked to, and did not say)
        elsewhere, // it runs on another display, named in `display`
        silent,    // one holds the folder but answers nowhere this launch can reach
    };
    struct Running {
        Answer answer = Answer::none;
        QString display;
    };

    // Takes the folder for this process, or asks the process that holds it
    // to come forward: none when this process now holds it and nobody else
    // answers; otherwise the holder's answer, tried again until `wait`
    // passes while the holder is not listening yet (it takes the folder an
    // instant before it listens), and silent after that.
    Running claimOrAsk(std::chrono::milliseconds wait = std::chrono::seconds(10));
    // Asks the instance listening for this folder, if any, to come forward:
    // `connectMs` to reach it, `replyMs` more for its answer. One that was
    // reached but did not answer in time counts as raised: it was asked,
    // and comes forward once it can.
    Running askRunningToRaise(int connectMs = 1000, int replyMs = 3000);
    // Starts listening; `onRaise` runs for every later launch on this
    // display. A socket left by a crashed instance, or held by the other
    // side of a live update, is replaced; listening again replaces this
    // object's own listener. A process that does not hold the folder yet
    // (a live update's new version, beside the old one until it ends)
    // takes it as soon as it is free. False when listening failed: the
    // folder stays guarded, but a later launch cannot reach this one.
    bool listen(std::function<void()> onRaise);
    // Stops listening and removes the socket file this instance made (not
    // one another process has put in its place), keeping the folder: from
    // the moment the application starts to quit, a later launch waits for
    // the folder instead of asking one that will not come forward.
    void stopListening();
    // Lets the folder go and stops listening: a launch that does not start
    // leaves the folder to the next one before it says why.
    void letGo();

    bool holdsFolder() const { return lock_.held(); }
    const QString& path() const { return path_; }
    // Where this instance listens; empty while it does not.
    const std::filesystem::path& listeningAt() const { return listeningAt_; }

private:
    // The socket's places, in the order tried: in the folder, then at the
    // folder's runtime place.
    std::vector<std::filesystem::path> places() const;
    Running askAt(const std::filesystem::path& place, int connectMs, int replyMs);
    void accept(const std::function<void()>& onRaise);

    QString path_;
    QString display_;
    FolderLock lock_;
    // Tries the folder's lock again while another process holds it.
    QTimer folderWait_;
    int listener_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::filesystem::path listeningAt_;
    // The socket file this instance made, to remove it at the end only
    // while it is still that file.
    std::optional<std::pair<dev_t, ino_t>> madeFile_;
};

} // namespace zorvik
