#include "handoff/HandoffSender.h"

#include "handoff/HandoffScreenBounds.h"
#include "handoff/HandoffWire.h"

#include "handoff/HandoffFigures.h"
#include "handoff/PaneCapture.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/parallel/ParallelWork.h"
#include "snapshot/ScreenSnapshot.h"
#include "terminal/PtyProcess.h"

#include "platform/LongWork.h"

#include <algorithm>
#include <optional>
#include <poll.h>
#include <set>
#include <fcntl.h>
#include <unistd.h>

namespace zorvik {

namespace {

using HandoffWire::closeAll;

// Output of the child waits on the master and nobody has read it.
bool outputWaiting(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

} // namespace

// The screens of the detached panes, captured one per turn of the main
// queue and encoded on workers while the next ones are captured. Encodings
// finish in any order; the messages go out in the panes' order. Touched on
// the main thread only: the workers post their results back.
struct HandoffSender::Screens {
    std::vector<Detached> panes;
    std::vector<std::pair<std::int64_t, std::optional<std::string>>> asks; // scrollback, title
    // Per pane: unset while its encoding runs; then its `snapshot` message
    // in wire form, or null when nothing is sent.
    std::vector<std::optional<std::shared_ptr<std::string>>> encoded;
    // The screens `ready` waits for are the first `first` panes; the
    // others follow a first `snapshotsDone` when `split`.
    std::size_t first = 0;
    bool split = false;
    std::size_t nextCapture = 0;
    std::size_t nextSend = 0;
    bool firstDone = false;
    // Encodings running at once; beyond it the captures wait, so a store of
    // many big screens never holds all of them decoded at once.
    std::size_t encoding = 0;
    std::size_t encodingLimit = 2;
    bool captureWaiting = false;
    bool done = false;
};

std::shared_ptr<HandoffSender> HandoffSender::make(std::shared_ptr<HandoffConnection> connection,
                                                   std::weak_ptr<HandoffSenderHost> host,
                                                   const HandoffPacking* store, SteadyClock::time_point launchedAt,
                                                   Authenticate authenticate, Options options) {
    return std::shared_ptr<HandoffSender>(new HandoffSender(std::move(connection), std::move(host), store, launchedAt,
                                                            std::move(authenticate), std::move(options)));
}

HandoffSender::HandoffSender(std::shared_ptr<HandoffConnection> connection, std::weak_ptr<HandoffSenderHost> host,
                             const HandoffPacking* store, SteadyClock::time_point launchedAt,
                             Authenticate authenticate, Options options)
    : connection_(std::move(connection)), host_(std::move(host)), store_(store),
      authenticate_(std::move(authenticate)), options_(std::move(options)) {
    observation_.launchedAt = launchedAt;
    if (!options_.scheduler)
        options_.scheduler = Scheduler::eventLoop();
}

HandoffSender::~HandoffSender() {
    endReadingOn(false);
    // Descriptors nobody was given: a sender dropped before its end.
    for (const auto& [id, terminal] : held_)
        ::close(terminal.fd);
    for (const auto& c : created_)
        ::close(c.terminal.fd);
}

HandoffSender::SteadyClock::time_point HandoffSender::now() const {
    return options_.clock ? options_.clock() : SteadyClock::now();
}

void HandoffSender::start(std::optional<HandoffMessages::Hello> greeting) {
    std::weak_ptr<HandoffSender> weak = weak_from_this();
    connection_->deliverTo(weak, &HandoffSender::handle, &HandoffSender::connectionEnded);
    connection_->start();
    watchTicket_ = options_.scheduler->every(options_.tickInterval, [weak] {
        if (auto self = weak.lock())
            self->tick();
    });
    if (greeting)
        handle(std::move(*greeting), {});
}

void HandoffSender::newVersionExited() {
    if (stage_ == Stage::finished)
        return;
    HandoffFigures::stage("new version gone");
    // A new version that gave its screens back ends as soon as they are
    // written, before this side may have read them: they come before the
    // connection's end.
    if (stage_ == Stage::takingBack)
        return;
    observation_.newVersionExited = true;
    applyVerdict();
}

void HandoffSender::connectionEnded() {
    if (stage_ == Stage::finished)
        return;
    if (stage_ == Stage::takingBack) {
        HandoffFigures::stage("take-back connection ended");
        finishRollBack(takingBackFor_); // with the screens that came
        return;
    }
    newVersionExited();
}

void HandoffSender::applyVerdict() {
    if (stage_ == Stage::finished || stage_ == Stage::takingBack)
        return;
    const WatchdogVerdict::Outcome outcome = WatchdogVerdict::evaluate(observation_, now(), options_.limits);
    if (std::holds_alternative<WatchdogVerdict::CommitTrial>(outcome)) {
        // The new version keeps the sessions only with every screen and the
        // input typed here: until the last of them is out, and known to be
        // written, the trial goes on.
        if (keyboardHandOver_ && !inputGone_)
            handOverKeyboard();
        else if (allScreensSent_ && unconfirmed_ == 0)
            commit(true);
    }
    else if (const auto* back = std::get_if<WatchdogVerdict::RollBack>(&outcome))
        rollBack(back->reason);
}

// ---- messages ----

void HandoffSender::handle(HandoffMessage message, std::vector<int> descriptors) {
    namespace M = HandoffMessages;
    if (stage_ == Stage::finished) {
        closeAll(descriptors);
        return;
    }
    if (std::holds_alternative<M::Failed>(message)) {
        closeAll(descriptors);
        observation_.reportedFailure = true;
        applyVerdict();
        return;
    }
    // A new version that gives up gives the typed input it held or had not
    // written back first: the update rolls back with it, and this side
    // writes it after its own.
    if (auto* input = std::get_if<M::InputHandedOver>(&message);
        input && keyboardHandOver_ &&
        (stage_ == Stage::sendingScreens || stage_ == Stage::awaitingReady || stage_ == Stage::watching)) {
        closeAll(descriptors);
        inputBack_ = std::move(input->input);
        observation_.reportedFailure = true;
        applyVerdict();
        return;
    }
    // The screens shown at once are in place before `ready`, the others
    // during the trial.
    if (const auto* inPlace = std::get_if<M::ScreenInPlace>(&message);
        inPlace && screenTails_ && (stage_ == Stage::awaitingReady || stage_ == Stage::watching)) {
        closeAll(descriptors);
        endTail(inPlace->id, true);
        return;
    }
    if (stage_ == Stage::awaitingHello) {
        if (const auto* hello = std::get_if<M::Hello>(&message)) {
            closeAll(descriptors);
            authenticate(*hello);
            return;
        }
    } else if (stage_ == Stage::awaitingPrepared) {
        if (auto* prepared = std::get_if<M::Prepared>(&message)) {
            closeAll(descriptors);
            givesScreensBackEarly_ = prepared->givesScreensBack;
            talliesReads_ = prepared->talliesReads;
            keyboardHandOver_ = prepared->keyboardHandOver;
            screenTails_ = prepared->screenTails && prepared->firstScreens;
            cutOver(std::move(prepared->firstScreens));
            return;
        }
    } else if (stage_ == Stage::awaitingReady) {
        if (std::holds_alternative<M::Ready>(message)) {
            closeAll(descriptors);
            ready_ = std::get<M::Ready>(message);
            release();
            return;
        }
    } else if (stage_ == Stage::watching) {
        if (std::holds_alternative<M::KeyboardTaken>(message) && keyboardHandOver_) {
            closeAll(descriptors);
            handOverKeyboard();
            return;
        }
    } else if (stage_ == Stage::takingBack) {
        if (auto* snapshot = std::get_if<M::Snapshot>(&message)) {
            closeAll(descriptors);
            screensBack_[snapshot->id] = std::move(snapshot->data);
            return;
        }
        if (auto* input = std::get_if<M::InputHandedOver>(&message); input && keyboardHandOver_) {
            closeAll(descriptors);
            inputBack_ = std::move(input->input);
            return;
        }
        if (std::holds_alternative<M::SnapshotsDone>(message)) {
            closeAll(descriptors);
            finishRollBack(takingBackFor_);
            return;
        }
    }
    if (stage_ == Stage::watching || stage_ == Stage::takingBack) {
        if (std::holds_alternative<M::Heartbeat>(message)) {
            closeAll(descriptors);
            observation_.lastHeartbeatAt = now();
            for (const auto& [id, count] : std::get<M::Heartbeat>(message).bytesRead)
                bytesRead_[id] = count;
            // The new version has taken over: the screens shown later go.
            if (!std::exchange(tookOver_, true))
                if (auto screens = std::move(screensAfterReady_); screens && screens->captureWaiting) {
                    screens->captureWaiting = false;
                    captureScreen(std::move(screens));
                }
            return;
        }
        if (auto* created = std::get_if<M::Created>(&message)) {
            if (descriptors.empty())
                return;
            closeAll(std::vector<int>(descriptors.begin() + 1, descriptors.end()));
            created_.push_back({std::move(created->record), {descriptors.front(), created->pid}});
            return;
        }
    }
    // A session whose program ended over there: from the cut-over on, as
    // the welcome offered, and in the trial.
    if (stage_ == Stage::sendingScreens || stage_ == Stage::awaitingReady || stage_ == Stage::watching ||
        stage_ == Stage::takingBack) {
        if (const auto* closed = std::get_if<M::Closed>(&message)) {
            closeAll(descriptors);
            if (auto it = held_.find(closed->id); it != held_.end()) {
                ::close(it->second.fd);
                held_.erase(it);
            }
            std::erase_if(created_, [&](const HandoffReclaim::Created& c) {
                if (c.record.id != closed->id)
                    return false;
                ::close(c.terminal.fd);
                return true;
            });
            observation_.terminals.erase(closed->id);
            closedIDs_.push_back(closed->id);
            // No screen of it will be in place there: the screens after
            // it do not wait for its tail.
            endTail(closed->id, false);
            return;
        }
    }
    if (stage_ == Stage::watching || stage_ == Stage::takingBack) {
        if (auto* updated = std::get_if<M::Updated>(&message)) {
            closeAll(descriptors);
            latest_ = HandoffReclaim::Journal{std::move(updated->store), std::move(updated->sessions)};
            return;
        }
        if (std::holds_alternative<M::Quitting>(message) && stage_ == Stage::watching) {
            closeAll(descriptors);
            // Once everything it needed is known to have been written.
            quitting_ = true;
            if (unconfirmed_ == 0)
                commit(false);
            return;
        }
        if (stage_ == Stage::takingBack) {
            closeAll(descriptors); // whatever was under way when the trial ended
            return;
        }
    }
    // Not legal here.
    closeAll(descriptors);
    observation_.reportedFailure = true;
    applyVerdict();
}

void HandoffSender::authenticate(const HandoffMessages::Hello& hello) {
    std::optional<HandoffAuthenticator::Refusal> refusal =
        authenticate_ ? authenticate_(connection_->socket(), hello.protocolVersion, hello.token)
                      : std::optional(HandoffAuthenticator::Refusal::noPeer());
    if (refusal) {
        // Dropped without an answer: the refusal would tell whoever greets
        // what is expected of it.
        Log::write("handoff", "the greeting was refused: " + refusal->text());
        observation_.reportedFailure = false;
        observation_.newVersionExited = true;
        applyVerdict();
        return;
    }
    if (host_.expired())
        return; // the confirm limit ends it
    HandoffFigures::stage("greeted");
    peerScreenBounds_ = handoffScreenBounds::theirs(hello.screenBounds);
    HandoffPicture picture = store_ ? store_->picture() : HandoffPicture{};
    // This side can send the screens that do not show at once after `ready`,
    // with their tails, hand the keyboard over and hear of sessions closed
    // over there before the trial.
    connection_->send(HandoffMessages::Welcome{std::move(picture.store), std::move(picture.sessions), true, true, true,
                                               true, handoffScreenBounds::ours()},
                      {}, confirmation());
    stage_ = Stage::awaitingPrepared;
}

// ---- the cut-over ----

void HandoffSender::cutOver(std::optional<std::vector<std::string>> firstScreens) {
    if (host_.expired())
        return;
    stage_ = Stage::sendingScreens;
    HandoffFigures::stage("cut over");
    observation_.screensGoingSince = now();
    std::map<std::string, MovableTerminal*> panes; // ascending ids
    if (store_)
        panes = store_->panes();
    panesCutOver_ = int(panes.size());
    // A new version that rebuilds the screens it does not show after
    // `ready` reads each of their terminals only once that screen has come:
    // until its capture, this side goes on reading and showing it, so its
    // program is not held up for the screens captured before it.
    auto shownFirst = [&](const std::string& id) {
        return !firstScreens || std::find(firstScreens->begin(), firstScreens->end(), id) != firstScreens->end();
    };
    std::vector<Detached> detached;
    for (const auto& [id, pane] : panes) {
        if (!pane)
            continue;
        // With tails, every screen is captured while its terminal is
        // still read here.
        const bool readOn = !shownFirst(id) || screenTails_;
        std::optional<PtyProcess::Detached> d =
            readOn ? pane->process().detachReadingOn() : pane->process().detach(true);
        if (!d)
            continue;
        if (readOn) {
            readingOn_.emplace_back(pane);
            readHere_.insert(id);
        }
        HandoffReclaim::Terminal terminal{d->fd, d->pid};
        held_[id] = terminal;
        inputPanes_[id] = MovableTerminalHandle(pane);
        detached.push_back({id, terminal, MovableTerminalHandle(pane)});
    }
    const auto detachedAt = options_.wallClock ? options_.wallClock() : std::chrono::system_clock::now();

    for (std::size_t from = 0; from < detached.size(); from += Options::terminalsPerMessage) {
        const std::size_t to = std::min(detached.size(), from + Options::terminalsPerMessage);
        HandoffMessages::Terminals message;
        message.detachedAt = detachedAt;
        std::vector<int> fds;
        for (std::size_t i = from; i < to; ++i) {
            message.terminals.push_back({detached[i].id, detached[i].terminal.pid});
            fds.push_back(detached[i].terminal.fd);
        }
        // A slice that cannot be encoded or written rolls the update back:
        // its sessions stay here.
        connection_->send(message, std::move(fds), confirmation());
    }
    stage_ = Stage::awaitingReady;
    HandoffFigures::stage("terminals sent");

    auto screens = std::make_shared<Screens>();
    screens->panes = std::move(detached);
    screens->first = screens->panes.size();
    if (firstScreens) {
        // The screens the new version shows at once go first; `ready` waits
        // only for them.
        auto rest = std::stable_partition(screens->panes.begin(), screens->panes.end(),
                                          [&](const Detached& d) { return shownFirst(d.id); });
        screens->first = std::size_t(rest - screens->panes.begin());
        screens->split = true;
        screensAfterReady_ = screens;
    }
    for (const Detached& d : screens->panes)
        screens->asks.emplace_back(store_ ? store_->captureScrollback(d.id) : 1000, std::nullopt);
    for (std::size_t i = 0; i < screens->panes.size(); ++i)
        screens->asks[i].second = store_ ? store_->captureTitle(screens->panes[i].id) : std::nullopt;
    screens->encoded.resize(screens->panes.size());
    screens->encodingLimit = std::size_t(std::max(2, longWork::threads()));
    sendFinishedScreens(*screens); // no screen to wait for: `snapshotsDone` at once
    captureScreen(screens);
}

void HandoffSender::captureScreen(std::shared_ptr<Screens> screens) {
    std::weak_ptr<HandoffSender> weak = weak_from_this();
    MainQueue::post([weak, screens] {
        auto self = weak.lock();
        // A trial that ended leaves the screens not captured yet here.
        if (!self || self->stage_ == Stage::finished || self->stage_ == Stage::takingBack)
            return;
        if (screens->nextCapture >= screens->panes.size()) {
            self->sendFinishedScreens(*screens);
            return;
        }
        // The other screens wait until the new version has taken over:
        // their captures and encodings would share the processors with its
        // rebuilding of those it shows, and its main thread, busy showing
        // its window, would hold their output longer.
        const bool later = screens->nextCapture >= screens->first;
        const bool beforeTakeOver = later && !self->tookOver_;
        // A pane read on until its capture holds its output only from then:
        // captured while others wait for the encoder, it would hold it that
        // much longer, so those go one at a time. One read on past its
        // capture, until its screen is in place over there, holds nothing
        // meanwhile; the next capture waits until it is, as it would hold
        // up, here and there, the tail its output waits for.
        const bool withTail = screens->split && self->screenTails_;
        const std::size_t limit = later && screens->split && !withTail ? 1 : screens->encodingLimit;
        if (screens->encoding >= limit || beforeTakeOver || (withTail && !self->tailsDue_.empty())) {
            screens->captureWaiting = true;
            if (withTail)
                self->screensAfterTail_ = screens;
            return;
        }
        const std::size_t index = screens->nextCapture++;
        MovableTerminal* pane = screens->panes[index].pane.get();
        // A session closed over there has no screen to go to.
        const auto& closed = self->closedIDs_;
        if (!pane || std::find(closed.begin(), closed.end(), screens->panes[index].id) != closed.end()) {
            screens->encoded[index] = nullptr;
            self->sendFinishedScreens(*screens);
            self->captureScreen(screens);
            return;
        }
        if (withTail) {
            // Read on and shown here until the screen is in place over
            // there; what is read from the capture on goes after it.
            pane->process().keepDelivered();
            self->tailsDue_.emplace(screens->panes[index].id, screens->panes[index].pane);
        } else {
            // The reading stops before the capture: every byte read is on
            // the screen, and the new version reads the rest. Typed input
            // goes on reaching the program until the release, as for every
            // pane.
            self->readHere_.erase(screens->panes[index].id);
            if (later && screens->split)
                HandoffFigures::stage("reading stopped " + screens->panes[index].id);
            pane->process().stopReading(!self->inputGone_);
        }
        // A long scrollback takes a while to capture: the screens' limit
        // of progress stretches by that much.
        self->screensProgressed(WatchdogVerdict::captureAllowance(screens->asks[index].first));
        // While other screens encode, the helpers are theirs: a capture
        // that shared its pieces out would wait on a busy helper for each
        // one it handed over.
        const bool alone = screens->encoding > 0;
        ++screens->encoding;
        capturePane(*pane, screens->asks[index].first, screens->asks[index].second, alone,
                    [weak, screens, index, id = screens->panes[index].id, bounds = self->peerScreenBounds_](
                        std::shared_ptr<ScreenSnapshot> snapshot) mutable {
            // The message too is made here: its megabyte of text would
            // otherwise be written on the main thread. Never more than the
            // new version reads: else its oldest lines stay here.
            const ScreenSnapshot::Encoded encoded = handoffScreenBounds::encodedWithin(*snapshot, bounds);
            snapshot.reset(); // the big picture goes here, off the main thread
            std::shared_ptr<std::string> message;
            try {
                if (encoded.ok())
                    message = std::make_shared<std::string>(HandoffMessageJson::encodeSnapshot(id, encoded.bytes));
            } catch (const HandoffMessageError&) {
                // not sent, as a screen that could not be encoded
            }
            // Moved on, so the last reference goes on the main thread.
            MainQueue::post([weak, screens = std::move(screens), index, message] {
                --screens->encoding;
                auto self = weak.lock();
                if (!self || self->stage_ == Stage::finished)
                    return;
                self->screensProgressed({});
                screens->encoded[index] = message;
                self->sendFinishedScreens(*screens);
                if (screens->captureWaiting) {
                    screens->captureWaiting = false;
                    self->captureScreen(screens);
                }
            });
        });
        self->captureScreen(screens);
    });
}

// Sends every screen whose turn has come and whose encoding is over, then
// `snapshotsDone` once the last one is out.
void HandoffSender::sendFinishedScreens(Screens& screens) {
    while (screens.nextSend < screens.panes.size() && screens.encoded[screens.nextSend]) {
        const std::size_t index = screens.nextSend++;
        std::shared_ptr<std::string> message = std::move(*screens.encoded[index]);
        screens.encoded[index] = nullptr;
        if (message) {
            // A large screen takes a while to rebuild over there: the
            // limits that wait for it stretch by that much.
            const auto allowance = std::chrono::duration_cast<WatchdogVerdict::Clock::duration>(
                WatchdogVerdict::screenAllowance(message->size()));
            if (!observation_.readyAt)
                observation_.screensAllowance += allowance;
            screensProgressed(allowance);
            connection_->sendEncoded(std::move(*message), {}, confirmation());
            // Read here until the new version says it is in place: from now
            // on that is what the watch waits for.
            if (tailsDue_.count(screens.panes[index].id))
                observation_.screensAwaited[screens.panes[index].id] = now() + allowance;
        } else
            endTail(screens.panes[index].id, false); // no screen of it will be in place there
    }
    if (!screens.firstDone && screens.nextSend >= screens.first) {
        screens.firstDone = true;
        // The new version cannot confirm before it has them: the time this
        // side took to capture and send them is not held against it.
        if (!observation_.readyAt && observation_.screensGoingSince)
            observation_.screensAllowance += now() - *observation_.screensGoingSince;
        observation_.screensGoingSince.reset();
        observation_.screensProgressAt.reset();
        connection_->send(HandoffMessages::SnapshotsDone{}, {}, confirmation());
        HandoffFigures::stage("screens sent");
    }
    if (!screens.done && screens.nextSend == screens.panes.size()) {
        screens.done = true;
        screensSent_ = true;
        laterScreensSplit_ = screens.split;
        endScreens();
    }
}

// Once every screen and every tail is out: the end of the screens, after
// which a trial may commit.
void HandoffSender::endScreens() {
    if (!screensSent_ || !tailsDue_.empty() || allScreensSent_)
        return;
    if (laterScreensSplit_) {
        connection_->send(HandoffMessages::SnapshotsDone{}, {}, confirmation());
        HandoffFigures::stage("all screens sent");
    }
    allScreensSent_ = true;
    // A trial that ended meanwhile commits now.
    if (stage_ == Stage::watching)
        applyVerdict();
}

// The reading here of a pane whose tail is due stops, and the new version
// reads the rest. `send`: its screen is in place over there and what was
// read since the capture follows it; else no screen of it will be (its
// session closed there, or its screen was not sent) and nothing waits for
// that. Either way the next capture and the end of the screens no longer
// wait for it.
void HandoffSender::endTail(const std::string& id, bool send) {
    auto found = tailsDue_.find(id);
    if (found == tailsDue_.end())
        return;
    MovableTerminal* pane = found->second.get();
    tailsDue_.erase(found);
    readHere_.erase(id);
    observation_.screensAwaited.erase(id);
    std::string tail;
    if (pane) {
        HandoffFigures::stage("reading stopped " + id);
        PtyProcess& process = pane->process();
        // The output waiting to be shown when the reading stops, megabytes
        // of it from a busy program, is shown here as the held output is,
        // a slice a turn.
        pane->holdOutput();
        process.stopReading(!inputGone_);
        tail = process.takeDelivered();
        pane->releaseHeldOutput();
    }
    if (send) {
        screensProgressed({});
        connection_->send(HandoffMessages::ScreenTail{id, std::move(tail)}, {}, confirmation());
    }
    endScreens();
    if (auto screens = std::move(screensAfterTail_); screens && screens->captureWaiting) {
        screens->captureWaiting = false;
        captureScreen(std::move(screens));
    }
}

// One more of the screens `ready` waits for is captured, starts being
// captured (`ahead`: its allowance to be captured), is sent (its allowance
// to be rebuilt over there) or in place: their limit starts again from
// here. Nothing once they are all out.
void HandoffSender::screensProgressed(WatchdogVerdict::Seconds ahead) {
    if (!observation_.screensGoingSince)
        return;
    const SteadyClock::time_point at = now() + std::chrono::duration_cast<SteadyClock::duration>(ahead);
    if (!observation_.screensProgressAt || *observation_.screensProgressAt < at)
        observation_.screensProgressAt = at;
}

// ---- what the new version needs ----

// Counts a message the new version needs as not yet written; the answer
// comes to `written`.
HandoffConnection::Completion HandoffSender::confirmation() {
    ++unconfirmed_;
    std::weak_ptr<HandoffSender> weak = weak_from_this();
    return [weak](std::optional<std::string> error) {
        if (auto self = weak.lock())
            self->written(std::move(error));
    };
}

// A message the new version needs was written, or not: then it lacks a
// session's terminal, screen or output, and the update rolls back with
// every session here. The last one written lets a due commit go ahead.
void HandoffSender::written(std::optional<std::string> error) {
    --unconfirmed_;
    if (stage_ == Stage::finished || stage_ == Stage::takingBack)
        return;
    if (error) {
        Log::write("handoff", "a message for the new version was not written: " + *error);
        rollBack(RollbackReason::handoffFailed);
        return;
    }
    if (unconfirmed_ > 0)
        return;
    if (quitting_)
        commit(false);
    else if (stage_ == Stage::watching)
        applyVerdict();
}

void HandoffSender::release() {
    observation_.readyAt = now();
    if (auto host = host_.lock())
        host->handoffRelease();
    // The window where it is now: it may have moved or changed size since
    // the welcome, and the new version's shows there.
    HandoffMessages::Released released;
    if (store_) {
        HandoffStoreRecord now = store_->storeRecord();
        released.windowFrame = std::move(now.windowFrame);
        released.windowClientArea = std::move(now.windowClientArea);
    }
    // The control socket goes along to a new version that listens on it:
    // a client connecting meanwhile waits in its queue, never refused.
    int control = -1;
    if (auto host = host_.lock(); host && ready_ && ready_->takesControlSocket)
        if (const int kept = host->controlSocketToPass(); kept >= 0)
            control = ::fcntl(kept, F_DUPFD_CLOEXEC, 0);
    if (control < 0) {
        connection_->send(released, {}, confirmation());
    } else {
        connection_->send(released, {control}, [control, done = confirmation()](std::optional<std::string> error) {
            ::close(control);
            done(std::move(error));
        });
    }
    stage_ = Stage::watching;
    if (keyboardHandOver_)
        return; // the windows stay, and take input, until the new version has the keyboard
    // A new version that does not take the keyboard over: input typed here
    // from now on goes nowhere, and the windows go as it shows its own.
    stopInputHere();
    std::weak_ptr<HandoffSender> weak = weak_from_this();
    MainQueue::post([weak] {
        if (auto self = weak.lock(); self && self->stage_ == Stage::watching)
            if (auto host = self->host_.lock())
                host->putWindowsAside();
    });
}

// Input typed here from now on reaches no program; what was typed before
// still goes.
void HandoffSender::stopInputHere() {
    inputGone_ = true;
    for (const auto& [id, handle] : inputPanes_)
        if (MovableTerminal* pane = handle.get())
            pane->process().stopForwardingInput();
}

// The new version has the keyboard: every key the windows here got, and
// every Return promised after a text, reaches its terminal, the windows go,
// and what this side had not written goes to the new version, which writes
// it before the input it held meanwhile. On a turn of its own: the windows
// run the event loop to take the last keys.
void HandoffSender::handOverKeyboard() {
    if (inputGone_ || keyboardDue_)
        return;
    keyboardDue_ = true;
    std::weak_ptr<HandoffSender> weak = weak_from_this();
    MainQueue::post([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        self->keyboardDue_ = false;
        if (self->inputGone_ || self->stage_ != Stage::watching)
            return;
        if (auto host = self->host_.lock())
            host->putWindowsAside();
        // The trial may have ended while the windows took their last keys.
        if (self->inputGone_ || self->stage_ != Stage::watching)
            return;
        self->inputGone_ = true;
        HandoffMessages::InputHandedOver message;
        for (const auto& [id, handle] : self->inputPanes_)
            if (MovableTerminal* pane = handle.get())
                if (std::string rest = pane->handOverInput(); !rest.empty())
                    message.input[id] = std::move(rest);
        HandoffFigures::stage("input handed over");
        self->connection_->send(std::move(message), {}, self->confirmation());
    });
}

// ---- the watch ----

void HandoffSender::tick() {
    if (stage_ == Stage::finished)
        return;
    endTailsOfEndedPrograms();
    if (observation_.readyAt) {
        const auto at = now();
        auto track = [&](const std::string& id, int fd) {
            // Output waiting on a terminal this side still reads waits for
            // this side: for its capture, which waits on the new version
            // only for its taking over (its heartbeat) and for the screen
            // in place before it, or for its own screen in place, whose
            // wait has a limit of its own (`screensAwaited`). A flood there
            // is no stall of the new version.
            if (readHere_.count(id)) {
                observation_.terminals.erase(id);
                return;
            }
            TerminalStallTracker tracker = observation_.terminals[id];
            const std::uint64_t count = bytesRead_.count(id) ? bytesRead_.at(id) : 0;
            if (!outputWaiting(fd)) {
                tracker.stalledSince.reset();
            } else if (!tracker.stalledSince || tracker.bytesAtStall != count) {
                tracker.stalledSince = at;
                tracker.bytesAtStall = count;
            }
            observation_.terminals[id] = tracker;
        };
        for (const auto& [id, terminal] : held_)
            track(id, terminal.fd);
        for (const auto& c : created_)
            track(c.record.id, c.terminal.fd);
    }
    applyVerdict();
}

// A screen sent while its terminal is read here, whose program has ended
// since (its end read here): a new version that closed the session without
// saying so (one that does not hear of it before the trial) never says the
// screen is in place. Its last output goes as the tail after the screen,
// which a new version that kept the session shows, and nothing waits for
// it any more. Only for the screens after `ready`: a new version takes
// the tail of one of those whenever it comes after the screen, and of one
// before `ready` only once it said it is in place.
void HandoffSender::endTailsOfEndedPrograms() {
    if (!observation_.readyAt)
        return;
    std::vector<std::string> ended;
    for (const auto& [id, handle] : tailsDue_)
        if (MovableTerminal* pane = handle.get();
            pane && observation_.screensAwaited.count(id) && !pane->process().running())
            ended.push_back(id);
    for (const std::string& id : ended)
        endTail(id, true);
}

void HandoffSender::stopTimer() { watchTicket_.cancel(); }

// Panes still read here stop: the new version keeps them (`keep`), or
// they carry on here as they were, their screen never captured.
void HandoffSender::endReadingOn(bool keep) {
    for (const MovableTerminalHandle& handle : std::exchange(readingOn_, {}))
        if (MovableTerminal* pane = handle.get()) {
            if (keep) {
                pane->process().stopReading(false);
                pane->process().takeDelivered();
            } else
                pane->process().cancelDetach();
        }
}

void HandoffSender::commit(bool sendCommit) {
    stage_ = Stage::finished;
    memoryHold_.reset();
    stopTimer();
    endReadingOn(true);
    if (sendCommit) {
        connection_->send(HandoffMessages::Commit{});
        connection_->flush();
    }
    for (const auto& [id, terminal] : held_)
        ::close(terminal.fd);
    held_.clear();
    for (const auto& c : created_)
        ::close(c.terminal.fd);
    created_.clear();
    connection_->shutdown();
    if (auto host = host_.lock())
        host->senderCommitted();
}

// A new version that still runs and offered its screens back is asked for
// them first, from the cut-over on: what the programs printed since is on
// them. One whose main thread stopped answering cannot send them, and a
// wait for them would only keep the sessions longer.
void HandoffSender::rollBack(RollbackReason reason) {
    const bool cutOver = !held_.empty() || !created_.empty();
    const bool offers = ready_ ? ready_->givesScreensBack : givesScreensBackEarly_;
    if (cutOver && offers && !observation_.newVersionExited && !observation_.reportedFailure &&
        reason != RollbackReason::mainThreadHung) {
        takeBack(reason);
        return;
    }
    finishRollBack(reason);
}

void HandoffSender::takeBack(RollbackReason reason) {
    stage_ = Stage::takingBack;
    stopTimer();
    takingBackFor_ = reason;
    HandoffMessages::TakeBack message;
    if (!host_.expired()) {
        auto scrollback = [this](const std::string& id) { return store_ ? store_->captureScrollback(id) : 1000; };
        for (const auto& [id, terminal] : held_)
            message.scrollback[id] = scrollback(id);
        for (const auto& c : created_)
            message.scrollback[c.record.id] = scrollback(c.record.id);
    }
    // A new version that cannot be asked, or does not answer in time,
    // gives nothing back.
    std::weak_ptr<HandoffSender> weak = weak_from_this();
    connection_->send(message, {}, [weak](std::optional<std::string> error) {
        if (auto self = weak.lock(); self && error && self->stage_ == Stage::takingBack)
            self->finishRollBack(self->takingBackFor_);
    });
    takeBackTicket_ = options_.scheduler->after(options_.takeBackLimit, [weak] {
        if (auto self = weak.lock(); self && self->stage_ == Stage::takingBack)
            self->finishRollBack(self->takingBackFor_);
    });
}

void HandoffSender::finishRollBack(RollbackReason reason) {
    stage_ = Stage::finished;
    memoryHold_.reset();
    stopTimer();
    endReadingOn(false);
    takeBackTicket_.cancel(); // may be the caller: a ticket allows it
    connection_->shutdown();
    HandoffReclaim reclaim;
    reclaim.trial =
        observation_.readyAt ? std::chrono::duration<double>(now() - *observation_.readyAt).count() : 0.0;
    reclaim.terminals = std::move(held_);
    reclaim.created = std::move(created_);
    reclaim.closed = closedIDs_;
    reclaim.latest = latest_;
    reclaim.screens = std::move(screensBack_);
    reclaim.input = std::move(inputBack_);
    held_.clear();
    created_.clear();
    auto host = host_.lock();
    // What it read is counted once it can read no more.
    if (host)
        host->endNewVersion();
    reclaim.outputLost = outputLost(reclaim);
    if (host)
        host->senderRolledBack(reason, std::move(reclaim));
    else {
        // Nobody takes them: closed rather than leaked.
        for (const auto& [id, terminal] : reclaim.terminals)
            ::close(terminal.fd);
        for (const auto& c : reclaim.created)
            ::close(c.terminal.fd);
    }
}

} // namespace zorvik

namespace zorvik {

// The sessions whose output the new version may have read since the cut-over
// and did not give back: what it read is gone, and they say so. With its
// count of what it read, exactly those it read anything of; without one,
// every session it had. A terminal this side read on until the end, and a
// session closed there, lose nothing.
std::vector<std::string> HandoffSender::outputLost(const HandoffReclaim& reclaim) const {
    std::optional<std::map<std::string, std::uint64_t>> counts;
    if (talliesReads_ && options_.readTally)
        counts = options_.readTally();
    std::set<std::string> had;
    for (const auto& [id, terminal] : reclaim.terminals)
        had.insert(id);
    for (const auto& c : reclaim.created)
        had.insert(c.record.id);
    std::vector<std::string> lost;
    for (const std::string& id : had) {
        if (reclaim.screens.count(id) || readHere_.count(id) ||
            std::find(reclaim.closed.begin(), reclaim.closed.end(), id) != reclaim.closed.end())
            continue;
        const bool read = counts ? counts->count(id) && counts->at(id) > 0 : true;
        if (read)
            lost.push_back(id);
    }
    return lost;
}

} // namespace zorvik
