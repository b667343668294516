#pragma once

#include <functional>

class QObject;

namespace zorvik {

// The one save of a file that many changes ask for: it runs on a later
// main-queue turn, once however many changes ask for it within the turn.
// Saves can be held (the launch holds them until the window's first frame):
// one asked for meanwhile waits until they are let go, which runs it on a
// later turn. flush writes at once, held or not. Main thread only.
class PendingSave {
public:
    // `save` writes the file; a later turn runs it only while `context`
    // exists.
    PendingSave(QObject* context, std::function<void()> save);
    PendingSave(const PendingSave&) = delete;
    PendingSave& operator=(const PendingSave&) = delete;

    void schedule();
    bool pending() const { return pending_; }
    // Runs the scheduled save now, if one is scheduled.
    void flush();
    void hold(bool held);

private:
    void post();

    QObject* context_;
    std::function<void()> save_;
    bool pending_ = false;
    bool held_ = false;
};

} // namespace zorvik
