// The store's side of a live update: its picture for the new version, the
// panes to hand over, the sessions rebuilt on the receiving side, the
// services given up on the giving side, and everything taken back after a
// rollback.
#include "models/SessionStore.h"

#include "catalog/AppConfig.h"
#include "models/DetachedTerminal.h"
#include "terminal/HandoffPane.h"
#include "terminal/PtyProcess.h"
#include "terminalview/TerminalView.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

#include <algorithm>
#include <unistd.h>

namespace zorvik {

namespace {

// The rectangle in the window system's text form: origin, then size.
std::string frameText(const QRect& r) {
    // A frame at 10, 20 of size 800 by 600 becomes "{{10, 20}, {800, 600}}".
    return "{{" + std::to_string(r.x()) + ", " + std::to_string(r.y()) + "}, {" + std::to_string(r.width()) + ", " +
           std::to_string(r.height()) + "}}";
}

void closeDescriptor(int fd) {
    if (fd >= 0)
        ::close(fd);
}

// A widget that holds text being edited: a line edit or a text editor.
bool editsText(const QWidget* w) {
    // A null widget fails every cast and gives false, so callers may pass the focus widget of a
    // window that has none.
    if (const auto* line = qobject_cast<const QLineEdit*>(w))
        return !line->text().isEmpty();
    if (const auto* text = qobject_cast<const QTextEdit*>(w))
        return !text->document()->isEmpty();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w))
        return !plain->document()->isEmpty();
    return false;
}

} // namespace

// ---- the picture ----

HandoffStoreRecord SessionStore::handoffStoreRecord() const {
    HandoffStoreRecord r;
    r.order = order_;
    r.groups = groups_.list();
    r.collapsedGroups.assign(groups_.collapsed().begin(), groups_.collapsed().end()); // a set: ascending
    r.focusedSessionID = focusedSessionID_;
    const auto& open = window_.quickTerminalOpenFor();
    r.quickTerminalOpenFor.assign(open.begin(), open.end());
    r.sessionCounter = sessionCounter_;
    if (services_.primaryWindowFrame)
        if (std::optional<QRect> frame = services_.primaryWindowFrame())
            r.windowFrame = frameText(*frame);
    r.wasActive = services_.applicationActive ? services_.applicationActive() : true;
    return r;
}

// Sessions come first in the order they were added, then the quick terminals with their owner's
// id. Only a session can carry the notified mark; a quick terminal's record has false.
std::vector<HandoffSessionRecord> SessionStore::handoffSessionRecords() const {
    std::vector<HandoffSessionRecord> records;
    for (const auto& s : sessions_)
        records.push_back(s->handoffRecord(std::nullopt, statusPolicy_.notifiedNeedsYou().contains(s->id())));
    for (const auto& [owner, quick] : quickTerminals_.all())
        records.push_back(quick->handoffRecord(owner, false));
    return records;
}

// Collects the terminals that have a process running and a pane to hand over, keyed by the
// session's own id; a quick terminal appears under its own id, not its owner's.
std::map<std::string, HandoffPane*> SessionStore::handoffPanes() const {
    std::map<std::string, HandoffPane*> panes;
    auto add = [&panes](Session& s) {
        if (!s.terminal().isProcessRunning())
            return;
        if (HandoffPane* pane = s.terminal().handoffPane())
            panes[s.id()] = pane;
    };
    for (const auto& s : sessions_)
        add(*s);
    for (const auto& [owner, quick] : quickTerminals_.all())
        add(*quick);
    return panes;
}

Session* SessionStore::handoffSession(const std::string& id) const {
    if (Session* s = session(id))
        return s;
    for (const auto& [owner, quick] : quickTerminals_.all())
        if (quick->id() == id)
            return quick.get();
    return nullptr;
}

// Asks whether a handoff now would throw away something the user has begun. The checks run from
// half-composed text to overlays, modal windows and edited fields, and the first hit is the
// answer; an unset result means that none of them matched.
std::optional<UnsavedInput> SessionStore::handoffWouldLose() const {
    auto composing = [](const Session& s) {
        // The cast gives null for a terminal without a TerminalView, which then counts as not
        // composing.
        const auto* view = dynamic_cast<const TerminalView*>(const_cast<Session&>(s).terminal().widget());
        return view && view->hasMarkedText();
    };
    for (const auto& s : sessions_)
        if (composing(*s))
            return UnsavedInput::composingText;
    for (const auto& [owner, quick] : quickTerminals_.all())
        if (composing(*quick))
            return UnsavedInput::composingText;

    for (Overlay o : {Overlay::switcher, Overlay::palette, Overlay::search, Overlay::onboarding})
        if (window_.isOpen(o))
            return UnsavedInput::overlayOpen;

    // The widget queries below need a QApplication; without one the answer rests on the checks
    // above.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return std::nullopt;
    if (QApplication::activeModalWidget())
        return UnsavedInput::modalOrSheet;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget* w : windows)
        if (w->isVisible() && w->windowModality() == Qt::WindowModal)
            return UnsavedInput::modalOrSheet;
    // Each window keeps its own focus widget, so text begun in a visible window that is not active
    // counts too.
    for (const QWidget* w : windows)
        if (w->isVisible() && editsText(w->focusWidget()))
            return UnsavedInput::editingField;
    return std::nullopt;
}

// ---- the receiving side ----

std::shared_ptr<Session> SessionStore::rebuiltSession(const HandoffSessionRecord& record, bool isScratch) {
    // A session made without a profile keeps having none, so its record
    // comes back unchanged; its directory comes with the record below.
    std::optional<Profile> profile;
    if (record.profileName || record.command) {
        profile.emplace();
        profile->id = Uuid::random();
        profile->name = record.profileName.value_or("");
        profile->cwd = record.cwd;
        profile->command = record.command;
    }
    SessionTerminalFactory factory = services_.makeTerminal;
    if (!factory)
        factory = [](const SessionTerminalOptions&) { return std::make_unique<DetachedTerminal>(); };
    auto session = std::make_shared<Session>(record.id, record.number, profile, config_, isScratch, record.createdAt,
                                             true, factory);
    session->applyHandoff(record);
    return session;
}

// Fills the store from the handed-over picture and returns the panes of the sessions it took in,
// keyed by id. Sessions go in first, since quick terminals, order, open flags and focus are then
// checked against the sessions already present. A record that is refused has no entry in the
// result.
std::map<std::string, HandoffPane*> SessionStore::adoptHandedOver(const HandoffStoreRecord& store,
                                                                  const std::vector<HandoffSessionRecord>& records) {
    std::map<std::string, HandoffPane*> panes;
    auto answer = [&panes](Session& s) {
        if (HandoffPane* pane = s.terminal().handoffPane())
            panes[s.id()] = pane;
    };
    for (const HandoffSessionRecord& record : records) {
        if (record.isScratch)
            continue;
        std::shared_ptr<Session> s = rebuiltSession(record, false);
        if (!appendSession(s))
            continue; // an id already here names its own session
        wireSession(*s);
        if (record.notified)
            statusPolicy_.noteNotified(record.id);
        answer(*s);
    }
    for (const HandoffSessionRecord& record : records) {
        if (!record.isScratch || !record.ownerID)
            continue;
        // The owner must be here and have no quick terminal yet, and the record's id must be free
        // among sessions and quick terminals alike.
        const std::string& owner = *record.ownerID;
        if (!session(owner) || quickTerminals_.of(owner) || handoffSession(record.id))
            continue;
        std::shared_ptr<Session> quick = rebuiltSession(record, record.isScratch);
        quickTerminals_.adopt(owner, quick);
        answer(*quick);
    }

    // Merges the orders: known ids in the handed-over order, each once, then the sessions it
    // missed. With sessions a, b, c and the order b, x, a, b, the result is b, a, c.
    std::vector<std::string> order;
    for (const std::string& id : store.order)
        if (session(id) && std::find(order.begin(), order.end(), id) == order.end())
            order.push_back(id);
    for (const auto& s : sessions_)
        if (std::find(order.begin(), order.end(), s->id()) == order.end())
            order.push_back(s->id());
    setOrder(std::move(order));
    groups_.setList(store.groups);
    groups_.setCollapsed(std::set<std::string>(store.collapsedGroups.begin(), store.collapsedGroups.end()));
    // The larger count wins, so a number given out on either side is not given again: 4 here and 9
    // in the record gives 9.
    sessionCounter_ = std::max(sessionCounter_, store.sessionCounter);
    std::set<std::string> open;
    for (const std::string& owner : store.quickTerminalOpenFor)
        if (quickTerminals_.of(owner))
            open.insert(owner);
    window_.setQuickTerminalOpenFor(std::move(open));
    if (store.focusedSessionID && session(*store.focusedSessionID)) {
        setFocusedSessionID(store.focusedSessionID);
        setLayout(Layout::leaf(*store.focusedSessionID));
    } else {
        focusFirstDisplayed();
    }
    statusPolicy_.updateBadge();
    return panes;
}

void SessionStore::discardHandedOver(const std::string& id) { dropHandedOver(id, true); }

// A handed-over session (or quick terminal) leaves the store without its
// shell being touched: the other version owns it. A session's quick
// terminal goes with it, since nothing could show one without its owner.
void SessionStore::dropHandedOver(const std::string& id, bool refocus) {
    for (const auto& [owner, quick] : quickTerminals_.all()) {
        if (quick->id() != id)
            continue;
        const std::string ownerID = owner; // the entry goes below
        // Cleared before the session is let go, so its end is no longer reported.
        quick->onTerminated = nullptr;
        // This removes the entry the loop stands on, so the loop must not go on after it. Order
        // and focus need no repair, as a quick terminal is in neither.
        quickTerminals_.forget(ownerID);
        forgetSessionChanges(id);
        return;
    }
    auto it = std::find_if(sessions_.begin(), sessions_.end(), [&](const auto& s) { return s->id() == id; });
    if (it == sessions_.end())
        return;
    (*it)->onTerminated = nullptr;
    // quick is used only before forget(), which gives up the store's hold on it.
    if (Session* quick = quickTerminals_.of(id)) {
        quick->onTerminated = nullptr;
        forgetSessionChanges(quick->id());
    }
    quickTerminals_.forget(id);
    sessions_.erase(it);
    forgetSessionChanges(id);
    auto order = order_;
    order.erase(std::remove(order.begin(), order.end(), id), order.end());
    setOrder(std::move(order));
    // A caller that passes false must settle the focus itself, as reclaimAfterHandoff() does once
    // its sessions are in place.
    if (refocus && focusedSessionID_ == id)
        focusFirstDisplayed();
    emit changed();
}

void SessionStore::focusFirstDisplayed() {
    const auto display = displaySessions();
    if (display.empty()) {
        setFocusedSessionID(std::nullopt);
        setLayout(std::nullopt);
        return;
    }
    setFocusedSessionID(display.front()->id());
    setLayout(Layout::leaf(display.front()->id()));
}

// ---- the giving side ----

void SessionStore::releaseSingletonsForHandoff() {
    // Gives up the services that two running versions must not both hold; the end of
    // reclaimAfterHandoff() takes them back.
    stopWatching();
    hotKey_.reset(); // unregisters the global hot key
    if (services_.attachNotificationResponses)
        services_.attachNotificationResponses(false);
    if (services_.setBadgeCount)
        services_.setBadgeCount(0);
}

// Takes everything back after a rollback. Returned terminals are reconnected first, then sessions
// closed in the new version are dropped, those created there are rebuilt, and the latest picture
// is laid over the result; focus and services come last. Every descriptor received is either
// passed to a pane's process or closed here. The result is false when a returned terminal matched
// no session.
bool SessionStore::reclaimAfterHandoff(const HandoffReclaim& reclaim) {
    std::map<std::string, HandoffReclaim::Terminal> leftover = reclaim.terminals;
    auto reconnect = [&leftover](Session& s) {
        auto entry = leftover.find(s.id());
        if (entry == leftover.end())
            return;
        // Copied out because erasing the entry ends any reference into it. What stays in leftover
        // afterwards is what no session claimed.
        const HandoffReclaim::Terminal terminal = entry->second;
        leftover.erase(entry);
        HandoffPane* pane = s.terminal().handoffPane();
        if (!pane || pane->process().running()) {
            // Already running here (or nothing to run it in): this
            // descriptor would only leak.
            closeDescriptor(terminal.fd);
            return;
        }
        // Both numbers must be usable: a descriptor 12 with pid 0 is closed and not connected.
        if (terminal.fd >= 0 && terminal.pid >= 1)
            pane->process().connect(terminal.fd, terminal.pid);
        else
            closeDescriptor(terminal.fd);
        if (pane->process().running())
            pane->handoffNudgeRedraw();
    };
    // Loops over copies, so a change to the store's own lists while reconnecting cannot upset the
    // iteration. The shared pointers also keep each session alive meanwhile.
    for (const auto& s : std::vector<std::shared_ptr<Session>>(sessions_))
        reconnect(*s);
    for (const auto& [owner, quick] : QuickTerminals::ByOwner(quickTerminals_.all()))
        reconnect(*quick);
    // Settled before closed and created sessions are handled, so neither affects the result.
    const bool everyTerminalFound = leftover.empty();
    for (const auto& [id, terminal] : leftover)
        closeDescriptor(terminal.fd);

    for (const std::string& id : reclaim.closed)
        forgetHandedOver(id);

    for (const HandoffReclaim::Created& created : reclaim.created) {
        const HandoffSessionRecord& record = created.record;
        if (handoffSession(record.id)) {
            closeDescriptor(created.terminal.fd);
            continue;
        }
        std::shared_ptr<Session> s = rebuiltSession(record, record.isScratch);
        if (!record.isScratch) {
            appendSession(s);
            wireSession(*s);
        } else if (record.ownerID && session(*record.ownerID) && !quickTerminals_.of(*record.ownerID)) {
            // The owner must already be here, so a quick terminal has to come after its owner when
            // both were created in the new version.
            quickTerminals_.adopt(*record.ownerID, s);
        } else {
            closeDescriptor(created.terminal.fd);
            continue;
        }
        // Numbers given out in the new version are never given again.
        sessionCounter_ = std::max(sessionCounter_, record.number);
        HandoffPane* pane = s->terminal().handoffPane();
        if (pane && !pane->process().running() && created.terminal.fd >= 0 && created.terminal.pid >= 1)
            pane->process().connect(created.terminal.fd, created.terminal.pid);
        else
            closeDescriptor(created.terminal.fd);
        if (pane)
            pane->handoffNudgeRedraw();
    }

    // Applied after the created sessions are in, so they take the latest state as well.
    if (reclaim.latest) {
        for (const HandoffSessionRecord& record : reclaim.latest->sessions)
            if (Session* s = handoffSession(record.id))
                s->applyHandoff(record);
        // Ids from the latest picture lead; those it does not name follow in their present order.
        // Latest c, a over a, b, c gives c, a, b.
        std::vector<std::string> order;
        for (const std::string& id : reclaim.latest->store.order)
            if (session(id) && std::find(order.begin(), order.end(), id) == order.end())
                order.push_back(id);
        for (const std::string& id : order_)
            if (std::find(reclaim.latest->store.order.begin(), reclaim.latest->store.order.end(), id) ==
                reclaim.latest->store.order.end())
                order.push_back(id);
        setOrder(std::move(order));
        groups_.setList(reclaim.latest->store.groups);
        groups_.setCollapsed(std::set<std::string>(reclaim.latest->store.collapsedGroups.begin(),
                                                 reclaim.latest->store.collapsedGroups.end()));
    }

    // Sessions may have been dropped above without a change of focus, so it is checked once here.
    if (!focusedSessionID_ || !session(*focusedSessionID_))
        focusFirstDisplayed();

    startWatching();
    reconcileGlobalHotKey();
    if (services_.attachNotificationResponses)
        services_.attachNotificationResponses(true);
    statusPolicy_.updateBadge();
    stateFile_.persist();
    return everyTerminalFound;
}

void SessionStore::forgetHandedOver(const std::string& id) { dropHandedOver(id, false); }

// ---- during a trial ----

void SessionStore::reportHandoffStart(Session& session, const std::optional<std::string>& ownerID) {
    // Sent only while this program is on trial; in any other role nothing is reported.
    if (handoffRole() != HandoffRole::trial || !services_.handoffSessionCreated)
        return;
    services_.handoffSessionCreated(session.handoffRecord(ownerID, false), session.terminal().handoffPane());
}

void SessionStore::reportHandoffClose(const std::string& id) {
    // No role check here, unlike the start: the callback being set is all that decides.
    if (services_.handoffSessionClosed)
        services_.handoffSessionClosed(id);
}

} // namespace zorvik
