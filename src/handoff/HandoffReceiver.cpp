#include "handoff/HandoffReceiver.h"
#include "handoff/HandoffReadTally.h"
#include "handoff/HandoffWire.h"

#include "handoff/HandoffFigures.h"
#include "handoff/HandoffScreenBounds.h"
#include "handoff/PaneCapture.h"
#include "handoff/ScreenRebuild.h"
#include "platform/MainQueue.h"
#include "snapshot/ScreenSnapshot.h"
#include "terminal/PtyProcess.h"

#include "platform/LongWork.h"
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace zorvik {

namespace {

using HandoffWire::closeAll;

// A replayed screen is the one the program drew, cell for cell, in the
// grid it drew it for: a redraw would only add to it (a shell prints its
// prompt line again below the restored one). Only a program whose screen
// could not be restored is asked to draw it again.
void redrawUnlessReplayed(MovableTerminal& pane, bool replayed) {
    if (!replayed)
        pane.nudgeRedraw();
}

} // namespace

// Screens of panes that do not show at once: each waits in its pane with
// the output held until something needs it, and once `ready` is out they
// are rebuilt on workers in the order they came, each put in its pane here
// when its worker ends. As many run at once as there are workers (at least
// a few), so a pane's held output does not wait for every rebuild before
// its own, and no more, so that decoded screens do not pile up. A pane
// that is needed before its worker ends rebuilds here at once. Apart from
// the receiver, which may end before the last of them.
struct HandoffReceiver::LaterScreens : std::enable_shared_from_this<LaterScreens> {
    struct Screen {
        std::string id;
        MovableTerminalHandle pane;
        std::shared_ptr<const std::string> data; // shared with a rebuilding worker
        std::shared_ptr<ScreenRebuild> done;     // what a worker made
        bool rebuilt = false;
        bool replayed = false;
        bool whole = true; // decoded, and none of its lines cut over there
        // The running version read the terminal on after the capture: what
        // it read since comes as the screen's tail, once this side said the
        // screen is in place (`inPlace`); until then nothing is read here.
        bool tailDue = false;
        std::optional<std::string> tail;
        std::function<void(const std::string& id)> inPlace;
    };
    std::map<std::string, std::shared_ptr<Screen>> screens;
    std::vector<std::string> order; // as they arrived
    std::size_t next = 0;
    bool started = false;
    // Screens on workers, or back and waiting to be put in their panes.
    static constexpr int kAhead = 3;
    const int aheadLimit = std::max(kAhead, longWork::threads());
    int ahead = 0;

    // Its output waits: for the screen's rebuild, or for the tail.
    bool waiting(const std::string& id) const {
        auto found = screens.find(id);
        return found != screens.end() && (!found->second->rebuilt || found->second->tailDue);
    }
    // In place here without the tail the running version read since its
    // capture.
    bool tailAwaited(const std::string& id) const {
        auto found = screens.find(id);
        return found != screens.end() && found->second->tailDue;
    }
    int notWhole() const {
        int n = 0;
        for (const auto& [id, screen] : screens)
            n += screen->rebuilt && !screen->whole ? 1 : 0;
        return n;
    }
    bool toRebuild(const std::string& id) const {
        auto found = screens.find(id);
        return found != screens.end() && !found->second->rebuilt;
    }

    // Replays, then shows what was held, or first waits for the tail; once.
    static void rebuild(Screen& screen) {
        if (screen.rebuilt)
            return;
        screen.rebuilt = true;
        MovableTerminal* pane = screen.pane.get();
        if (pane) {
            if (screen.done) {
                screen.whole = screen.done->whole();
                const std::string error = screen.done->error;
                screen.replayed = ScreenRebuild::apply(std::move(screen.done), *pane);
                if (!screen.replayed && !error.empty())
                    pane->showNote(ScreenRebuild::lostNote(error));
            } else {
                auto decoded = std::make_shared<ScreenSnapshot::Decoded>(ScreenRebuild::decode(*screen.data));
                if (decoded->snapshot) {
                    pane->restoreSnapshot(*decoded->snapshot);
                    screen.replayed = true;
                    screen.whole = decoded->snapshot->linesCut == 0;
                } else {
                    pane->showNote(ScreenRebuild::lostNote(decoded->error));
                    screen.whole = false;
                }
                releaseOnWorker(std::move(decoded));
            }
            HandoffFigures::stage("screen rebuilt later");
            if (screen.tailDue && !screen.tail) {
                if (screen.inPlace)
                    screen.inPlace(screen.id);
            } else {
                show(screen, *pane);
            }
        }
        screen.data.reset();
        releaseOnWorker(std::move(screen.done));
    }

    // The tail read over there, then what was held here; from now on this
    // side reads the terminal.
    static void show(Screen& screen, MovableTerminal& pane) {
        screen.tailDue = false;
        if (screen.tail)
            pane.showAnsweredOutput(*std::exchange(screen.tail, std::nullopt));
        pane.process().startReading();
        pane.releaseHeldOutput();
        redrawUnlessReplayed(pane, screen.replayed);
        HandoffFigures::stage("output shown " + screen.id);
    }

    void tailArrived(const std::string& id, std::string bytes) {
        auto found = screens.find(id);
        if (found == screens.end() || !found->second->tailDue || found->second->tail)
            return; // nothing waits for it
        Screen& screen = *found->second;
        screen.tail = std::move(bytes);
        if (!screen.rebuilt)
            return; // shown with the screen
        if (MovableTerminal* pane = screen.pane.get())
            show(screen, *pane);
    }

    // The running version reads none of the terminals any more: a screen
    // still waiting for its tail shows without one.
    void noTailsComing() {
        for (const auto& [id, screen] : screens) {
            if (!screen->tailDue)
                continue;
            screen->tailDue = false;
            if (MovableTerminal* pane = screen->pane.get(); pane && screen->rebuilt)
                show(*screen, *pane);
        }
    }

    void startRebuilding() {
        if (started)
            return;
        started = true;
        rebuildNext();
    }

    // A screen that arrived after the rebuilds started joins them.
    void arrived() {
        if (started)
            rebuildNext();
    }

    void rebuildNext() {
        for (; ahead < aheadLimit; ++ahead) {
            while (next < order.size() && !toRebuild(order[next]))
                ++next;
            if (next >= order.size())
                return;
            rebuildOnWorker(screens[order[next++]]);
        }
    }

    void rebuildOnWorker(std::shared_ptr<Screen> screen) {
        auto work = ScreenRebuild::forTerminal(screen->pane.get());
        longWork::start([self = shared_from_this(), screen, work, data = screen->data]() mutable {
            work->run(*data);
            data.reset();
            MainQueue::post([self = std::move(self), screen = std::move(screen), work = std::move(work)]() mutable {
                if (!screen->rebuilt) {
                    screen->done = std::move(work);
                    if (MovableTerminal* pane = screen->pane.get())
                        pane->restoreNow(); // runs `rebuild` through the pane
                    rebuild(*screen);              // a pane that lost it
                }
                releaseOnWorker(std::move(work)); // not needed after all
                --self->ahead;
                self->rebuildNext();
            });
        });
    }
};

std::shared_ptr<HandoffReceiver> HandoffReceiver::make(std::shared_ptr<HandoffConnection> connection,
                                                       std::weak_ptr<HandoffReceiverHost> host,
                                                       HandoffAdopting* store, std::string token,
                                                       std::string version, Options options) {
    return std::shared_ptr<HandoffReceiver>(new HandoffReceiver(std::move(connection), std::move(host), store,
                                                                std::move(token), std::move(version),
                                                                std::move(options)));
}

HandoffReceiver::HandoffReceiver(std::shared_ptr<HandoffConnection> connection,
                                 std::weak_ptr<HandoffReceiverHost> host, HandoffAdopting* store, std::string token,
                                 std::string version, Options options)
    : connection_(std::move(connection)), host_(std::move(host)), store_(store), token_(std::move(token)),
      version_(std::move(version)), options_(std::move(options)) {
    if (!options_.scheduler)
        options_.scheduler = Scheduler::eventLoop();
}

HandoffReceiver::~HandoffReceiver() {
    if (controlSocket_ >= 0)
        ::close(controlSocket_);
}

HandoffReceiver::WallClock::time_point HandoffReceiver::now() const {
    return options_.clock ? options_.clock() : WallClock::now();
}

void HandoffReceiver::start() {
    connection_->deliverTo(weak_from_this(), &HandoffReceiver::handle, &HandoffReceiver::oldVersionGone);
    connection_->start();
    connection_->send(
        HandoffMessages::Hello{HandoffMessages::protocolVersion, token_, version_, handoffScreenBounds::ours()});
}

// ---- messages ----

void HandoffReceiver::handle(HandoffMessage message, std::vector<int> descriptors) {
    namespace M = HandoffMessages;
    if (stage_ == Stage::greeting) {
        if (const auto* welcome = std::get_if<M::Welcome>(&message)) {
            closeAll(descriptors);
            adopt(*welcome);
            return;
        }
        if (const auto* refused = std::get_if<M::Refused>(&message)) {
            closeAll(descriptors);
            stage_ = Stage::finished;
            connection_->shutdown();
            if (auto host = host_.lock())
                host->abandonHandoff(refused->reason);
            return;
        }
    }
    if (auto* tail = std::get_if<M::ScreenTail>(&message);
        tail && screenTails_ && (stage_ == Stage::attaching || stage_ == Stage::confirmed || stage_ == Stage::trial)) {
        closeAll(descriptors);
        tailArrived(tail->id, std::move(tail->data));
        return;
    }
    if (stage_ == Stage::attaching && !(screensDone_ && laterScreens_)) {
        if (const auto* terminals = std::get_if<M::Terminals>(&message)) {
            attach(*terminals, std::move(descriptors));
            return;
        }
        if (auto* snapshot = std::get_if<M::Snapshot>(&message)) {
            closeAll(descriptors);
            auto found = panes_.find(snapshot->id);
            MovableTerminal* pane = found == panes_.end() ? nullptr : found->second.get();
            HandoffAdopting* store = this->store();
            screenCame_.insert(snapshot->id);
            if (pane && attached_.count(snapshot->id) && store && !store->shownAtTakeOver(snapshot->id)) {
                rebuildLater(*pane, snapshot->id, std::move(snapshot->data), false);
            } else {
                ++screensPending_;
                rebuild(std::move(snapshot->id), std::move(snapshot->data)); // decoded meanwhile
            }
            noteTerminalsConnected();
            return;
        }
        if (std::holds_alternative<M::SnapshotsDone>(message)) {
            closeAll(descriptors);
            screensDone_ = true;
            HandoffFigures::stage("screens done received");
            noteTerminalsConnected();
            confirmIfDone();
            return;
        }
    }
    // The screens after the first `snapshotsDone`, and the end of them.
    if (laterScreensDue() &&
        (stage_ == Stage::attaching || stage_ == Stage::confirmed || stage_ == Stage::trial)) {
        if (auto* snapshot = std::get_if<M::Snapshot>(&message)) {
            closeAll(descriptors);
            laterScreen(std::move(*snapshot));
            return;
        }
        if (std::holds_alternative<M::SnapshotsDone>(message)) {
            closeAll(descriptors);
            laterScreensDone();
            return;
        }
    }
    if (stage_ == Stage::confirmed) {
        if (const auto* released = std::get_if<M::Released>(&message)) {
            // The control socket the running version listened on, when it
            // passes it: kept for the application to listen on.
            if (!descriptors.empty()) {
                if (controlSocket_ >= 0)
                    ::close(controlSocket_);
                controlSocket_ = descriptors.front();
                descriptors.erase(descriptors.begin());
            }
            closeAll(descriptors);
            // The window shows where the running version's is now.
            if (welcome_ && released->windowFrame) {
                welcome_->windowFrame = released->windowFrame;
                welcome_->windowClientArea = released->windowClientArea;
            }
            takeOver();
            return;
        }
    } else if (stage_ == Stage::trial) {
        if (std::holds_alternative<M::Commit>(message)) {
            closeAll(descriptors);
            finish(false);
            return;
        }
        if (const auto* input = std::get_if<M::InputHandedOver>(&message); input && keyboardHandOver_) {
            closeAll(descriptors);
            releaseInput(input->input);
            return;
        }
    }
    // The running version may take the sessions back from the cut-over on.
    if (stage_ == Stage::attaching || stage_ == Stage::confirmed || stage_ == Stage::trial) {
        if (const auto* takeBack = std::get_if<M::TakeBack>(&message)) {
            closeAll(descriptors);
            giveScreensBack(*takeBack);
            return;
        }
    }
    closeAll(descriptors);
    fail("unexpected " + std::string(HandoffMessageJson::name(message)) + " while " +
         std::string(rawValue(stage_)));
}

void HandoffReceiver::adopt(const HandoffMessages::Welcome& welcome) {
    stage_ = Stage::building;
    panes_.clear();
    if (!host_.expired()) {
        HandoffFigures::stage("welcome received");
        welcome_ = welcome.store;
        peerScreenBounds_ = handoffScreenBounds::theirs(welcome.screenBounds);
        if (HandoffAdopting* store = this->store()) {
            for (const auto& [id, pane] : store->adopt(welcome.store, welcome.sessions))
                panes_[id] = MovableTerminalHandle(pane);
            HandoffFigures::stage("sessions adopted");
        }
        if (auto host = host_.lock())
            host->sessionsAdopted();
    }
    for (const HandoffSessionRecord& record : welcome.sessions)
        expected_.insert(record.id);
    stage_ = Stage::attaching;
    HandoffMessages::Prepared prepared;
    if (welcome.laterScreens) {
        // `ready` waits only for the screens that show at once; the others
        // come during the trial.
        laterScreens_ = true;
        prepared.firstScreens.emplace();
        HandoffAdopting* store = this->store();
        for (const auto& [id, pane] : panes_)
            if (!store || store->shownAtTakeOver(id))
                prepared.firstScreens->push_back(id);
        firstScreens_.insert(prepared.firstScreens->begin(), prepared.firstScreens->end());
        // Each of them captured while the running version still reads its
        // terminal, then what it read since: the output waits only for that.
        screenTails_ = welcome.screenTails;
        prepared.screenTails = screenTails_;
    }
    // What is read of each terminal is counted where the running version
    // finds it even if this process dies: it marks exactly the sessions
    // whose output would be lost.
    if (options_.readTally && !host_.expired())
        tally_ = HandoffReadTally::create(*options_.readTally);
    prepared.talliesReads = tally_ != nullptr;
    prepared.givesScreensBack = true;
    // Typed input reaches the programs through the running version's
    // windows until this one's has the keyboard, and what was typed here
    // meanwhile follows what was typed there.
    keyboardHandOver_ = welcome.keyboardHandOver;
    prepared.keyboardHandOver = keyboardHandOver_;
    closedBeforeTrial_ = welcome.closedBeforeTrial;
    connection_->send(prepared);
    HandoffFigures::stage("prepared sent");
}

void HandoffReceiver::attach(const HandoffMessages::Terminals& message, std::vector<int> descriptors) {
    HandoffFigures::stage("terminals received");
    const std::size_t pairs = std::min(message.terminals.size(), descriptors.size());
    for (std::size_t i = pairs; i < descriptors.size(); ++i)
        ::close(descriptors[i]);
    for (std::size_t i = 0; i < pairs; ++i) {
        const HandoffTerminal& terminal = message.terminals[i];
        const int fd = descriptors[i];
        auto found = panes_.find(terminal.id);
        MovableTerminal* pane = found == panes_.end() ? nullptr : found->second.get();
        if (!pane || attached_.count(terminal.id)) {
            ::close(fd);
            continue;
        }
        pane->holdOutput();
        if (tally_)
            pane->process().setReadCounter(tally_->counterFor(terminal.id));
        // The running version reads a terminal whose screen comes later
        // until it captures that screen: this side reads it only once the
        // screen is here (or will not come).
        const bool screenLater = laterScreens_ && !firstScreens_.count(terminal.id);
        if (screenLater)
            pane->screenComesLater(); // until it comes, reads wait for it
        // With tails, no terminal is read here before its tail came.
        if (!pane->process().running() && fd >= 0 && terminal.pid > 0) {
            pane->process().connect(fd, terminal.pid, !screenLater && !screenTails_);
            if (keyboardHandOver_)
                pane->process().holdInput();
        } else
            ::close(fd); // nothing would ever read or close it
        attached_.insert(terminal.id);
        if (!firstAttach_) {
            firstAttach_ = now();
            const auto gap =
                std::chrono::duration_cast<std::chrono::milliseconds>(*firstAttach_ - message.detachedAt).count();
            gapMilliseconds_ = std::max<std::int64_t>(gap, 0);
        }
    }
    // The last of them: what shows at the take-over is made while the
    // running version captures the screens.
    if (std::all_of(expected_.begin(), expected_.end(), [this](const std::string& id) { return attached_.count(id); }))
        noteTerminalsConnected();
}

void HandoffReceiver::rebuild(std::string id, std::string data) {
    std::weak_ptr<HandoffReceiver> weak = weak_from_this();
    auto found = panes_.find(id);
    auto work = ScreenRebuild::forTerminal(found == panes_.end() ? nullptr : found->second.get());
    longWork::start([weak, work, id = std::move(id), data = std::move(data)]() mutable {
        work->run(data);
        data = {};
        MainQueue::post([weak, id, work]() mutable {
            if (auto self = weak.lock())
                self->rebuilt(id, work);
            releaseOnWorker(std::move(work));
        });
    });
}

void HandoffReceiver::rebuildLater(MovableTerminal& pane, const std::string& id, std::string data, bool tailDue) {
    if (!tailDue)
        pane.process().startReading(); // held until the rebuild
    if (!later_)
        later_ = std::make_shared<LaterScreens>();
    auto screen = std::make_shared<LaterScreens::Screen>();
    screen->id = id;
    screen->pane = MovableTerminalHandle(&pane);
    screen->data = std::make_shared<const std::string>(std::move(data));
    screen->tailDue = tailDue;
    if (tailDue)
        screen->inPlace = [weak = weak_from_this()](const std::string& id) {
            if (auto self = weak.lock(); self && self->stage_ != Stage::finished)
                self->connection_->send(HandoffMessages::ScreenInPlace{id});
        };
    if (!later_->screens.count(id))
        later_->order.push_back(id);
    later_->screens[id] = screen;
    pane.restoreWhenNeeded([screen] { LaterScreens::rebuild(*screen); });
    if (outputShown_)
        later_->startRebuilding(); // after the confirmation
    later_->arrived();
}

bool HandoffReceiver::laterScreensDue() const { return laterScreens_ && screensDone_ && !allScreensDone_; }

// A screen that `ready` did not wait for: its pane holds the output until
// it is rebuilt, at once when the pane shows, else in the background.
void HandoffReceiver::laterScreen(HandoffMessages::Snapshot snapshot) {
    auto found = panes_.find(snapshot.id);
    MovableTerminal* pane = found == panes_.end() ? nullptr : found->second.get();
    if (!attached_.count(snapshot.id) || !screenCame_.insert(snapshot.id).second)
        return;
    if (!pane) {
        // Its session ended here while the screen was on its way. A running
        // version that hears of such sessions only in the trial (an older
        // one) may read on until it hears the screen is in place, with the
        // screens after it waiting for that: it hears so, and the tail it
        // then sends finds nothing waiting for it here.
        if (screenTails_ && !closedBeforeTrial_)
            connection_->send(HandoffMessages::ScreenInPlace{snapshot.id});
        return;
    }
    rebuildLater(*pane, snapshot.id, std::move(snapshot.data), screenTails_);
}

// Every screen is in: a pane whose screen never came shows its held
// output as it is.
void HandoffReceiver::laterScreensDone() {
    allScreensDone_ = true;
    if (later_)
        later_->noTailsComing();
    readWithoutScreens();
    HandoffFigures::stage("all screens received");
    if (outputShown_)
        releaseScreenless();
}

// The running version reads no terminal any more: those whose screen
// never came are read here from now on.
int HandoffReceiver::screensNotWhole() const { return screensNotWhole_ + (later_ ? later_->notWhole() : 0); }

void HandoffReceiver::readWithoutScreens() {
    for (const auto& [id, handle] : panes_)
        if (MovableTerminal* pane = handle.get())
            pane->process().startReading();
}

void HandoffReceiver::releaseScreenless() {
    for (const std::string& id : attached_)
        if (!screenCame_.count(id))
            if (auto found = panes_.find(id); found != panes_.end())
                if (MovableTerminal* pane = found->second.get())
                    pane->releaseHeldOutput();
}

void HandoffReceiver::rebuilt(const std::string& id, std::shared_ptr<ScreenRebuild> work) {
    --screensPending_;
    if (stage_ != Stage::attaching)
        return;
    auto found = panes_.find(id);
    MovableTerminal* pane = found == panes_.end() ? nullptr : found->second.get();
    if (!pane) {
        // Its session ended here while the screen was on its way. A running
        // version not told so reads on until it hears the screen is in
        // place, and the screens after it wait for that.
        if (screenTails_ && attached_.count(id) && !closedEarly_.count(id)) {
            ++screensPending_;
            firstTails_[id] = false;
            connection_->send(HandoffMessages::ScreenInPlace{id});
            return;
        }
        confirmIfDone();
        return;
    }
    if (!work->whole())
        ++screensNotWhole_;
    const std::string error = work->error;
    const bool replayed = ScreenRebuild::apply(std::move(work), *pane);
    if (!replayed && !error.empty())
        pane->showNote(ScreenRebuild::lostNote(error));
    HandoffFigures::stage("screen replayed");
    if (screenTails_ && attached_.count(id)) {
        // The running version reads on until it hears the screen is in
        // place; `ready` waits for the tail it sends then.
        ++screensPending_;
        firstTails_[id] = replayed;
        connection_->send(HandoffMessages::ScreenInPlace{id});
        return;
    }
    showFirstScreen(id, *pane, replayed);
    confirmIfDone();
}

// A screen shown at once is whole: its held output follows it.
void HandoffReceiver::showFirstScreen(const std::string& id, MovableTerminal& pane, bool replayed) {
    pane.releaseHeldOutput();
    redrawUnlessReplayed(pane, replayed);
    if (replayed)
        replayed_.insert(id);
    HandoffFigures::stage("output shown " + id);
}

// What the running version read of a terminal after capturing its screen,
// now in place here: shown after it, and the terminal is read here from
// now on. A tail nothing waits for is dropped.
void HandoffReceiver::tailArrived(const std::string& id, std::string bytes) {
    auto found = firstTails_.find(id);
    if (found == firstTails_.end()) {
        if (later_)
            later_->tailArrived(id, std::move(bytes));
        return;
    }
    const bool replayed = found->second;
    firstTails_.erase(found);
    --screensPending_;
    if (stage_ != Stage::attaching)
        return;
    if (auto pane = panes_.find(id); pane != panes_.end() && pane->second.get()) {
        pane->second.get()->showAnsweredOutput(bytes);
        pane->second.get()->process().startReading();
        showFirstScreen(id, *pane->second.get(), replayed);
    }
    confirmIfDone();
}

// Every expected terminal that never came loses its session; every pane
// that holds output shows it.
void HandoffReceiver::keepWhatArrived() {
    for (const std::string& id : expected_) {
        if (attached_.count(id))
            continue;
        panes_.erase(id);
        if (HandoffAdopting* store = this->store())
            store->discard(id);
    }
    // A screen left for later, or still to come, shows its held output
    // after its replay.
    outputShown_ = true;
    for (const std::string& id : attached_) {
        if (later_ && later_->waiting(id))
            continue;
        if (laterScreensDue() && !screenCame_.count(id))
            continue;
        if (auto found = panes_.find(id); found != panes_.end())
            if (MovableTerminal* pane = found->second.get())
                pane->releaseHeldOutput();
    }
    if (later_)
        later_->startRebuilding();
}

// Once every expected terminal is connected, or at the first screen (the
// screens come after every `terminals` message).
void HandoffReceiver::noteTerminalsConnected() {
    if (terminalsConnected_)
        return;
    terminalsConnected_ = true;
    if (auto host = host_.lock())
        host->terminalsConnected();
}

void HandoffReceiver::confirmIfDone() {
    if (stage_ != Stage::attaching || !screensDone_ || screensPending_ != 0)
        return;
    keepWhatArrived();
    stage_ = Stage::confirmed;
    if (options_.fault == HandoffTestFault::noReady)
        return;
    connection_->send(HandoffMessages::Ready{std::int64_t(attached_.size()),
                                             attached_.empty() ? 0 : gapMilliseconds_.value_or(0), true, true});
    HandoffFigures::stage("ready sent");
}

// ---- the trial ----

void HandoffReceiver::takeOver() {
    stage_ = Stage::trial;
    if (auto host = host_.lock())
        host->handoffTakeOver();
    heartbeat();
    std::weak_ptr<HandoffReceiver> weak = weak_from_this();
    heartbeatTicket_ = options_.scheduler->every(options_.heartbeatInterval, [weak] {
        if (auto self = weak.lock())
            self->heartbeat();
    });

    if (!options_.fault)
        return;
    switch (*options_.fault) {
    case HandoffTestFault::crash:
        QTimer::singleShot(std::chrono::seconds(1), [] { std::_Exit(70); });
        break;
    case HandoffTestFault::freezeMain:
        MainQueue::post([] {
            for (;;)
                std::this_thread::sleep_for(std::chrono::seconds(60));
        });
        break;
    case HandoffTestFault::stopReading:
        for (const auto& [id, handle] : panes_) {
            MovableTerminal* pane = handle.get();
            if (!pane || !pane->process().running())
                continue;
            if (auto detached = pane->process().detach(false))
                pane->process().setSuspendedDescriptor(detached->fd);
        }
        break;
    case HandoffTestFault::noReady:
        break;
    }
}

void HandoffReceiver::heartbeat() {
    if (stage_ != Stage::trial)
        return;
    ++sequence_;
    HandoffMessages::Heartbeat beat;
    beat.sequence = sequence_;
    for (const auto& [id, handle] : panes_)
        if (MovableTerminal* pane = handle.get(); pane && pane->process().running())
            beat.bytesRead[id] = pane->process().totalBytesRead();
    connection_->send(beat);
    if (sequence_ % Options::journalEvery != 0)
        return;
    if (host_.expired())
        return;
    HandoffAdopting* store = this->store();
    HandoffPicture journal = store ? store->picture() : HandoffPicture{};
    if (lastJournal_ && *lastJournal_ == journal)
        return;
    lastJournal_ = journal;
    connection_->send(HandoffMessages::Updated{journal.store, journal.sessions});
}

void HandoffReceiver::sessionCreated(const HandoffSessionRecord& record, MovableTerminal* pane) {
    if (stage_ == Stage::finished || !pane)
        return;
    panes_[record.id] = MovableTerminalHandle(pane);
    if (tally_)
        pane->process().setReadCounter(tally_->counterFor(record.id));
    const int master = pane->process().childfd();
    if (stage_ != Stage::trial || master < 0)
        return;
    const int duplicate = ::fcntl(master, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0)
        return; // the old version never learns of this session
    connection_->send(HandoffMessages::Created{record, pane->process().shellPid()}, {duplicate},
                      [duplicate](std::optional<std::string>) { ::close(duplicate); });
}

void HandoffReceiver::sessionClosed(const std::string& id) {
    panes_.erase(id);
    if (stage_ == Stage::trial) {
        connection_->send(HandoffMessages::Closed{id});
        return;
    }
    // Ended here before the trial: the running version takes it back at no
    // rollback, captures nothing more of it and waits for no screen of it
    // in place; this side waits for no tail of it. Its `ready` comes on a
    // later turn, out of the store's closing.
    if (!closedBeforeTrial_ || (stage_ != Stage::attaching && stage_ != Stage::confirmed))
        return;
    connection_->send(HandoffMessages::Closed{id});
    closedEarly_.insert(id);
    if (firstTails_.erase(id) != 0)
        --screensPending_;
    MainQueue::post([weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->confirmIfDone();
    });
}

void HandoffReceiver::keyboardTaken() {
    if (stage_ != Stage::trial || !keyboardHandOver_ || std::exchange(keyboardSaid_, true))
        return;
    HandoffFigures::stage("keyboard taken");
    connection_->send(HandoffMessages::KeyboardTaken{});
}

// The running version's typed input that it had not written goes first,
// then what this side held; from now on typed input is written at once.
void HandoffReceiver::releaseInput(const std::map<std::string, std::string>& first) {
    if (std::exchange(inputReleased_, true))
        return;
    HandoffFigures::stage("input released");
    for (const auto& [id, handle] : panes_)
        if (MovableTerminal* pane = handle.get()) {
            auto typed = first.find(id);
            pane->process().releaseInput(typed == first.end() ? std::string() : typed->second);
        }
}

void HandoffReceiver::appWillQuit() {
    if (stage_ != Stage::trial)
        return;
    stage_ = Stage::finished;
    stopHeartbeat();
    connection_->send(HandoffMessages::Quitting{});
    connection_->flush();
}

// ---- giving the screens back ----

// The running version took the sessions back: nothing is read here any
// more (what the programs print from now on waits on their terminals for
// it), and every screen, with what the trial showed, goes back one per turn
// of the main queue, encoded on a worker. Then this process ends.
struct HandoffReceiver::ScreensBack {
    std::vector<std::pair<std::string, MovableTerminalHandle>> panes;
    std::map<std::string, std::int64_t> scrollback;
    std::size_t next = 0;
    // With the keyboard handed over: every pane, and the typed input given
    // back so far. The window here shows until the last screen is out, and
    // what is typed into it meanwhile goes back too, after the rest.
    std::vector<std::pair<std::string, MovableTerminalHandle>> typedInto;
    HandoffMessages::InputHandedOver input;
};

// What was typed here and not written goes back to the running version,
// which writes it after its own; keys typed from now on are held for the
// next call. Each message carries the whole of it so far, in order, as a
// running version takes the last one it read.
void HandoffReceiver::giveInputBack(ScreensBack& back, bool last) {
    bool more = false;
    for (const auto& [id, handle] : back.typedInto) {
        MovableTerminal* pane = handle.get();
        if (!pane)
            continue;
        if (std::string rest = pane->handOverInput(); !rest.empty()) {
            back.input.input[id] += rest;
            more = true;
        }
        if (!last)
            pane->process().holdInput();
    }
    if (!last || more)
        connection_->send(back.input);
}

void HandoffReceiver::giveScreensBack(const HandoffMessages::TakeBack& message) {
    // Before the trial only a replayed screen is whole: the others would
    // replace the running version's screen with a part of it.
    const bool trial = stage_ == Stage::trial;
    stage_ = Stage::finished;
    stopHeartbeat();
    auto back = std::make_shared<ScreensBack>();
    back->scrollback = message.scrollback;
    // The typed input this side held or had not written goes back first.
    if (keyboardHandOver_) {
        for (const auto& [id, handle] : panes_)
            back->typedInto.emplace_back(id, handle);
        giveInputBack(*back, false);
    }
    for (const auto& [id, handle] : panes_) {
        MovableTerminal* pane = handle.get();
        if (!pane)
            continue;
        // The running version holds the terminal open; this copy goes.
        if (auto detached = pane->process().detach(false))
            ::close(detached->fd);
        if ((trial && wholeHere(id)) || replayed_.count(id))
            back->panes.emplace_back(id, handle);
    }
    sendScreenBack(std::move(back));
}

// Whether the pane shows here all the running version gave of it: not when
// its screen is still to come (the pane is blank), nor when its tail is (the
// output read over there since the capture is not on it). The running
// version keeps its own screen of those.
bool HandoffReceiver::wholeHere(const std::string& id) const {
    const bool screenToCome =
        laterScreens_ && !firstScreens_.count(id) && !screenCame_.count(id) && !allScreensDone_;
    return !screenToCome && !(later_ && later_->tailAwaited(id));
}

void HandoffReceiver::sendScreenBack(std::shared_ptr<ScreensBack> back) {
    std::weak_ptr<HandoffReceiver> weak = weak_from_this();
    MainQueue::post([weak, back = std::move(back)]() mutable {
        auto self = weak.lock();
        if (!self)
            return;
        if (back->next >= back->panes.size()) {
            if (self->keyboardHandOver_)
                self->giveInputBack(*back, true);
            self->connection_->send(HandoffMessages::SnapshotsDone{}, {}, [weak](std::optional<std::string>) {
                if (auto self = weak.lock()) {
                    self->connection_->shutdown();
                    if (auto host = self->host_.lock())
                        host->abandonHandoff("the running version took the sessions back");
                }
            });
            return;
        }
        const std::string id = back->panes[back->next].first;
        MovableTerminal* pane = back->panes[back->next].second.get();
        ++back->next;
        if (!pane) {
            self->sendScreenBack(std::move(back));
            return;
        }
        const auto lines = back->scrollback.find(id);
        const std::int64_t scrollback = lines == back->scrollback.end() ? 1000 : lines->second;
        capturePane(*pane, scrollback, std::nullopt, false,
                    [weak, back = std::move(back), id, bounds = self->peerScreenBounds_](
                        std::shared_ptr<ScreenSnapshot> snapshot) mutable {
            const ScreenSnapshot::Encoded encoded = handoffScreenBounds::encodedWithin(*snapshot, bounds);
            snapshot.reset();
            std::optional<std::string> data;
            if (encoded.ok())
                data.emplace(encoded.bytes.begin(), encoded.bytes.end());
            MainQueue::post([weak, back = std::move(back), id = std::move(id), data = std::move(data)]() mutable {
                auto self = weak.lock();
                if (!self)
                    return;
                if (data)
                    self->connection_->send(HandoffMessages::Snapshot{std::move(id), std::move(*data)});
                self->sendScreenBack(std::move(back));
            });
        });
    });
}

// ---- endings ----

void HandoffReceiver::stopHeartbeat() { heartbeatTicket_.cancel(); }

void HandoffReceiver::finish(bool orphaned) {
    if (laterScreensDue()) {
        // The running version went away before the last screens: their
        // panes show what they hold.
        allScreensDone_ = true;
        if (later_)
            later_->noTailsComing();
        readWithoutScreens();
        if (outputShown_)
            releaseScreenless();
    }
    stage_ = Stage::finished;
    stopHeartbeat();
    connection_->shutdown();
    // Nothing more comes from the running version: this side writes.
    releaseInput({});
    if (auto host = host_.lock())
        host->handoffCommitted(orphaned);
}

void HandoffReceiver::fail(const std::string& text) {
    if (stage_ == Stage::finished)
        return;
    // Typed input held here, or not written yet, goes back first: the
    // running version writes it after its own once it has the sessions back.
    if (keyboardHandOver_ && (stage_ == Stage::attaching || stage_ == Stage::confirmed || stage_ == Stage::trial)) {
        ScreensBack back;
        for (const auto& [id, handle] : panes_)
            back.typedInto.emplace_back(id, handle);
        giveInputBack(back, true);
    }
    stage_ = Stage::finished;
    stopHeartbeat();
    std::weak_ptr<HandoffReceiver> weak = weak_from_this();
    std::shared_ptr<HandoffConnection> connection = connection_;
    connection_->send(HandoffMessages::Failed{text}, {}, [weak, connection, text](std::optional<std::string>) {
        connection->shutdown();
        if (auto self = weak.lock())
            if (auto host = self->host_.lock())
                host->abandonHandoff(text);
    });
}

void HandoffReceiver::oldVersionGone() {
    if (stage_ == Stage::finished)
        return;
    if (options_.oldVersionAlive && options_.oldVersionAlive()) {
        stage_ = Stage::finished;
        stopHeartbeat();
        if (auto host = host_.lock())
            host->abandonHandoff("the connection to the running version broke");
        return;
    }
    switch (stage_) {
    case Stage::trial:
        finish(true);
        return;
    case Stage::attaching:
    case Stage::confirmed:
        allScreensDone_ = true; // nothing more comes
        readWithoutScreens();
        keepWhatArrived();
        stage_ = Stage::finished; // rebuilds still decoding find the end
        if (auto host = host_.lock())
            host->handoffTakeOver();
        finish(true);
        return;
    case Stage::greeting:
    case Stage::building:
        stage_ = Stage::finished;
        if (auto host = host_.lock())
            host->abandonHandoff("the running version went away before the handoff began");
        return;
    case Stage::finished:
        return;
    }
}

} // namespace zorvik
