#include "app/QuitAfterSaves.h"

#include "catalog/AppConfig.h"
#include "catalog/HandoffRole.h"
#include "handoff/HandoffState.h"
#include "models/StateFile.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "ui/AlertBox.h"
#include "ui/WindowPrefs.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

#include <string>

namespace zorvik {

namespace {

// What the quit waits for, as the box's title says it.
std::string waitingFor(bool settings, bool sessions) {
    const char* what = settings && sessions ? "settings and the session list"
                       : settings           ? "settings"
                                            : "the session list";
    return std::string("Saving ") + what + " \u2014 the disk is not answering";
}

std::string quitWaitText(QuitAfterSaves::Asker asker) {
    const std::string bound = asker == QuitAfterSaves::Asker::signal
                                  ? ", within " + std::to_string(QuitAfterSaves::signalWait.count()) + " seconds"
                                  : "";
    return "Zorvik quits as soon as the disk takes them" + bound +
           ". Quitting now loses the changes it has not saved.";
}

} // namespace

QuitAfterSaves::QuitAfterSaves(AppConfig& config, StateFile& stateFile, const HandoffState& handoff, QObject* parent)
    : QObject(parent), config_(config), stateFile_(stateFile), handoff_(handoff) {
    noticeTimer_.setSingleShot(true);
    connect(&noticeTimer_, &QTimer::timeout, this, [this] { showNotice(); });
    // The bound is a promise to the session manager: a coarse timer may
    // fire a twentieth early, so this one is precise.
    signalTimer_.setSingleShot(true);
    signalTimer_.setTimerType(Qt::PreciseTimer);
    connect(&signalTimer_, &QTimer::timeout, this, [this] {
        Log::write("quit", "Zorvik was asked to quit and the disk did not answer within " +
                               std::to_string(signalWait.count()) + " seconds: it quits without waiting longer.");
        leave(true);
    });
}

QuitAfterSaves::~QuitAfterSaves() {
    if (notice_)
        delete notice_.data();
}

QMessageBox* QuitAfterSaves::notice() const { return notice_.data(); }

void QuitAfterSaves::request(Asker asker, QWidget* window) {
    if (waiting_) {
        if (asker == Asker::signal && asker_ == Asker::user) {
            asker_ = Asker::signal;
            signalDeadline_ = std::chrono::steady_clock::now() + signalWait;
            signalTimer_.start(signalWait);
            updateNotice();
        } else if (notice_) {
            notice_->raise();
            notice_->activateWindow();
        }
        return;
    }
    waiting_ = true;
    asker_ = asker;
    window_ = window;
    const std::uint64_t wait = ++wait_;
    if (asker == Asker::signal) {
        signalDeadline_ = std::chrono::steady_clock::now() + signalWait;
        signalTimer_.start(signalWait);
    }
    settingsOnTheirWay_ = true;
    sessionsOnTheirWay_ = true;
    // The last picture of the sessions goes now, while the loop still
    // turns; the store's own quit then finds nothing new to write.
    if (storeServicesRun(handoff_.role))
        stateFile_.save();
    stateFile_.afterWrites([alive = std::weak_ptr<const bool>(alive_), this, wait](const auto&) {
        MainQueue::post([alive, this, wait] {
            if (alive.lock() && wait == wait_)
                oneEnded(false);
        });
    });
    config_.afterSaves([alive = std::weak_ptr<const bool>(alive_), this, wait](const auto&) {
        if (alive.lock() && wait == wait_)
            oneEnded(true);
    });
    if (waiting_)
        noticeTimer_.start(noticeDelay);
}

void QuitAfterSaves::oneEnded(bool settings) {
    if (!waiting_)
        return;
    (settings ? settingsOnTheirWay_ : sessionsOnTheirWay_) = false;
    if (settingsOnTheirWay_ || sessionsOnTheirWay_) {
        updateNotice();
        return;
    }
    leave(false);
}

void QuitAfterSaves::showNotice() {
    if (!waiting_ || notice_)
        return;
    Log::write("quit", waitingFor(settingsOnTheirWay_, sessionsOnTheirWay_) + ": Zorvik waits before it quits.");
    StoreAlert alert;
    alert.message = waitingFor(settingsOnTheirWay_, sessionsOnTheirWay_);
    alert.informative = quitWaitText(asker_);
    alert.buttons = {"Quit Anyway"};
    if (asker_ == Asker::user)
        alert.buttons.push_back("Cancel");
    alert.destructive = true;
    QMessageBox* box = AlertBox::build(window_ && window_->isVisible() ? window_.data() : nullptr, alert);
    notice_ = box;
    for (QAbstractButton* b : box->buttons())
        if (b->property("alertIndex").toInt() == 1)
            stayButton_ = qobject_cast<QPushButton*>(b);
    connect(box, &QMessageBox::buttonClicked, this, [this](QAbstractButton* clicked) {
        if (clicked->property("alertIndex").toInt() == 0) {
            Log::write("quit", "Zorvik quits without waiting longer for the disk, as asked.");
            leave(true);
        } else {
            stay();
        }
    });
    box->open();
}

void QuitAfterSaves::updateNotice() {
    if (!notice_)
        return;
    notice_->setText(QString::fromStdString(waitingFor(settingsOnTheirWay_, sessionsOnTheirWay_)));
    notice_->setInformativeText(QString::fromStdString(quitWaitText(asker_)));
    // A quit a signal asked for is not called off from here.
    if (asker_ == Asker::signal && stayButton_) {
        notice_->removeButton(stayButton_);
        stayButton_->deleteLater();
    }
}

void QuitAfterSaves::leave(bool gaveUp) {
    if (!waiting_)
        return;
    waiting_ = false;
    ++wait_;
    noticeTimer_.stop();
    signalTimer_.stop();
    // The saves' last waits, once the loop has ended: none when the user
    // or the bound gave up on the disk; otherwise bounded all the same, so
    // that a disk that stops answering now cannot hold the quit.
    const auto now = std::chrono::steady_clock::now();
    const auto deadline = gaveUp                     ? now
                          : asker_ == Asker::signal ? std::max(now, signalDeadline_)
                                                     : now + signalWait;
    config_.waitForDiskNoLaterThan(deadline);
    stateFile_.waitForDiskNoLaterThan(deadline);
    WindowPrefs::waitForDiskNoLaterThan(deadline);
    if (notice_) {
        notice_->hide();
        notice_->deleteLater();
    }
    QCoreApplication::exit(0);
}

void QuitAfterSaves::stay() {
    if (!waiting_)
        return;
    waiting_ = false;
    ++wait_; // the saves go on; their end no longer quits
    noticeTimer_.stop();
    signalTimer_.stop();
    Log::write("quit", "The quit was called off while the disk did not answer; the saves go on.");
    if (notice_)
        notice_->deleteLater();
}

} // namespace zorvik
