// Key to glyph in the whole application under a display (Xvfb): the time
// from a key press reaching the focused terminal's window to the end of
// the frame that shows the shell's echo of it. Covers the key's encoding,
// the write to the terminal, the shell's echo, the read, the parse and the
// paint. Goal: median <= 5 ms.
//
//   xvfb-run -a dbus-run-session build/bench/bench_keyecho [keys]
//
// Runs in an empty temporary HOME, so the shell starts as for a new user.
// The keys alternate a letter and Backspace, so the line never grows; a
// key waits for the previous one's frame, then a short pause, as typing
// does. A key whose echo is not drawn within two seconds fails the run.
#include "app/ZorvikTerminalApp.h"
#include "models/Session.h"
#include "models/SessionStore.h"
#include "terminal/SessionTerminalHost.h"
#include "terminal/SessionTerminalView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Sends the keys one at a time and records, for each, when the first frame
// painted after its echo arrived has ended.
class EchoWatch : public QObject {
public:
    EchoWatch(zorvik::Session& s, QWidget& view, int keys) : session_(s), view_(view), keys_(keys) {}

    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::Paint)
            return QObject::eventFilter(o, e);
        if (!prompted_ && session_.terminal().lastOutputAt() > born_) {
            prompted_ = true;
            // Let the shell finish its start-up output before typing.
            QTimer::singleShot(500, this, [this] { sendKey(); });
        } else if (waiting_ && session_.terminal().lastOutputAt() > sentOutputMark_) {
            waiting_ = false;
            // After this paint has run.
            QTimer::singleShot(0, this, [this] {
                times_.push_back(msSince(sentAt_));
                if (int(times_.size()) == keys_) {
                    QCoreApplication::exit(0);
                    return;
                }
                QTimer::singleShot(15, this, [this] { sendKey(); });
            });
        }
        return QObject::eventFilter(o, e);
    }

    const std::vector<double>& times() const { return times_; }

private:
    void sendKey() {
        const bool letter = times_.size() % 2 == 0;
        const int key = letter ? Qt::Key_A : Qt::Key_Backspace;
        const QString text = letter ? QStringLiteral("a") : QStringLiteral("\b");
        sentOutputMark_ = session_.terminal().lastOutputAt();
        sentAt_ = Clock::now();
        waiting_ = true;
        const int index = int(times_.size());
        QCoreApplication::postEvent(&view_, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
        QCoreApplication::postEvent(&view_, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
        QTimer::singleShot(2000, this, [this, index] {
            if (waiting_ && int(times_.size()) == index) {
                std::fprintf(stderr, "key %d: no echo was drawn within 2 s\n", index + 1);
                QCoreApplication::exit(1);
            }
        });
    }

    zorvik::Session& session_;
    QWidget& view_;
    const int keys_;
    const zorvik::Session::Clock::time_point born_ = session_.terminal().lastOutputAt();
    zorvik::Session::Clock::time_point sentOutputMark_;
    Clock::time_point sentAt_;
    bool prompted_ = false;
    bool waiting_ = false;
    std::vector<double> times_;
};

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "bench_keyecho needs a display: run it with `xvfb-run -a`.\n");
        return 1;
    }
    const int keys = argc > 1 ? std::max(2, std::atoi(argv[1])) : 200;
    char home[] = "/tmp/zorvik-keyecho-XXXXXX";
    if (!mkdtemp(home)) {
        std::fprintf(stderr, "no temporary HOME could be made\n");
        return 1;
    }
    setenv("HOME", home, 1);
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        unsetenv(var);

    int rc = 1;
    std::vector<double> times;
    {
        QApplication app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        zorvik::ZorvikTerminalApp zorvik;
        zorvik.activate();
        auto& store = zorvik.store();
        auto* terminal = store.sessions().empty()
                             ? nullptr
                             : dynamic_cast<zorvik::SessionTerminalHost*>(&store.sessions().front()->terminal());
        if (!terminal) {
            std::fprintf(stderr, "no session with a terminal view was started\n");
        } else {
            EchoWatch watch(*store.sessions().front(), terminal->view(), keys);
            terminal->view().installEventFilter(&watch);
            QTimer::singleShot(10000 + keys * 2500, [] {
                std::fprintf(stderr, "the run did not finish\n");
                QCoreApplication::exit(1);
            });
            rc = app.exec();
            times = watch.times();
        }
    }
    std::string cleanup = std::string("rm -rf '") + home + "'";
    [[maybe_unused]] int ignored = std::system(cleanup.c_str());
    if (rc != 0 || times.size() != size_t(keys))
        return 1;

    std::sort(times.begin(), times.end());
    const auto at = [&](double q) { return times[std::min(times.size() - 1, size_t(q * double(times.size())))]; };
    std::printf("key to glyph over %d keys: median %.2f ms, p90 %.2f ms, p99 %.2f ms, max %.2f ms (goal: median <= 5 ms)\n",
                keys, at(0.5), at(0.9), at(0.99), times.back());
    return at(0.5) <= 5.0 ? 0 : 1;
}
