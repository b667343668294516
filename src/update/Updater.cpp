/*
 * Answers the state queries with fixed idle values and ignores most requests, so callers can use
 * an updater before a real one is set. The parts that do work are the ledger edit, the clock, the
 * deadline test and the web address filter, which ends in the overridable openInBrowser. One
 * process-wide slot holds the current updater and is never left empty.
 */
#include "update/Updater.h"

#include "update/RollbackLedger.h"
#include "update/UpdateInstaller.h"

#include <QDesktopServices>

namespace zorvik {

namespace {

// Created on first use and returned by reference, so that setCurrent can replace the pointer
// itself.
std::shared_ptr<Updater>& slot() {
    static std::shared_ptr<Updater> updater = std::make_shared<Updater>();
    return updater;
}

} // namespace

Updater::Updater() = default;
Updater::~Updater() = default;

UpdatePhase Updater::phase() const { return UpdatePhase::idle(); }
std::optional<Updater::Time> Updater::lastCheck() const { return std::nullopt; }
bool Updater::handingOver() const { return false; }
bool Updater::showUpToDate() const { return false; }
std::optional<HandoffNotice> Updater::handoffNotice() const { return std::nullopt; }
bool Updater::bannerDismissed() const { return false; }
std::optional<Updater::Time> Updater::laterUntil() const { return std::nullopt; }
UpdateEligibility Updater::eligibility() const { return UpdateEligibility::bareBuild(); }
std::optional<std::string> Updater::stagedVersion() const { return std::nullopt; }
bool Updater::willInstallOnQuit() const { return false; }
bool Updater::canUpdateWithoutQuitting() const { return false; }
std::optional<bool> Updater::updatesWithoutQuittingSetting() const { return std::nullopt; }
Updater::Time Updater::now() const { return std::chrono::system_clock::now(); }

std::optional<std::filesystem::path> Updater::updatesFolder() const {
    const auto folder = UpdateInstaller::supportDirectory();
    // The result holds either a path or some other alternative; the latter is reduced to none
    // here.
    if (const auto* path = std::get_if<std::filesystem::path>(&folder))
        return *path;
    return std::nullopt;
}

void Updater::setBannerDismissed(bool) {}
void Updater::setLaterUntil(std::optional<Time>) {}
void Updater::clearHandoffNotice() {}
void Updater::check(bool) {}
void Updater::install(const Appcast::Release&) {}
void Updater::installAndRelaunch() {}
void Updater::openDownload(const Appcast::Release&) {}
void Updater::updateWithoutQuitting() {}

void Updater::allowAgain(const std::string& version) {
    RollbackLedger::allow(version, updatesFolder());
    emit changed();
}

void Updater::userCheck() { check(true); }

// The deadline itself no longer counts: with `until` at 10:00, 09:59 gives true and 10:00 gives
// false.
bool Updater::isLater(std::optional<Time> until, Time now) { return until && now < *until; }

bool Updater::openWebAddress(const QUrl& address) {
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || (scheme != "http" && scheme != "https") || address.host().isEmpty())
        return false;
    return openInBrowser(address);
}

bool Updater::openInBrowser(const QUrl& address) { return QDesktopServices::openUrl(address); }

Updater& Updater::current() { return *slot(); }

void Updater::setCurrent(std::shared_ptr<Updater> updater) {
    slot() = updater ? std::move(updater) : std::make_shared<Updater>();
}

} // namespace zorvik
