// Updates: the running version, what this build may do, the three update
// switches, a skipped version, the rolled-back versions, and the slot
// where the update checker puts "Check Now" and its status line.
#include "catalog/AppConfig.h"
#include "platform/AppVersion.h"
#include "update/RollbackLedger.h"
#include "update/UpdateInstaller.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsSection.h"
#include "ui/settings/SettingsSections.h"
#include "ui/settings/SettingsWidgets.h"
#include "ui/kit/BoxLayouts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace zorvik::SettingsSections {
namespace {

UpdateEligibility eligibilityOf(const SettingsPage& page) {
    if (page.services.updates.eligibility)
        return page.services.updates.eligibility();
    return UpdateEligibility::bareBuild();
}

std::optional<std::filesystem::path> updatesFolder(const SettingsPage& page) {
    if (page.services.updates.updatesFolder)
        return page.services.updates.updatesFolder();
    auto folder = UpdateInstaller::supportDirectory();
    if (auto* path = std::get_if<std::filesystem::path>(&folder))
        return *path;
    return std::nullopt;
}

bool webAddress(const QUrl& url) {
    return url.isValid() && (url.scheme() == "http" || url.scheme() == "https") && !url.host().isEmpty();
}

QWidget* row(QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* line = rowLayout(w, {}, 8);
    return w;
}

// The rolled-back versions as the ledger lists them, read again each time
// the window opens and after "Allow Again": the newest shownEntries of
// them, with a line saying how many there are when that is more, and the
// sentence of a ledger that could not be read. The ledger's size cap keeps
// the read itself short.
class RolledBackRows : public QWidget {
public:
    static constexpr std::size_t shownEntries = 20;

    explicit RolledBackRows(SettingsPage& page) : page_(page) {
        column_ = columnLayout(this, {}, 4);
    }

    bool empty() const { return reading_.entries.empty() && reading_.problem.empty(); }

    void reload() {
        reading_ = RollbackLedger::read(updatesFolder(page_));
        // The rows go at once (a button of one may be what asked for this),
        // their widgets once control is back in the event loop.
        emptyLayoutLater(column_);
        if (!reading_.problem.empty()) {
            QLabel* problem = SettingsWidgets::caption(QString::fromStdString(reading_.problem));
            problem->setObjectName("rolledBackProblem");
            column_->addWidget(problem);
        }
        const std::vector<RollbackLedger::Entry>& all = reading_.entries;
        const std::size_t shown = std::min(all.size(), shownEntries);
        if (shown < all.size()) {
            QLabel* more = SettingsWidgets::caption(QString("Showing the %1 most recent of %2 rolled-back versions.")
                                                        .arg(shown)
                                                        .arg(all.size()));
            more->setObjectName("rolledBackCount");
            column_->addWidget(more);
        }
        for (std::size_t i = all.size() - shown; i < all.size(); ++i)
            column_->addWidget(entryRow(all[i]));
    }

private:
    QWidget* entryRow(const RollbackLedger::Entry& e) {
        auto* content = row(nullptr);
        auto* line = static_cast<QHBoxLayout*>(content->layout());
        const std::string_view words = rollbackPhrase(e.reason);
        auto* text = SettingsWidgets::monoValue(
            QString::fromStdString(e.version) + " (" +
                QString::fromUtf8(words.data(), static_cast<qsizetype>(words.size())) + ")",
            content);
        text->setObjectName("rolledBackText");
        line->addWidget(text);
        line->addStretch(1);
        if (e.reportURL && webAddress(*e.reportURL)) {
            auto* report = new QPushButton(QString::fromUtf8("Report…"), content);
            report->setObjectName("report");
            const QUrl url = *e.reportURL;
            connect(report, &QPushButton::clicked, report, [this, url] {
                if (page_.services.openUrl)
                    page_.services.openUrl(url);
            });
            line->addWidget(report);
        }
        auto* allow = new QPushButton("Allow Again", content);
        allow->setObjectName("allowAgain");
        const std::string version = e.version;
        connect(allow, &QPushButton::clicked, this, [this, version] {
            if (page_.services.updates.allowAgain)
                page_.services.updates.allowAgain(version);
            else
                RollbackLedger::allow(version, updatesFolder(page_));
            reload();
            if (onReloaded)
                onReloaded();
        });
        line->addWidget(allow);
        QWidget* labelled = SettingsWidgets::labelled("Rolled back", content, this);
        labelled->setObjectName("rolledBack");
        return labelled;
    }

    SettingsPage& page_;
    QVBoxLayout* column_;
    RollbackLedger::Reading reading_;

public:
    std::function<void()> onReloaded;
};

// What stands in for the checker's rows while no update checker is bound:
// a build that takes no updates cannot check.
QWidget* standInCheckerRows() {
    auto* w = row(nullptr);
    auto* line = static_cast<QHBoxLayout*>(w->layout());
    auto* check = new QPushButton("Check Now", w);
    check->setObjectName("checkNow");
    check->setEnabled(false);
    auto* status = SettingsWidgets::caption("Updates are off for this build.", w);
    status->setObjectName("updateStatus");
    status->setWordWrap(false);
    line->addWidget(check);
    line->addWidget(status, 1);
    return w;
}

} // namespace

SettingsSection* updates(SettingsPage& page) {
    AppConfig& c = page.config;
    auto* s = new SettingsSection(
        "Updates", "updates update version upgrade automatic check install download new release changelog skipped");
    s->setObjectName("section.updates");
    const UpdateEligibility eligibility = eligibilityOf(page);
    const bool eligible = eligibility.kind == UpdateEligibility::Kind::eligible;

    QWidget* version = SettingsWidgets::labelled(
        "Current version", SettingsWidgets::monoValue(QString::fromStdString(appVersion())));
    s->addRow(version, "version current")->setObjectName("row.currentVersion");

    if (!eligible) {
        QLabel* reason = SettingsWidgets::caption(QString::fromStdString(eligibility.reason));
        reason->setObjectName("eligibilityReason");
        s->addRow(reason)->setObjectName("row.eligibility");
    }

    // A build that takes no updates never checks: its switch is off and
    // greyed, like "Check Now", while the setting keeps what the user chose
    // for a build that does.
    const auto mayCheck = [&page] { return eligibilityOf(page).kind != UpdateEligibility::Kind::disabled; };
    constexpr SettingId autoCheck = SettingId::updatesCheckAutomatically;
    QCheckBox* checks = SettingsControls::toggle(
        page, "Check for updates automatically", autoCheck, [&c, mayCheck] { return mayCheck() && c.get<autoCheck>(); },
        [&c](bool on) { c.set<autoCheck>(on); });
    page.onRefresh([checks, mayCheck] { checks->setEnabled(mayCheck()); });
    SettingsControls::addSettingRow(*s, checks, "check automatic background updates", settingDescriptor(autoCheck).key);

    if (eligible) {
        SettingsControls::addFlagRow<SettingId::updatesInstallAutomatically>(*s, page,
                                                                             "Download and install them automatically",
                                                                             "install automatic download quit updates");

        QLabel* note = SettingsControls::addCaptionedFlagRow<SettingId::updatesWithoutQuitting>(
            *s, page, "Update without quitting", {},
            "update without quitting sessions keep running background rolling handoff restart quit");
        note->setObjectName("updatesWithoutQuittingNote");
        page.onRefresh([&c, note] {
            note->setText(c.updatesWithoutQuitting()
                              ? QString::fromUtf8("A new version takes over your running sessions once you have not "
                                                  "typed for a minute — none of them close, and Zorvik goes back if "
                                                  "it has a problem.")
                              : "Updates wait for you to restart or quit Zorvik, and every session closes when they "
                                "install.");
        });
    }

    auto* skipped = row(nullptr);
    QLabel* skippedVersion = SettingsWidgets::monoValue({}, skipped);
    skippedVersion->setObjectName("skippedVersion");
    auto* unskip = new QPushButton("Unskip", skipped);
    unskip->setObjectName("unskip");
    skipped->layout()->addWidget(skippedVersion);
    static_cast<QHBoxLayout*>(skipped->layout())->addStretch(1);
    skipped->layout()->addWidget(unskip);
    page.onRefresh([&c, skippedVersion] {
        skippedVersion->setText(QString::fromStdString(c.updatesSkippedVersion().value_or("")));
    });
    QObject::connect(unskip, &QPushButton::clicked, unskip, [&c] { c.setUpdatesSkippedVersion(std::nullopt); });
    s->addRow(SettingsWidgets::labelled("Skipped", skipped), "skipped version reset updates",
              [&c] { return c.updatesSkippedVersion().has_value(); })
        ->setObjectName("row.skipped");

    auto* rolledBack = new RolledBackRows(page);
    rolledBack->setObjectName("rolledBackRows");
    s->addRow(rolledBack, "rolled back rollback failed version report allow again updates",
              [rolledBack] { return !rolledBack->empty(); })
        ->setObjectName("row.rolledBack");
    page.onAppear.push_back([rolledBack] { rolledBack->reload(); });
    rolledBack->onReloaded = [&page] { page.requery(); };

    // The update checker's rows: "Check Now", its status line and the
    // release notes of an offered version.
    QWidget* checker = page.services.updates.checkerRows ? page.services.updates.checkerRows(nullptr)
                                                         : standInCheckerRows();
    s->addRow(checker, "check now updates")->setObjectName("row.checkNow");
    return s;
}

} // namespace zorvik::SettingsSections
