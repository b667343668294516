#include "models/SessionStore.h"
#include "models/TextTrim.h"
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
    if (quickTerminalOpenFor_.count(ownerID)) {
        auto open = quickTerminalOpenFor_;
        open.erase(ownerID);
        setQuickTerminalOpenFor(std::move(open));
        setQuickTerminalFocused(false);
        return;
    }
    const bool visible = primaryWindowVisible();
    if (!visible && reopenWindow)
        reopenWindow();
    if (!quickTerminals_.count(ownerID)) {
        Profile profile;
        profile.id = Uuid::random();
        profile.cwd = owner->cwd();
        auto quick = std::shared_ptr<Session>(newSession(Uuid::random().toString(), 0, profile, true));
        wireQuickTerminal(*quick, ownerID);
        setQuickTerminal(ownerID, quick);
    }
    auto open = quickTerminalOpenFor_;
    open.insert(ownerID);
    setQuickTerminalOpenFor(std::move(open));
    setQuickTerminalFocused(true);
    recordFeature(Feature::quickTerminal);
}

void SessionStore::wireQuickTerminal(Session& quick, const std::string& ownerID) {
    QPointer<SessionStore> self(this);
    const std::string quickID = quick.id();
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
            auto open = self->quickTerminalOpenFor_;
            open.erase(ownerID);
            self->setQuickTerminalOpenFor(std::move(open));
            self->setQuickTerminalFocused(false);
        });
    };
    quick.onNotice = [self](const std::string& text) {
        if (self)
            self->flash(text);
    };
    quick.onFocused = [self] {
        MainQueue::post(self, [self] {
            if (self)
                self->setQuickTerminalFocused(true);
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
    std::shared_ptr<Session> quick = it->second;
    setQuickTerminal(ownerID, nullptr);
    auto open = quickTerminalOpenFor_;
    open.erase(ownerID);
    setQuickTerminalOpenFor(std::move(open));
    setQuickTerminalFocused(false);

    ++sessionCounter_;
    if (quick->isScratch())
        quick->promote(sessionCounter_);
    appendSession(quick);
    wireSession(*quick);
    focus(quick->id());
    persist();
    recordEvent(TelemetryEvent::SessionSpawned{bucket(std::ssize(sessions_))});
    flash("Now a session \u2014 start the agent in a new session for status");
}

void SessionStore::discardQuickTerminal(const std::string& ownerID) {
    if (auto it = quickTerminals_.find(ownerID); it != quickTerminals_.end()) {
        Session& quick = *it->second;
        quick.onTerminated = nullptr;
        forgetSessionChanges(quick.id());
        if (quick.isRunning())
            quick.terminate();
    }
    setQuickTerminal(ownerID, nullptr);
    auto open = quickTerminalOpenFor_;
    open.erase(ownerID);
    setQuickTerminalOpenFor(std::move(open));
}

// ---- profiles ----

std::string SessionStore::uniqueProfileName(const std::string& base) const {
    const auto& profiles = config_.profiles();
    auto taken = [&](const std::string& name) {
        return std::any_of(profiles.begin(), profiles.end(), [&](const Profile& p) { return p.name == name; });
    };
    if (!taken(base))
        return base;
    for (long long n = 2;; ++n) {
        std::string candidate = base + " " + std::to_string(n);
        if (!taken(candidate))
            return candidate;
    }
}

Uuid SessionStore::createProfile(const std::optional<std::string>& name, const std::string& cwd,
                                 const std::optional<std::string>& command) {
    std::string base = name ? std::string(text::trimWhitespaceAndNewlines(*name)) : std::string();
    if (base.empty())
        base = Profile::folderName(cwd);
    std::optional<std::string> cleanCommand;
    if (command) {
        std::string trimmed(text::trimWhitespaceAndNewlines(*command));
        if (!trimmed.empty())
            cleanCommand = std::move(trimmed);
    }
    std::string folder = cwd;
    if (folder == "~" || folder.rfind("~/", 0) == 0)
        folder = AppVariants::homeDirectory().string() + folder.substr(1);
    Profile p;
    p.id = Uuid::random();
    p.name = uniqueProfileName(base);
    p.cwd = std::move(folder);
    p.command = std::move(cleanCommand);
    auto all = config_.profiles();
    all.push_back(p);
    config_.setProfiles(std::move(all));
    recordFeature(Feature::profileCreated);
    return p.id;
}

Uuid SessionStore::newProfile() {
    std::string folder = config_.defaultDirectory();
    if (focusedSessionID_)
        if (Session* s = session(*focusedSessionID_))
            folder = s->cwd();
    return createProfile(std::nullopt, folder, std::nullopt);
}

void SessionStore::deleteProfile(const Uuid& id) {
    auto all = config_.profiles();
    auto it = std::find_if(all.begin(), all.end(), [&](const Profile& p) { return p.id == id; });
    if (it == all.end())
        return;
    const auto index = static_cast<std::size_t>(it - all.begin());
    all.erase(it);
    config_.setProfiles(all);
    if (profilesSelection_ == id) {
        if (index < all.size())
            setProfilesSelection(all[index].id);
        else if (!all.empty())
            setProfilesSelection(all.back().id);
        else
            setProfilesSelection(std::nullopt);
    }
}

void SessionStore::openProfiles(bool creating) {
    const bool visible = primaryWindowVisible();
    if (!visible && reopenWindow)
        reopenWindow();
    if (services_.activateApplication)
        services_.activateApplication({});
    if (creating) {
        setProfilesSelection(newProfile());
    } else {
        const auto& all = config_.profiles();
        const bool exists = profilesSelection_ && std::any_of(all.begin(), all.end(), [&](const Profile& p) {
                                return p.id == *profilesSelection_;
                            });
        if (!exists)
            setProfilesSelection(all.empty() ? std::nullopt : std::optional<Uuid>(all.front().id));
    }
    MainQueue::post(this, [this] { setProfilesOpen(true); });
}

} // namespace zorvik
