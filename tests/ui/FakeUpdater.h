/*
 * Stands in for the real updater in interface tests, with no network, disk or clock behind it. A
 * test writes the public fields, the overridden getters hand them back, and the operations are
 * logged as short strings in call order. Code under test learns of a new state through the changed
 * signal, which the setters emit but a plain write to a field does not. A small builder supplies
 * releases to go with it.
 */
#pragma once

#include "update/Updater.h"

#include <QUrl>

#include <string>
#include <vector>

namespace zorvik::test {

// An updater whose every readable value the test sets, and which notes the
// operations called on it.
class FakeUpdater final : public Updater {
public:
    UpdatePhase phase_;
    std::optional<Time> lastCheck_;
    bool handingOver_ = false;
    bool showUpToDate_ = false;
    std::optional<HandoffNotice> notice_;
    bool dismissed_ = false;
    std::optional<Time> later_;
    UpdateEligibility eligibility_{UpdateEligibility::Kind::eligible, ""};
    std::optional<std::string> staged_;
    bool onQuit_ = false;
    bool withoutQuitting_ = false;
    std::optional<bool> setting_;
    // A fixed moment, 24 × 365 × 56 = 490,560 hours or 20,440 days after the clock's epoch. Time
    // stands still until a test assigns another value.
    Time now_ = Time(std::chrono::hours(24 * 365 * 56));
    std::vector<std::string> calls;
    // The addresses handed to the browser; `browserTakes` says whether one
    // took them.
    std::vector<QUrl> browsed;
    bool browserTakes = true;

    UpdatePhase phase() const override { return phase_; }
    std::optional<Time> lastCheck() const override { return lastCheck_; }
    bool handingOver() const override { return handingOver_; }
    bool showUpToDate() const override { return showUpToDate_; }
    std::optional<HandoffNotice> handoffNotice() const override { return notice_; }
    bool bannerDismissed() const override { return dismissed_; }
    std::optional<Time> laterUntil() const override { return later_; }
    UpdateEligibility eligibility() const override { return eligibility_; }
    std::optional<std::string> stagedVersion() const override { return staged_; }
    bool willInstallOnQuit() const override { return onQuit_; }
    bool canUpdateWithoutQuitting() const override { return withoutQuitting_; }
    std::optional<bool> updatesWithoutQuittingSetting() const override { return setting_; }
    // Has no field behind it, so callers find no folder in any test.
    std::optional<std::filesystem::path> updatesFolder() const override { return std::nullopt; }
    Time now() const override { return now_; }

    // The value and the log entry are in place before the signal goes out, so a directly connected
    // slot already reads the new state. The two setters below keep the same order.
    void setBannerDismissed(bool d) override {
        dismissed_ = d;
        calls.push_back(d ? "dismiss" : "undismiss");
        emit changed();
    }
    void setLaterUntil(std::optional<Time> until) override {
        later_ = until;
        calls.push_back("later");
        emit changed();
    }
    void clearHandoffNotice() override {
        notice_.reset();
        calls.push_back("ok");
        emit changed();
    }
    // This and the operations below only log the call: the phase stays as it was and no signal is
    // emitted. A test plays the outcome itself through set().
    void check(bool user) override { calls.push_back(user ? "check(user)" : "check"); }
    void install(const Appcast::Release& r) override { calls.push_back("install " + r.version); }
    void installAndRelaunch() override { calls.push_back("restart"); }
    void allowAgain(const std::string& v) override { calls.push_back("allowAgain " + v); }
    void openDownload(const Appcast::Release& r) override { calls.push_back("openDownload " + r.version); }
    void updateWithoutQuitting() override { calls.push_back("updateNow"); }
    // The address is noted even when browserTakes is false, so a refused opening can be checked
    // too. It goes to its own list, not to calls.
    bool openInBrowser(const QUrl& address) override {
        browsed.push_back(address);
        return browserTakes;
    }

    // Moves the phase and announces it, without an entry in calls, so the log holds only what the
    // code under test did.
    void set(UpdatePhase p) {
        phase_ = std::move(p);
        emit changed();
    }
};

inline Appcast::Release release(const std::string& version, bool notes = true, bool report = true) {
    Appcast::Release r;
    r.version = version;
    r.url = QUrl(QString::fromStdString("https://example.invalid/Zorvik-" + version + ".tar.gz"));
    if (notes)
        r.notesURL = QUrl("https://example.invalid/notes");
    if (report)
        r.reportURL = QUrl("https://example.invalid/issues/new");
    return r;
}

} // namespace zorvik::test
