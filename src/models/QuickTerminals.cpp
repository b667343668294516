#include "models/QuickTerminals.h"

#include "models/SessionStore.h"
#include "platform/MainQueue.h"
#include "telemetry/Telemetry.h"

#include <QPointer>

namespace zorvik {

Session* QuickTerminals::of(const std::string& ownerID) const {
    auto it = terminals_.find(ownerID);
    return it == terminals_.end() ? nullptr : it->second.get();
}

Session* QuickTerminals::current() const {
    const auto& focused = store_.focusedSessionID();
    return focused ? of(*focused) : nullptr;
}

bool QuickTerminals::isOpen() const {
    const auto& focused = store_.focusedSessionID();
    return focused && store_.window().quickTerminalOpenFor().count(*focused) > 0;
}

void QuickTerminals::toggle() {
    const auto& focused = store_.focusedSessionID();
    if (!focused)
        return;
    Session* owner = store_.session(*focused);
    if (!owner)
        return;
    const std::string ownerID = owner->id();
    WindowState& window = store_.window();
    if (window.quickTerminalOpenFor().count(ownerID)) {
        hide(ownerID);
        window.setQuickTerminalFocused(false);
        return;
    }
    if (!store_.primaryWindowVisible() && store_.reopenWindow)
        store_.reopenWindow();
    if (!terminals_.count(ownerID)) {
        if (const auto held = store_.lifecycle().heldByHandoff("opened")) {
            window.flash(*held);
            return;
        }
        Profile profile;
        profile.id = Uuid::random();
        profile.cwd = owner->cwd();
        adopt(ownerID, std::shared_ptr<Session>(store_.sessionMaker().fresh(Uuid::random().toString(), 0, profile, true)));
    }
    auto open = window.quickTerminalOpenFor();
    open.insert(ownerID);
    window.setQuickTerminalOpenFor(std::move(open));
    window.setQuickTerminalFocused(true);
    store_.recordEvent(TelemetryEvent::FeatureUsed{Feature::quickTerminal});
}

void QuickTerminals::adopt(const std::string& ownerID, std::shared_ptr<Session> terminal) {
    wire(*terminal, ownerID);
    terminals_[ownerID] = std::move(terminal);
    emit store_.changed();
}

void QuickTerminals::forget(const std::string& ownerID) {
    if (terminals_.erase(ownerID))
        emit store_.changed();
    hide(ownerID);
}

void QuickTerminals::hide(const std::string& ownerID) {
    WindowState& window = store_.window();
    auto open = window.quickTerminalOpenFor();
    if (open.erase(ownerID))
        window.setQuickTerminalOpenFor(std::move(open));
}

void QuickTerminals::wire(Session& quick, const std::string& ownerID) {
    QPointer<SessionStore> self(&store_);
    const std::string quickID = quick.id();
    quick.onTerminated = [self, ownerID, quickID](Session&) {
        MainQueue::post(self, [self, ownerID, quickID] {
            if (!self)
                return;
            QuickTerminals& quick = self->quickTerminals();
            // Only the owner's current quick terminal: a promoted or replaced
            // one is no longer this entry.
            if (Session* current = quick.of(ownerID); current && current->id() == quickID)
                quick.forget(ownerID);
            self->list().forgetChanges(quickID);
            self->handoff().reportClose(quickID);
            quick.hide(ownerID);
            self->window().setQuickTerminalFocused(false);
        });
    };
    quick.onStarted = [self, ownerID](Session& started) {
        if (self)
            self->handoff().reportStart(started, ownerID);
    };
    quick.onNotice = [self](const std::string& text) {
        if (self)
            self->window().flash(text);
    };
    quick.onFocused = [self] {
        MainQueue::post(self, [self] {
            if (self)
                self->window().setQuickTerminalFocused(true);
        });
    };
    store_.list().relayChanges(quick);
}

void QuickTerminals::promote() {
    const auto& focused = store_.focusedSessionID();
    if (!focused)
        return;
    const std::string ownerID = *focused;
    auto it = terminals_.find(ownerID);
    if (it == terminals_.end())
        return;
    if (const auto held = store_.lifecycle().heldByHandoff("opened")) {
        store_.window().flash(*held);
        return;
    }
    std::shared_ptr<Session> quick = it->second;
    forget(ownerID);
    store_.window().setQuickTerminalFocused(false);

    store_.setSessionCounter(store_.sessionCounter() + 1);
    if (quick->isScratch())
        quick->promote(store_.sessionCounter());
    store_.appendSession(quick);
    store_.lifecycle().wireSession(*quick);
    store_.focus(quick->id());
    store_.stateFile().persist();
    store_.recordEvent(TelemetryEvent::SessionSpawned{bucket(std::ssize(store_.sessions()))});
    store_.window().flash("Now a session \u2014 start the agent in a new session for status");
}

void QuickTerminals::discard(const std::string& ownerID) {
    if (Session* quick = of(ownerID)) {
        quick->onTerminated = nullptr;
        store_.list().forgetChanges(quick->id());
        if (quick->isRunning())
            quick->terminate();
        store_.handoff().reportClose(quick->id());
    }
    forget(ownerID);
}

} // namespace zorvik
