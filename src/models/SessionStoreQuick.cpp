/*
 * Gives a session one attached quick terminal, kept in quickTerminals_ under the owner's ID, and
 * manages the profile list. Existing and showing are separate things: the map holds the terminal,
 * while the window holds the set of owner IDs whose terminal is open. Toggling creates the
 * terminal on first use, and wiring ties its callbacks to the owner. It leaves the map when its
 * shell ends, when it is promoted to an ordinary session or when it is discarded.
 */
#include "models/SessionStore.h"
#include "models/Profiles.h"
#include "catalog/AppConfig.h"
#include "platform/MainQueue.h"
#include "telemetry/Telemetry.h"

#include <QPointer>

#include <algorithm>

namespace zorvik {

// ---- quick terminals ----

Session* SessionStore::quickTerminal() const {
    if (!focusedSessionID_)
        return nullptr;
    auto it = quickTerminals_.find(*focusedSessionID_);
    return it == quickTerminals_.end() ? nullptr : it->second.get();
}

void SessionStore::toggleQuickTerminal() {
    if (!focusedSessionID_)
        return;
    Session* owner = session(*focusedSessionID_);
    if (!owner)
        return;
    const std::string ownerID = owner->id();
    // Closing only takes the owner out of the open set. The map entry stays and the shell is not
    // terminated, so the next toggle shows the same terminal again.
    if (window_.quickTerminalOpenFor().count(ownerID)) {
        auto open = window_.quickTerminalOpenFor();
        open.erase(ownerID);
        window_.setQuickTerminalOpenFor(std::move(open));
        window_.setQuickTerminalFocused(false);
        return;
    }
    const bool visible = primaryWindowVisible();
    if (!visible && reopenWindow)
        reopenWindow();
    // The terminal is created once and starts in the directory the owner has at that moment.
    // Reopening it later does not move it to the owner's newer directory.
    if (!quickTerminals_.count(ownerID)) {
        Profile profile;
        profile.id = Uuid::random();
        profile.cwd = owner->cwd();
        auto quick = std::shared_ptr<Session>(newSession(Uuid::random().toString(), 0, profile, true));
        wireQuickTerminal(*quick, ownerID);
        setQuickTerminal(ownerID, quick);
    }
    auto open = window_.quickTerminalOpenFor();
    open.insert(ownerID);
    window_.setQuickTerminalOpenFor(std::move(open));
    window_.setQuickTerminalFocused(true);
    recordFeature(Feature::quickTerminal);
}

void SessionStore::wireQuickTerminal(Session& quick, const std::string& ownerID) {
    QPointer<SessionStore> self(this);
    const std::string quickID = quick.id();
    // The cleanup is posted rather than run here because clearing the map entry can release the
    // last reference to the session whose callback is still running. The IDs are captured by
    // value, so the cleanup does not need that session to be alive.
    quick.onTerminated = [self, ownerID, quickID](Session&) {
        MainQueue::post(self, [self, ownerID, quickID] {
            if (!self)
                return;
            // Only the owner's current quick terminal: a promoted or replaced
            // one is no longer this entry.
            auto it = self->quickTerminals_.find(ownerID);
            if (it != self->quickTerminals_.end() && it->second->id() == quickID)
                self->setQuickTerminal(ownerID, nullptr);
            self->forgetSessionChanges(quickID);
            self->reportHandoffClose(quickID);
            auto open = self->window_.quickTerminalOpenFor();
            open.erase(ownerID);
            self->window_.setQuickTerminalOpenFor(std::move(open));
            self->window_.setQuickTerminalFocused(false);
        });
    };
    quick.onStarted = [self, ownerID](Session& started) {
        if (self)
            self->reportHandoffStart(started, ownerID);
    };
    quick.onNotice = [self](const std::string& text) {
        if (self)
            self->window_.flash(text);
    };
    quick.onFocused = [self] {
        MainQueue::post(self, [self] {
            if (self)
                self->window_.setQuickTerminalFocused(true);
        });
    };
    relayChanges(quick);
}

void SessionStore::promoteQuickTerminal() {
    if (!focusedSessionID_)
        return;
    const std::string ownerID = *focusedSessionID_;
    auto it = quickTerminals_.find(ownerID);
    if (it == quickTerminals_.end())
        return;
    // This copy of the shared pointer keeps the session alive once its map entry is cleared on the
    // next line, until appendSession takes it.
    std::shared_ptr<Session> quick = it->second;
    setQuickTerminal(ownerID, nullptr);
    auto open = window_.quickTerminalOpenFor();
    open.erase(ownerID);
    window_.setQuickTerminalOpenFor(std::move(open));
    window_.setQuickTerminalFocused(false);

    ++sessionCounter_;
    if (quick->isScratch())
        quick->promote(sessionCounter_);
    appendSession(quick);
    wireSession(*quick);
    focus(quick->id());
    persist();
    recordEvent(TelemetryEvent::SessionSpawned{bucket(std::ssize(sessions_))});
    window_.flash("Now a session \u2014 start the agent in a new session for status");
}

void SessionStore::discardQuickTerminal(const std::string& ownerID) {
    if (auto it = quickTerminals_.find(ownerID); it != quickTerminals_.end()) {
        Session& quick = *it->second;
        // Cleared before terminate(), so that ending the shell does not queue the cleanup from
        // wireQuickTerminal and repeat the forgetting and the handoff report done here.
        quick.onTerminated = nullptr;
        forgetSessionChanges(quick.id());
        if (quick.isRunning())
            quick.terminate();
        reportHandoffClose(quick.id());
    }
    // Runs even when the owner had no quick terminal, so no open mark is left behind for it. The
    // reference taken above must not be used after this.
    setQuickTerminal(ownerID, nullptr);
    auto open = window_.quickTerminalOpenFor();
    open.erase(ownerID);
    window_.setQuickTerminalOpenFor(std::move(open));
}

// ---- profiles ----

Uuid SessionStore::newProfile() {
    // The configured directory is the fallback, used when nothing is focused or the focused ID no
    // longer matches a session.
    std::string folder = config_.defaultDirectory();
    if (focusedSessionID_)
        if (Session* s = session(*focusedSessionID_))
            folder = s->cwd();
    const Uuid id = Profiles(config_).create(std::nullopt, folder, std::nullopt);
    recordFeature(Feature::profileCreated);
    return id;
}

void SessionStore::deleteProfile(const Uuid& id) {
    const Profiles::Removal removal = Profiles(config_).remove(id);
    // The selection moves only if it pointed at the profile just removed; deleting another profile
    // leaves it alone.
    if (removal.removed && window_.profilesSelection() == id)
        window_.setProfilesSelection(removal.inItsPlace);
}

void SessionStore::openProfiles(bool creating) {
    const bool visible = primaryWindowVisible();
    if (!visible && reopenWindow)
        reopenWindow();
    if (services_.activateApplication)
        services_.activateApplication({});
    if (creating) {
        window_.setProfilesSelection(newProfile());
    } else {
        const auto& all = config_.profiles();
        // A selection can be unset or name a profile that is no longer in the list. Either way the
        // first profile is selected, or nothing when the list is empty.
        const bool exists = window_.profilesSelection() && std::any_of(all.begin(), all.end(), [&](const Profile& p) {
                                return p.id == *window_.profilesSelection();
                            });
        if (!exists)
            window_.setProfilesSelection(all.empty() ? std::nullopt : std::optional<Uuid>(all.front().id));
    }
    MainQueue::post(this, [this] { window_.setOpen(Overlay::profiles, true); });
}

} // namespace zorvik
