#pragma once

#include "handoff/HandoffReceiver.h"
#include "handoff/HandoffLaunch.h"
#include "handoff/HandoffProcessSeams.h"
#include "platform/Scheduler.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QWindow;

namespace zorvik {

class AppChrome;
class HandoffState;
class StoreHandoff;

// The connection's tries and pauses, and what ends the process; tests
// replace them.
struct ReceivingHandoffOptions : HandoffProcessSeams {
    int connectTries = 30;
    std::chrono::milliseconds connectPause{100};
    // The longest the window shown at the take-over waits for the keyboard
    // it asked for before the running version's windows go anyway (a
    // desktop may keep the keyboard where the user last typed).
    std::chrono::milliseconds keyboardWait{1000};
    // Waits `connectPause` between two connect tries, off the main thread.
    // Unset: sleeps.
    std::function<void(std::chrono::milliseconds)> pauseBetweenTries;
    HandoffReceiverOptions receiver; // fault and oldVersionAlive are the receiving side's own
};

// Where the old version's main window was, and what in it had the keyboard
// beyond the store's own focus.
struct HandoffWindowPlace {
    std::optional<QRect> frame;      // with the window manager's frame
    std::optional<QRect> clientArea; // without it: restored exactly when known
    std::optional<std::string> findBarOf; // the session whose find bar had the keyboard
};

// The new version's side of a live update, in a process launched to
// receive one. It owns the whole of it: the role (`receiving`, then
// `trial`, then `none` after the commit), the connection to the old
// version and the HandoffReceiver that speaks over it.
//
// `begin` connects to the old version's socket (30 tries, 100 ms apart)
// and starts the receiver, which greets, has the store rebuild the
// sessions around the handed-over terminals, replays their screens and
// confirms. At the take-over the store starts its services, the tray icon
// shows and `tookOver` lets the application show its window where the old
// one was and start its own services; after the commit the swap is made
// final and `committed` hands the update schedule back to the application.
// A process that gets no connection, is refused or loses the old version
// before taking over ends with status 0.
//
// Made by the application when it was launched to receive. Main thread
// only; the connect loop, and the removal of the previous version's
// bundle after the commit, run off the main thread through the scheduler,
// whose tickets (held here) bring their answers back while this object
// lives.
class ReceivingHandoff final : public QObject,
                               public HandoffReceiverHost,
                               public std::enable_shared_from_this<ReceivingHandoff> {
    Q_OBJECT
public:
    using Options = ReceivingHandoffOptions;

    // `state` and `chrome` are the application's and outlive this object;
    // the connect loop runs off the main thread through `scheduler`.
    static std::shared_ptr<ReceivingHandoff> make(HandoffState& state, AppChrome& chrome,
                                                  std::shared_ptr<Scheduler> scheduler, Options options = {});
    ~ReceivingHandoff() override;

    // Replaceable until `begin`.
    Options& options() { return options_; }

    // Connects to the old version and starts receiving into `store` (the
    // store's handoff part, which adopts the sessions and reports those
    // opened and closed during the trial); returns at once. Once only.
    void begin(const HandoffLaunch& launch, StoreHandoff* store);

    // The receiver, from the connection to the commit. The store's reports
    // of sessions opened and closed during the trial, and the quit, go to it.
    const std::shared_ptr<HandoffReceiver>& receiver() const { return receiver_; }
    // The listening control socket the running version passed at the
    // release, the caller's from now on; -1 when none came.
    int takeControlSocket() { return receiver_ ? receiver_->takeControlSocket() : -1; }

    // The application showed its window at the take-over, asking for the
    // keyboard when `activate`: once the window has it, or at once when it
    // did not ask, or after `keyboardWait`, the running version is told
    // that its windows get no more keys.
    void windowShown(QWindow* window, bool activate);

    // ---- HandoffReceiverHost ----
    void sessionsAdopted() override;
    void terminalsConnected() override;
    void handoffTakeOver() override;
    void handoffCommitted(bool orphaned) override;
    void abandonHandoff(const std::string& reason) override;

signals:
    // Connected to the old version; the greeting goes out. What adopting the
    // sessions needs first can be readied now.
    void connected();
    // The sessions are adopted, before the cut-over: the window can be made
    // now, still hidden. Again as the terminals are connected and at the
    // take-over; the application makes it once.
    void windowWanted();
    // The trial begins: the application starts its services and shows its
    // window where the old one was (`place`), in front when `activate`.
    void tookOver(const HandoffWindowPlace& place, bool activate);
    // This version stays: the update schedule is the application's again;
    // `sessions` is how many sessions it now runs, `screensNotWhole` how
    // many of their screens came without some lines or not at all.
    void committed(int sessions, int screensNotWhole);

private:
    ReceivingHandoff(HandoffState& state, AppChrome& chrome, std::shared_ptr<Scheduler> scheduler, Options options);

    void connectedTo(std::optional<int> socket, const HandoffLaunch& launch);
    void keyboardHere();
    bool oldVersionAlive() const;

    HandoffState& state_;
    AppChrome& chrome_;
    std::shared_ptr<Scheduler> scheduler_;
    Options options_;
    std::shared_ptr<HandoffReceiver> receiver_;
    QPointer<StoreHandoff> store_;
    Scheduler::Ticket connecting_; // held until the connect loop's answer is here
    // The wait of the window shown at the take-over for the keyboard.
    QMetaObject::Connection keyboardArrives_;
    Scheduler::Ticket keyboardLimit_;
    // The previous version's bundle being removed after the commit.
    Scheduler::Ticket discarding_;
    int parentPidfd_ = -1; // the old version
};

} // namespace zorvik
