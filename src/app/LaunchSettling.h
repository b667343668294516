#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <vector>

class QWindow;

namespace zorvik {

class AppConfig;
class SessionStore;
class StateFile;

// When the launch has settled: the main window has drawn its first frame
// and a terminal it shows has drawn its child's first output (the prompt),
// or that output was waited for long enough. From the window's first
// showing until then the settings' and the session list's saves are held,
// so that neither the main thread nor the disk is taken from the shell
// starting meanwhile; the work that can wait waits for it (afterSettles).
// Main thread; the settings and the store outlive this object.
class LaunchSettling final : public QObject {
public:
    struct Options {
        // How long after the first frame the launch waits at most for a
        // shown terminal's first output.
        std::chrono::milliseconds firstOutputWait{1000};
        // False in a launch that receives a live update: it waits for no
        // terminal's output.
        bool waitsForOutput = true;
        // Runs once the launch has settled, after everything afterSettles
        // was given.
        std::function<void()> settled;
    };

    // `stateFile` is the store's: the saves it holds and writes.
    LaunchSettling(AppConfig& config, SessionStore& store, StateFile& stateFile, Options options,
                   QObject* parent = nullptr);
    // Stops watching the main window if its first frame never came.
    ~LaunchSettling() override;

    // The main window has shown (each time; only the first counts): the
    // saves are held and `window`, its platform window, is watched for its
    // first exposure, which draws the first frame. A window shown but never
    // exposed (minimised, on another desktop) counts as drawn after a
    // second.
    void awaitFirstFrame(QWindow* window);
    bool settled() const { return settled_; }
    // Runs `fn` once the launch has settled (now, when it has), in the order
    // asked; not when `context`, if given, has gone by then.
    void afterSettles(QObject* context, std::function<void()> fn);
    // At quit: saves still held for a launch that never settled are asked
    // for now (the quit's last saves wait for them).
    void writeHeldSaves();

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void firstFrameDrawn();
    void settle();
    void holdSaves(bool held);

    AppConfig& config_;
    SessionStore& store_;
    StateFile& stateFile_;
    Options options_;
    QPointer<QWindow> window_;
    bool awaited_ = false;    // the window has shown; the saves are held
    bool frameDrawn_ = false; // the main window has drawn its first frame
    bool settled_ = false;
    struct Waiter {
        QPointer<QObject> context;
        bool hadContext;
        std::function<void()> fn;
    };
    std::vector<Waiter> waiting_;
};

} // namespace zorvik
