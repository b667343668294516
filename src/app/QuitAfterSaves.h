#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>

class QMessageBox;
class QPushButton;
class QWidget;

namespace zorvik {

class AppConfig;
class HandoffState;
class StateFile;

// The application's quit, once what the settings and the session list have
// on their way to the disk has landed. The event loop turns meanwhile, so
// the window keeps drawing and answering; a healthy disk lets the quit go
// on within a turn or two. A disk that does not answer (a hung network
// mount, a dying USB stick) is said after noticeDelay in a box over the
// window ("Saving settings — the disk is not answering"), which offers to
// quit anyway, and to stay for a quit the user asked for. A quit asked by
// a signal (the session manager's SIGTERM) waits signalWait at most, then
// goes on. Either way the saves' own last waits, after the loop has ended,
// are held to the same bound, and what the disk did not take is logged.
// Main thread; the settings, the state file and the handoff state outlive
// this.
class QuitAfterSaves final : public QObject {
public:
    enum class Asker { user, signal };

    // How long a quit waits for the disk before the window says so.
    static constexpr std::chrono::milliseconds noticeDelay{1000};
    // How long a quit asked by a signal waits for the disk at most, and
    // how long the last saves wait once the loop has ended.
    static constexpr std::chrono::seconds signalWait{10};

    QuitAfterSaves(AppConfig& config, StateFile& stateFile, const HandoffState& handoff, QObject* parent = nullptr);
    ~QuitAfterSaves() override;

    // Quits once the saves asked for until now have ended (they are
    // written now), leaving the event loop with 0. `window` is where the
    // box shows (on its own when none or hidden). A signal while a quit
    // the user asked for waits bounds that wait from then on.
    void request(Asker asker, QWidget* window);
    // A quit waits for the disk.
    bool waiting() const { return waiting_; }
    // The box saying what the quit waits for: shown once the wait is long,
    // gone with the wait.
    QMessageBox* notice() const;

private:
    void oneEnded(bool settings);
    void showNotice();
    void updateNotice();
    void leave(bool gaveUp);
    void stay();

    AppConfig& config_;
    StateFile& stateFile_;
    const HandoffState& handoff_;
    bool waiting_ = false;
    Asker asker_ = Asker::user;
    // Which files the quit still waits for.
    bool settingsOnTheirWay_ = false;
    bool sessionsOnTheirWay_ = false;
    // Tells the ends of the saves one wait asked for from those of a wait
    // the user called off.
    std::uint64_t wait_ = 0;
    std::chrono::steady_clock::time_point signalDeadline_;
    QPointer<QWidget> window_;
    QTimer noticeTimer_;
    QTimer signalTimer_;
    QPointer<QMessageBox> notice_;
    QPointer<QPushButton> stayButton_;
    // Lets an end told from the writing thread find this object still here.
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

} // namespace zorvik
