// Privacy: the usage-report switch, the install identifier and the legal
// pages.
#include "catalog/AppConfig.h"
#include "ui/kit/LinkButtons.h"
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

namespace zorvik::SettingsSections {
namespace {

// What this build does with the switch, said as it is: whether it starts
// on, and whether reports can leave the computer at all.
QString reportingCaption(bool onByDefault, bool hasDestination) {
    // Both openings end in "Zorvik reports" so that the shared text appended next, which starts
    // with a space, completes either sentence.
    QString first = onByDefault ? "On by default. Zorvik reports"
                                : "Off by default in this build. Switched on, Zorvik reports";
    first += " which features get used, counts in coarse bands rather than exact numbers, and the crash reports "
             "Zorvik collects.";
    if (!hasDestination)
        first += " This build has no address to send them to, so nothing leaves this computer.";
    // The blank line starts a second paragraph; it survives because caption labels are plain text,
    // where line breaks are kept.
    return first + QString::fromUtf8("\n\nIt never sends terminal output, session titles, working directories, git "
                                     "branches, AI summaries, file paths or anything you type \u2014 the event format "
                                     "has no way to carry text at all.");
}

} // namespace

// Builds the rows from top to bottom. The services are read once here, so the opt-out note, the
// caption's wording and the choice of legal links stay as they were at build time, while the
// install ID follows the settings through a page refresher. That refresher holds page.config by
// reference, so the config must outlive it.
SettingsSection* privacy(SettingsPage& page) {
    AppConfig& c = page.config;
    auto* s = new SettingsSection("Privacy", "privacy telemetry analytics usage crash report diagnostics anonymous "
                                             "opt in out data sharing do not track donottrack environment policy "
                                             "terms of use legal");
    s->setObjectName("section.privacy");
    // An unset answer counts as no opt-out and leaves the switch usable.
    const bool optedOut = page.services.telemetryDisabledByEnvironment.value_or(false);

    // The switch and its notes share one widget because a search shows or hides whole rows, so the
    // explanation goes wherever the switch does. It has no parent until addRow moves it into the
    // section's box.
    auto* sharing = new QWidget;
    auto* column = columnLayout(sharing, {}, 4);
    QCheckBox* share = SettingsControls::flag<SettingId::telemetryEnabled>(page,
                                                                           "Share anonymous usage & crash reports");
    share->setObjectName("telemetryEnabled");
    share->setParent(sharing);
    // This only greys the box; the opt-out does not write the saved setting here.
    share->setEnabled(!optedOut);
    column->addWidget(share);
    if (optedOut) {
        QLabel* note = SettingsWidgets::caption(
            "Switched off for this launch by DO_NOT_TRACK in Zorvik's environment. Nothing is sent and no "
            "identifier is created while it is set.",
            sharing);
        note->setObjectName("environmentOptOut");
        column->addWidget(note);
    }
    // With both answers unset, the text opens with "Off by default in this build" and adds that
    // there is no address to send to.
    QLabel* reporting = SettingsWidgets::caption(reportingCaption(page.services.telemetryOnByDefault.value_or(false),
                                                                  page.services.telemetryHasDestination.value_or(false)),
                                                 sharing);
    reporting->setObjectName("reportingNote");
    column->addWidget(reporting);
    s->addRow(sharing, "telemetry analytics usage crash anonymous opt in out share do not track donottrack environment")
        ->setObjectName("row.telemetry");

    auto* identity = new QWidget;
    auto* idColumn = columnLayout(identity, {}, 2);
    QLabel* id = SettingsWidgets::monoValue({});
    id->setObjectName("installID");
    QWidget* idRow = SettingsWidgets::labelled("Install ID", id, identity);
    idColumn->addWidget(idRow);
    // onRefresh also runs this at once, which fills the label created empty above. A long
    // identifier is cut to its first eight characters, "0123456789ab" showing as "01234567"; a
    // shorter one is shown whole, since substr stops at the end of the string.
    page.onRefresh([&c, id] {
        const auto& value = c.telemetryInstallID();
        id->setText(value ? QString::fromStdString(value->substr(0, 8)) : "none");
    });
    idColumn->addWidget(SettingsWidgets::caption("A random identifier, not tied to you or your computer, and replaced "
                                                 "with a new one every day. Turning the toggle off deletes it.",
                                                 identity));
    s->addRow(identity, "install id identifier reset anonymous daily day")->setObjectName("row.installID");

    // A legal page without an address in this build is left out.
    const bool privacyLink = LinkButtons::openable(page.services.privacyPolicyUrl);
    const bool termsLink = LinkButtons::openable(page.services.termsOfUseUrl);
    // With neither address no row is added, so the box does not end in an empty line.
    if (privacyLink || termsLink) {
        auto* links = new QWidget;
        auto* line = rowLayout(links, {}, 14);
        // Equal stretches before and after the links keep them centred, whether one or both are
        // there.
        line->addStretch(1);
        if (privacyLink)
            line->addWidget(
                LinkButtons::make("Privacy Policy", page.services.privacyPolicyUrl, page.services.openUrl, {}, links));
        if (termsLink)
            line->addWidget(
                LinkButtons::make("Terms of Use", page.services.termsOfUseUrl, page.services.openUrl, {}, links));
        line->addStretch(1);
        s->addRow(links, "privacy policy terms of use legal")->setObjectName("row.legal");
    }
    return s;
}

} // namespace zorvik::SettingsSections
