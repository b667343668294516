// The receiving side of a live update: the connection to the old version,
// adopting its sessions, the take-over, the commit and giving up.
#include "handoff/ReceivingHandoff.h"
#include "handoff/HandoffReadTally.h"

#include "handoff/AppChrome.h"
#include "handoff/HandoffAuthenticator.h"
#include "handoff/HandoffFigures.h"
#include "handoff/HandoffState.h"
#include "handoff/HandoffWire.h"
#include "handoff/ProcessHandle.h"
#include "models/StoreHandoff.h"
#include "platform/AppVersion.h"
#include "platform/Interrupted.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/OwnedDescriptor.h"
#include "update/BundleSwap.h"

#include <QGuiApplication>
#include <QWindow>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <regex>
#include <thread>

namespace zorvik {

namespace fs = std::filesystem;

namespace {

// "{{x, y}, {w, h}}", the text the giving side writes for its window.
std::optional<QRect> frameFromText(const std::string& text) {
    static const std::regex shape(R"(\s*\{\s*\{\s*(-?\d+)\s*,\s*(-?\d+)\s*\}\s*,\s*\{\s*(\d+)\s*,\s*(\d+)\s*\}\s*\}\s*)");
    std::smatch m;
    if (!std::regex_match(text, m, shape))
        return std::nullopt;
    try {
        return QRect(std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]));
    } catch (...) {
        return std::nullopt;
    }
}

// A connected socket to the giving side's listener, checked to be held by
// `parent`; none after `tries` failed tries `pause` apart. Blocking.
std::optional<int> connectTo(const std::string& path, std::int32_t parent, int tries,
                             std::chrono::milliseconds pause,
                             const std::function<void(std::chrono::milliseconds)>& wait) {
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (attempt > 0) {
            if (wait)
                wait(pause);
            else
                std::this_thread::sleep_for(pause);
        }
        // Non-blocking: a listener that never accepts (its queue full)
        // makes this a failed try instead of a wait without end.
        const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (s < 0)
            continue;
        const auto address = HandoffWire::unixAddress(path);
        if (!address) {
            ::close(s);
            continue;
        }
        const int rc = retryInterrupted(
            [&] { return ::connect(s, reinterpret_cast<const sockaddr*>(&address->address), address->length); });
        if (rc == 0 && ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) & ~O_NONBLOCK) == 0 &&
            !HandoffAuthenticator::checkListener(s, parent))
            return s;
        ::close(s);
    }
    return std::nullopt;
}
} // namespace

ReceivingHandoff::ReceivingHandoff(HandoffState& state, AppChrome& chrome, std::shared_ptr<Scheduler> scheduler,
                                   Options options)
    : state_(state), chrome_(chrome), scheduler_(std::move(scheduler)), options_(std::move(options)) {}

ReceivingHandoff::~ReceivingHandoff() { ProcessHandle::close(parentPidfd_); }

std::shared_ptr<ReceivingHandoff> ReceivingHandoff::make(HandoffState& state, AppChrome& chrome,
                                                         std::shared_ptr<Scheduler> scheduler, Options options) {
    return std::shared_ptr<ReceivingHandoff>(
        new ReceivingHandoff(state, chrome, std::move(scheduler), std::move(options)));
}

void ReceivingHandoff::begin(const HandoffLaunch& launch, StoreHandoff* store) {
    if (receiver_ || connecting_.held())
        return;
    store_ = store;
    // The sessions opened and closed during the trial go to the old
    // version, which may have to take them back.
    if (store) {
        connect(store, &StoreHandoff::sessionStarted, this, [this](const HandoffSessionRecord& record, MovableTerminal* pane) {
            if (receiver_)
                receiver_->sessionCreated(record, pane);
        });
        connect(store, &StoreHandoff::sessionClosed, this, [this](const std::string& id) {
            if (receiver_)
                receiver_->sessionClosed(id);
        });
    }
    ProcessHandle::close(parentPidfd_);
    parentPidfd_ = ProcessHandle::open(launch.parentPID);
    // A connection that comes after this object's end is closed with the
    // answer that carried it.
    connecting_ = scheduler_->offMain(
        [path = launch.socketPath, parent = launch.parentPID, tries = options_.connectTries,
         pause = options_.connectPause, wait = options_.pauseBetweenTries] {
            return OwnedDescriptor(connectTo(path, parent, tries, pause, wait).value_or(-1));
        },
        [this, launch](OwnedDescriptor socket) {
            connecting_.cancel();
            connectedTo(socket.get() >= 0 ? std::optional(socket.release()) : std::nullopt, launch);
        });
}

bool ReceivingHandoff::oldVersionAlive() const {
    if (parentPidfd_ < 0)
        return false;
    pollfd p{parentPidfd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
}

void ReceivingHandoff::connectedTo(std::optional<int> socket, const HandoffLaunch& launch) {
    HandoffFigures::stage(socket ? "connected" : "connect failed");
    if (!socket) {
        options_.exitProcess(0);
        return;
    }
    HandoffReceiver::Options options = options_.receiver;
    options.fault = launch.fault;
    options.readTally = std::filesystem::path(launch.socketPath).parent_path() / HandoffReadTally::fileName;
    std::weak_ptr<ReceivingHandoff> weak = weak_from_this();
    options.oldVersionAlive = [weak] {
        auto self = weak.lock();
        return self && self->oldVersionAlive();
    };
    receiver_ = HandoffReceiver::make(HandoffConnection::make(*socket), weak_from_this(), store_.data(), launch.token,
                                      appVersion(), options);
    receiver_->start();
    emit connected();
}

// The window is made before the cut-over: made while the first screens
// travel, it would hold up their rebuilding on this thread, and with it the
// output of the sessions that show.
void ReceivingHandoff::sessionsAdopted() { emit windowWanted(); }
void ReceivingHandoff::terminalsConnected() { emit windowWanted(); }

void ReceivingHandoff::abandonHandoff(const std::string&) { options_.exitProcess(0); }

void ReceivingHandoff::handoffTakeOver() {
    if (!store_)
        return;
    emit windowWanted(); // the old version may have left before the terminals came
    if (receiver_)
        Log::write("handoff", "taking over " + std::to_string(receiver_->attachedCount()) +
                                  " terminals, largest gap " +
                                  std::to_string(receiver_->gapMilliseconds().value_or(0)) + " ms");
    state_.role = HandoffRole::trial;
    chrome_.setMenuBarInserted(true);
    store_->resumeServices();
    HandoffWindowPlace place;
    bool wasActive = false;
    if (receiver_ && receiver_->welcome()) {
        const HandoffStoreRecord& welcome = *receiver_->welcome();
        if (welcome.windowFrame)
            place.frame = frameFromText(*welcome.windowFrame);
        if (welcome.windowClientArea)
            place.clientArea = frameFromText(*welcome.windowClientArea);
        if (const auto& focus = welcome.keyboardFocus; focus && focus->starts_with(HandoffStoreRecord::findFocusPrefix))
            place.findBarOf = focus->substr(HandoffStoreRecord::findFocusPrefix.size());
        wasActive = welcome.wasActive;
    }
    emit tookOver(place, wasActive);
}

void ReceivingHandoff::windowShown(QWindow* window, bool activate) {
    if (!activate || !window || window->isActive()) {
        keyboardHere();
        return;
    }
    keyboardArrives_ = connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focus) {
        if (focus)
            keyboardHere();
    });
    std::weak_ptr<ReceivingHandoff> weak = weak_from_this();
    keyboardLimit_ = scheduler_->after(options_.keyboardWait, [weak] {
        if (auto self = weak.lock())
            self->keyboardHere();
    });
}

void ReceivingHandoff::keyboardHere() {
    disconnect(keyboardArrives_);
    keyboardLimit_.cancel();
    if (receiver_)
        receiver_->keyboardTaken();
}

void ReceivingHandoff::handoffCommitted(bool) {
    const int notWhole = receiver_ ? receiver_->screensNotWhole() : 0;
    if (receiver_) {
        MainQueue::post([receiver = std::move(receiver_)] {}); // it is the caller
    }
    state_.role = HandoffRole::none;
    ProcessHandle::close(parentPidfd_);
    parentPidfd_ = -1;
    // The swap is final: the previous version's bundle goes, out of the way
    // at once and removed off the main thread (a large bundle takes a
    // while). A quit meanwhile leaves the rest of it to the next launch.
    if (const std::optional<fs::path> aside = BundleSwap::setPreviousAside(options_.bundleLocation()))
        discarding_ = scheduler_->offMain([aside = *aside] { BundleSwap::removeDiscarded(aside); },
                                          [] { HandoffFigures::stage("previous version removed"); });
    emit committed(store_ ? store_->sessionCount() : 0, notWhole);
}

} // namespace zorvik
