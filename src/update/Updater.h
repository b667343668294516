#pragma once

#include "update/UpdateEligibility.h"
#include "update/UpdatePhase.h"

#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zorvik {

// The updater as the windows, menus, the tray and the control interface
// see it: the update state to show and the operations their buttons call.
// `changed` is emitted after any of the readable values changed.
//
// This base class is the stand-in of a build that updates nothing: idle,
// eligibility `disabled`, operations that do nothing (allowAgain still
// edits the rollback ledger). The application replaces it with the update
// checker before it builds its windows. Main thread only.
class Updater : public QObject {
    Q_OBJECT
public:
    using Time = std::chrono::system_clock::time_point;

    Updater();
    ~Updater() override;

    // ---- read ----
    virtual UpdatePhase phase() const;
    // When the feed was last fetched successfully.
    virtual std::optional<Time> lastCheck() const;
    // A live handoff is being started or runs.
    virtual bool handingOver() const;
    // The short up-to-date notice after a check the user asked for.
    virtual bool showUpToDate() const;
    virtual std::optional<HandoffNotice> handoffNotice() const;
    virtual bool bannerDismissed() const;
    virtual std::optional<Time> laterUntil() const;
    // Decided once per launch.
    virtual UpdateEligibility eligibility() const;
    // The version of a verified staged copy of the `ready` release.
    virtual std::optional<std::string> stagedVersion() const;
    virtual bool willInstallOnQuit() const;
    virtual bool canUpdateWithoutQuitting() const;
    // The settings' "update without quitting", none without settings.
    virtual std::optional<bool> updatesWithoutQuittingSetting() const;
    // The folder holding staged copies and "rollbacks.json"; none when it
    // cannot be had.
    virtual std::optional<std::filesystem::path> updatesFolder() const;
    // The updater's clock.
    virtual Time now() const;

    // The release of the phase (`available`, `ready`, `held`).
    std::optional<Appcast::Release> offeredRelease() const { return phase().offered(); }
    bool disabled() const { return eligibility().kind == UpdateEligibility::Kind::disabled; }

    // ---- written by the banner ----
    virtual void setBannerDismissed(bool dismissed);
    virtual void setLaterUntil(std::optional<Time> until);
    virtual void clearHandoffNotice();

    // ---- operations ----
    virtual void check(bool userInitiated);
    // Downloads and stages `release` at the user's request.
    virtual void install(const Appcast::Release& release);
    // Quits and installs the staged copy on the way out, then reopens.
    virtual void installAndRelaunch();
    // Forgets the rollback of `version` and checks again.
    virtual void allowAgain(const std::string& version);
    // Opens the release notes, else the image, in the browser.
    virtual void openDownload(const Appcast::Release& release);
    // Moves every session to the staged version now (not in this build).
    virtual void updateWithoutQuitting();

    // What every "check for updates" command does: a check the user asked
    // for starts, or the one under way is joined. A banner the user closed
    // stays closed unless the check finds something new (a newer release,
    // or that Zorvik is up to date).
    void userCheck();

    // True exactly when `until` is present and `now` is earlier.
    static bool isLater(std::optional<Time> until, Time now);
    // Opens an http or https address in the browser; anything else opens
    // nothing. False when nothing was opened.
    bool openWebAddress(const QUrl& address);

    // The process's updater (the stand-in until another is set).
    static Updater& current();
    static void setCurrent(std::shared_ptr<Updater> updater);

signals:
    void changed();

protected:
    // Hands a checked web address to the browser; true when one took it.
    // The desktop's browser; an updater of tests sees the addresses.
    virtual bool openInBrowser(const QUrl& address);
};

} // namespace zorvik
