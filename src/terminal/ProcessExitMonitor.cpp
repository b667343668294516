#include "terminal/ProcessExitMonitor.h"

#include "platform/ErrnoName.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zorvik {

ProcessExitMonitor::ProcessExitMonitor(pid_t pid, std::function<void()> onExit)
    : pid_(pid), onExit_(std::move(onExit)) {
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd_ >= 0) {
        notifier_ = new QSocketNotifier(pidfd_, QSocketNotifier::Read, this);
        QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { fire(); });
        return;
    }
    int error = errno;
    if (error == ESRCH) {
        // Already gone (and reaped by someone else): report it on a later
        // turn, as an exit seen by the notifier would be.
        QPointer<ProcessExitMonitor> self(this);
        MainQueue::post(this, [self] {
            if (self)
                self->fire();
        });
        return;
    }
    // Out of descriptors or an old kernel: look every 100 ms instead.
    Log::write("terminal", "pidfd_open(" + std::to_string(pid_) + ") failed with " + errnoName(error) +
                               "; polling for its exit");
    fallback_ = new QTimer(this);
    fallback_->setInterval(100);
    QObject::connect(fallback_, &QTimer::timeout, this, [this] {
        if (hasExited())
            fire();
    });
    fallback_->start();
}

ProcessExitMonitor::~ProcessExitMonitor() {
    cancel();
}

bool ProcessExitMonitor::hasExited() const {
    siginfo_t info{};
    // WNOWAIT: look without reaping; the owner reaps.
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
        return info.si_pid == pid_;
    // Not our child: all that can be seen is whether it still exists.
    return kill(pid_, 0) != 0 && errno == ESRCH;
}

void ProcessExitMonitor::fire() {
    if (done_)
        return;
    done_ = true;
    if (notifier_)
        notifier_->setEnabled(false);
    if (fallback_)
        fallback_->stop();
    // Copy: onExit may cancel or destroy this monitor.
    std::function<void()> onExit = onExit_;
    if (onExit)
        onExit();
}

void ProcessExitMonitor::cancel() {
    done_ = true;
    onExit_ = nullptr;
    if (notifier_) {
        notifier_->setEnabled(false);
        // Deleting a notifier inside its own signal is not allowed.
        notifier_->deleteLater();
        notifier_ = nullptr;
    }
    if (fallback_) {
        fallback_->stop();
        fallback_->deleteLater();
        fallback_ = nullptr;
    }
    if (pidfd_ >= 0) {
        ::close(pidfd_);
        pidfd_ = -1;
    }
}

} // namespace zorvik
