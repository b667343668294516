/*
 * Joins the store's parts: changes of the session list and the window state go out as the store's
 * own changed(), and usage events pass to the recorder held by usage_.
 */
#include "models/SessionStore.h"

#include "platform/Scheduler.h"

namespace zorvik {

namespace {

// A null clock is replaced here because the constructor dereferences clock_ to build window_.
std::shared_ptr<Scheduler> orEventLoop(std::shared_ptr<Scheduler> clock) {
    return clock ? std::move(clock) : Scheduler::eventLoop();
}

} // namespace

// window_ is built from clock_ and usage_, so both must stay declared before it in the class.
SessionStore::SessionStore(AppConfig& config, std::shared_ptr<Scheduler> clock, QObject* parent)
    : QObject(parent), config_(config), clock_(orEventLoop(std::move(clock))), window_(*clock_, usage_) {
    connect(&list_, &SessionList::changed, this, &SessionStore::changed);
    connect(&window_, &WindowState::changed, this, &SessionStore::changed);
    // A focused session's quick terminal loses the keyboard.
    connect(&list_, &SessionList::focusGiven, this, [this] { window_.setQuickTerminalFocused(false); });
}

SessionStore::~SessionStore() = default;

void SessionStore::setNotificationPermission(NotificationPermission p) {
    if (assignIfChanged(notificationPermission_, p))
        emit changed();
}

void SessionStore::setEventRecorder(std::function<void(const TelemetryEvent&)> recorder) {
    usage_.setSink(std::move(recorder));
}

void SessionStore::recordEvent(const TelemetryEvent& event) { usage_.record(event); }

} // namespace zorvik
