// The store's side of a live update: its picture for the new version, the
// panes to hand over, the sessions rebuilt on the receiving side, the
// services given up and resumed, and everything taken back after a
// rollback. Over the store's parts it is handed.
#include "models/StoreHandoff.h"

#include "catalog/AppConfig.h"
#include "models/Housekeeping.h"
#include "models/LiveSettings.h"
#include "models/QuickTerminals.h"
#include "models/Session.h"
#include "models/SessionGroups.h"
#include "models/SessionList.h"
#include "models/SessionMaker.h"
#include "models/SessionWiring.h"
#include "models/StateFile.h"
#include "models/StatusPolicy.h"
#include "models/WindowState.h"
#include "terminal/MovableTerminal.h"
#include "terminal/PtyProcess.h"

#include <QPointer>

#include <algorithm>
#include <unistd.h>

namespace zorvik {

namespace {

// The rectangle in the window system's text form: origin, then size.
std::string frameText(const QRect& r) {
    return "{{" + std::to_string(r.x()) + ", " + std::to_string(r.y()) + "}, {" + std::to_string(r.width()) + ", " +
           std::to_string(r.height()) + "}}";
}

void closeDescriptor(int fd) {
    if (fd >= 0)
        ::close(fd);
}

} // namespace

// ---- the picture ----

HandoffStoreRecord StoreHandoff::storeRecord() const {
    HandoffStoreRecord r;
    r.order = n_.sessions.order();
    r.groups = n_.groups.list();
    r.collapsedGroups.assign(n_.groups.collapsed().begin(), n_.groups.collapsed().end()); // a set: ascending
    r.focusedSessionID = n_.sessions.focusedSessionID();
    const auto& open = n_.windowState.quickTerminalOpenFor();
    r.quickTerminalOpenFor.assign(open.begin(), open.end());
    r.sessionCounter = n_.sessions.sessionCounter();
    if (std::optional<QRect> frame = n_.window.primaryWindowFrame())
        r.windowFrame = frameText(*frame);
    r.wasActive = n_.window.isApplicationActive();
    if (std::optional<QRect> area = n_.window.primaryWindowClientArea())
        r.windowClientArea = frameText(*area);
    if (n_.windowState.quickTerminalFocused() && r.focusedSessionID &&
        n_.windowState.quickTerminalOpenFor().count(*r.focusedSessionID))
        r.keyboardFocus = std::string(HandoffStoreRecord::quickTerminalFocus);
    else if (std::optional<std::string> find = n_.window.findBarWithKeyboard())
        r.keyboardFocus = std::string(HandoffStoreRecord::findFocusPrefix) + *find;
    return r;
}

std::vector<HandoffSessionRecord> StoreHandoff::sessionRecords() const {
    std::vector<HandoffSessionRecord> records;
    for (const auto& s : n_.sessions.sessions())
        records.push_back(s->handoffRecord(std::nullopt, n_.statusPolicy.notifiedNeedsYou().contains(s->id())));
    for (const auto& [owner, quick] : n_.quickTerminals.all())
        records.push_back(quick->handoffRecord(owner, false));
    return records;
}

HandoffPicture StoreHandoff::picture() const { return {storeRecord(), sessionRecords()}; }

std::map<std::string, MovableTerminal*> StoreHandoff::panes() const {
    std::map<std::string, MovableTerminal*> panes;
    auto add = [&panes](Session& s) {
        if (!s.terminal().isProcessRunning())
            return;
        if (MovableTerminal* pane = s.terminal().movable())
            panes[s.id()] = pane;
    };
    for (const auto& s : n_.sessions.sessions())
        add(*s);
    for (const auto& [owner, quick] : n_.quickTerminals.all())
        add(*quick);
    return panes;
}

std::int64_t StoreHandoff::captureScrollback(const std::string& id) const {
    if (Session* s = session(id); s && s->isScratch())
        return 400;
    return std::max<std::int64_t>(n_.config.scrollbackLines(), 200);
}

std::optional<std::string> StoreHandoff::captureTitle(const std::string& id) const {
    if (Session* s = session(id))
        return s->title();
    return std::nullopt;
}

Session* StoreHandoff::session(const std::string& id) const {
    if (Session* s = n_.sessions.session(id))
        return s;
    for (const auto& [owner, quick] : n_.quickTerminals.all())
        if (quick->id() == id)
            return quick.get();
    return nullptr;
}

std::optional<UnsavedInput> StoreHandoff::wouldLose() const {
    for (const auto& s : n_.sessions.sessions())
        if (s->terminal().hasComposingText())
            return UnsavedInput::composingText;
    for (const auto& [owner, quick] : n_.quickTerminals.all())
        if (quick->terminal().hasComposingText())
            return UnsavedInput::composingText;

    for (Overlay o : {Overlay::switcher, Overlay::palette, Overlay::search, Overlay::onboarding})
        if (n_.windowState.isOpen(o))
            return UnsavedInput::overlayOpen;

    return n_.window.unsavedWindowInput();
}

// ---- the receiving side ----

std::map<std::string, MovableTerminal*> StoreHandoff::adopt(const HandoffStoreRecord& picture,
                                                       const std::vector<HandoffSessionRecord>& records) {
    std::map<std::string, MovableTerminal*> panes;
    auto answer = [&panes](Session& s) {
        if (MovableTerminal* pane = s.terminal().movable())
            panes[s.id()] = pane;
    };
    for (const HandoffSessionRecord& record : records) {
        if (record.isScratch)
            continue;
        std::shared_ptr<Session> s = n_.maker.rebuilt(record, false);
        if (!n_.sessions.append(s))
            continue; // an id already here names its own session
        wiring_.wireSession(*s);
        if (record.notified)
            n_.statusPolicy.noteNotified(record.id);
        if (record.waitingToStart)
            waitingHandedOver_.insert(record.id);
        answer(*s);
    }
    for (const HandoffSessionRecord& record : records) {
        if (!record.isScratch || !record.ownerID)
            continue;
        const std::string& owner = *record.ownerID;
        if (!n_.sessions.session(owner) || n_.quickTerminals.of(owner) || session(record.id))
            continue;
        std::shared_ptr<Session> quick = n_.maker.rebuilt(record, record.isScratch);
        n_.quickTerminals.adopt(owner, quick);
        if (record.waitingToStart)
            waitingHandedOver_.insert(record.id);
        answer(*quick);
    }

    std::vector<std::string> order;
    for (const std::string& id : picture.order)
        if (n_.sessions.session(id) && std::find(order.begin(), order.end(), id) == order.end())
            order.push_back(id);
    for (const auto& s : n_.sessions.sessions())
        if (std::find(order.begin(), order.end(), s->id()) == order.end())
            order.push_back(s->id());
    n_.sessions.setOrder(std::move(order));
    n_.groups.setList(picture.groups);
    n_.groups.setCollapsed(std::set<std::string>(picture.collapsedGroups.begin(), picture.collapsedGroups.end()));
    n_.sessions.setSessionCounter(std::max(n_.sessions.sessionCounter(), picture.sessionCounter));
    std::set<std::string> open;
    for (const std::string& owner : picture.quickTerminalOpenFor)
        if (n_.quickTerminals.of(owner))
            open.insert(owner);
    n_.windowState.setQuickTerminalOpenFor(std::move(open));
    if (picture.focusedSessionID && n_.sessions.session(*picture.focusedSessionID)) {
        n_.sessions.setFocusedSessionID(picture.focusedSessionID);
        n_.sessions.setLayout(Layout::leaf(*picture.focusedSessionID));
    } else {
        n_.sessions.focusFirstDisplayed();
    }
    // The keyboard goes back to the quick terminal that had it, not to the
    // session behind it.
    const std::optional<std::string> focused = n_.sessions.focusedSessionID();
    n_.windowState.setQuickTerminalFocused(picture.keyboardFocus == HandoffStoreRecord::quickTerminalFocus &&
                                           focused && n_.windowState.quickTerminalOpenFor().count(*focused));
    n_.statusPolicy.updateBadge();
    return panes;
}

void StoreHandoff::discard(const std::string& id) {
    // No terminal was ever coming for a session without a shell: it stays
    // with its name, group, folder and command, and starts a shell of its
    // own once shown. One whose shell runs over there but whose terminal
    // did not arrive is dropped: a new shell here would not be that session.
    if (waitingHandedOver_.erase(id) > 0)
        if (Session* waiting = session(id); waiting && !waiting->terminal().isProcessRunning()) {
            waiting->awaitFirstStart();
            n_.sessions.publishChange();
            return;
        }
    drop(id, true);
}

bool StoreHandoff::shownAtTakeOver(const std::string& id) const {
    const std::optional<Layout>& layout = n_.sessions.layout();
    if (!layout)
        return false;
    for (const std::string& shown : layout->leaves()) {
        if (shown == id)
            return true;
        if (n_.windowState.quickTerminalOpenFor().count(shown))
            if (Session* quick = n_.quickTerminals.of(shown); quick && quick->id() == id)
                return true;
    }
    return false;
}

int StoreHandoff::sessionCount() const { return int(n_.sessions.sessions().size()); }

// A handed-over session (or quick terminal) leaves the store without its
// shell being touched: the other version owns it. A session's quick
// terminal goes with it, since nothing could show one without its owner.
void StoreHandoff::drop(const std::string& id, bool refocus) {
    waitingHandedOver_.erase(id);
    for (const auto& [owner, quick] : n_.quickTerminals.all()) {
        if (quick->id() != id)
            continue;
        const std::string ownerID = owner; // the entry goes below
        quick->onTerminated = nullptr;
        n_.quickTerminals.forget(ownerID);
        n_.sessions.forgetChanges(id);
        return;
    }
    Session* leaving = n_.sessions.session(id);
    if (!leaving)
        return;
    leaving->onTerminated = nullptr;
    if (Session* quick = n_.quickTerminals.of(id)) {
        quick->onTerminated = nullptr;
        n_.sessions.forgetChanges(quick->id());
    }
    n_.quickTerminals.forget(id);
    n_.sessions.remove(id);
    // Nothing of it stays behind: neither its notifications nor its pane in
    // a split (an empty pane once the focus stays on another session).
    n_.statusPolicy.sessionClosed(id);
    if (const std::optional<Layout>& layout = n_.sessions.layout())
        n_.sessions.setLayout(layout->removingLeaf(id));
    const std::optional<std::string>& focused = n_.sessions.focusedSessionID();
    if (refocus && focused == id)
        n_.sessions.focusFirstDisplayed();
    else if (!n_.sessions.layout() && focused && n_.sessions.session(*focused))
        n_.sessions.setLayout(Layout::leaf(*focused));
    n_.sessions.publishChange();
}

// ---- the giving side ----

void StoreHandoff::releaseServices() {
    housekeeping_.stopWatching();
    liveSettings_.dropGlobalHotKey();
    notifications_.attachResponses(false);
    notifications_.badge(0);
}

void StoreHandoff::resumeServices() {
    housekeeping_.startWatching();
    liveSettings_.reconcileGlobalHotKey();
    notifications_.attachResponses(true);
    n_.statusPolicy.updateBadge();
}

// Takes a terminal back for `s`. With a screen the new version gave back
// (what the trial printed is on it), the terminal holds its output and
// awaits that screen, which the caller rebuilds off the main thread; else
// its program redraws, and a line says what was lost when the new version
// had read from it. False when the session cannot take it (the descriptor
// stays the caller's).
bool StoreHandoff::takeBack(Session& s, const HandoffReclaim::Terminal& terminal, const HandoffReclaim& reclaim) {
    MovableTerminal* pane = s.terminal().movable();
    const bool screenComes = pane && reclaim.screens.count(s.id()) && !pane->process().running();
    if (screenComes) {
        pane->holdOutput();
        pane->screenComesLater();
    }
    if (!s.adoptTerminal(terminal.fd, terminal.pid, !screenComes)) {
        if (screenComes)
            pane->releaseHeldOutput();
        return false;
    }
    writeInputBack(s, reclaim);
    const auto& lost = reclaim.outputLost;
    if (!screenComes && pane && std::find(lost.begin(), lost.end(), s.id()) != lost.end())
        pane->showNote(HandoffReclaim::lostNote);
    return true;
}

void StoreHandoff::holdShellStarts(bool held) {
    for (const auto& s : std::vector<std::shared_ptr<Session>>(n_.sessions.sessions()))
        s->holdFirstStart(held);
    for (const auto& [owner, quick] : QuickTerminals::ByOwner(n_.quickTerminals.all()))
        quick->holdFirstStart(held);
}

// What was typed into the new version for `s` and not written there goes
// after what this side had not written (which the terminal's connect
// wrote first).
void StoreHandoff::writeInputBack(Session& s, const HandoffReclaim& reclaim) {
    auto typed = reclaim.input.find(s.id());
    MovableTerminal* pane = s.terminal().movable();
    if (typed != reclaim.input.end() && pane)
        pane->process().send(typed->second);
}

bool StoreHandoff::reclaim(const HandoffReclaim& reclaim) {
    std::map<std::string, HandoffReclaim::Terminal> leftover = reclaim.terminals;
    auto reconnect = [this, &leftover, &reclaim](Session& s) {
        auto entry = leftover.find(s.id());
        if (entry == leftover.end())
            return;
        const HandoffReclaim::Terminal terminal = entry->second;
        leftover.erase(entry);
        // Already running here (or nothing to run it in): the descriptor
        // would only leak. One read here until the end has its input all
        // the same.
        if (!takeBack(s, terminal, reclaim)) {
            closeDescriptor(terminal.fd);
            writeInputBack(s, reclaim);
        }
    };
    for (const auto& s : std::vector<std::shared_ptr<Session>>(n_.sessions.sessions()))
        reconnect(*s);
    for (const auto& [owner, quick] : QuickTerminals::ByOwner(n_.quickTerminals.all()))
        reconnect(*quick);
    const bool everyTerminalFound = leftover.empty();
    for (const auto& [id, terminal] : leftover)
        closeDescriptor(terminal.fd);

    for (const std::string& id : reclaim.closed)
        drop(id, false);

    for (const HandoffReclaim::Created& created : reclaim.created) {
        const HandoffSessionRecord& record = created.record;
        if (Session* here = session(record.id)) {
            // A session that had no shell here yet and got one in the new
            // version during the trial keeps that shell.
            if (!takeBack(*here, created.terminal, reclaim))
                closeDescriptor(created.terminal.fd);
            continue;
        }
        std::shared_ptr<Session> s = n_.maker.rebuilt(record, record.isScratch);
        if (!record.isScratch) {
            n_.sessions.append(s);
            wiring_.wireSession(*s);
        } else if (record.ownerID && n_.sessions.session(*record.ownerID) && !n_.quickTerminals.of(*record.ownerID)) {
            n_.quickTerminals.adopt(*record.ownerID, s);
        } else {
            closeDescriptor(created.terminal.fd);
            continue;
        }
        // Numbers given out in the new version are never given again.
        n_.sessions.setSessionCounter(std::max(n_.sessions.sessionCounter(), record.number));
        if (!takeBack(*s, created.terminal, reclaim))
            closeDescriptor(created.terminal.fd);
    }

    if (reclaim.latest) {
        for (const HandoffSessionRecord& record : reclaim.latest->sessions)
            if (Session* s = session(record.id))
                s->applyHandoff(record);
        std::vector<std::string> order;
        for (const std::string& id : reclaim.latest->store.order)
            if (n_.sessions.session(id) && std::find(order.begin(), order.end(), id) == order.end())
                order.push_back(id);
        for (const std::string& id : n_.sessions.order())
            if (std::find(reclaim.latest->store.order.begin(), reclaim.latest->store.order.end(), id) ==
                reclaim.latest->store.order.end())
                order.push_back(id);
        n_.sessions.setOrder(std::move(order));
        n_.groups.setList(reclaim.latest->store.groups);
        n_.groups.setCollapsed(std::set<std::string>(reclaim.latest->store.collapsedGroups.begin(),
                                                           reclaim.latest->store.collapsedGroups.end()));
    }

    if (!n_.sessions.focusedSessionID() || !n_.sessions.session(*n_.sessions.focusedSessionID()))
        n_.sessions.focusFirstDisplayed();

    resumeServices();
    n_.stateFile.persist();
    return everyTerminalFound;
}

// ---- during a trial ----

void StoreHandoff::reportStart(Session& session, const std::optional<std::string>& ownerID) {
    if (n_.role() != HandoffRole::trial)
        return;
    emit sessionStarted(session.handoffRecord(ownerID, false), session.terminal().movable());
}

void StoreHandoff::reportClose(const std::string& id) { emit sessionClosed(id); }

} // namespace zorvik
