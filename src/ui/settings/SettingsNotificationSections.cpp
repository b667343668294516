// Notifications, and Activity & detection; the alert-sound row they share
// with the terminal's bell.
#include "catalog/AppConfig.h"
#include "catalog/NotificationSoundEvent.h"
#include "models/SessionStore.h"
#include "ui/kit/SymbolPixmaps.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsSection.h"
#include "ui/settings/SettingsSections.h"
#include "ui/settings/SettingsWidgets.h"
#include "ui/kit/BoxLayouts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace zorvik::SettingsSections {
namespace {

// The label is for the user and the value is the sound's own word, which `soundPicker` turns back
// into a sound with `notificationSoundFromString`.
std::vector<SettingsControls::Option> soundOptions() {
    std::vector<SettingsControls::Option> out;
    for (NotificationSound s : allNotificationSounds())
        out.push_back({QString::fromStdString(soundLabel(s)), std::string(toString(s))});
    return out;
}

// The warning shown while the desktop cannot show notifications: there is
// nothing the user can switch here, so it offers no button.
QWidget* permissionRow() {
    auto* row = new QWidget;
    auto* line = rowLayout(row, {}, 8);
    line->setAlignment(Qt::AlignTop);
    auto* icon = new QLabel(row);
    // The symbol is drawn for the label's pixel ratio, so it stays sharp on a scaled display. The
    // ratio is read once, when the row is built.
    icon->setPixmap(SymbolPixmaps::symbol("exclamationmark.triangle.fill", 16, QColor(0xff, 0x95, 0x00),
                                          icon->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignTop);
    auto* text = new QLabel(QString::fromUtf8(notificationsUnavailableSentence), row);
    text->setObjectName("permissionWarning");
    text->setWordWrap(true);
    line->addWidget(icon, 0, Qt::AlignTop);
    line->addWidget(text, 1);
    return row;
}

} // namespace

// Builds one sound row for whichever setting `get` and `set` reach; the terminal's bell and the
// notification sounds share it. Both functions are copied into callbacks that run after this
// returns, so whatever they refer to must outlive the row.
QWidget* soundPicker(SettingsPage& page, const QString& title, std::function<NotificationSound()> get,
                     std::function<void(NotificationSound)> set) {
    auto* box = new QWidget;
    auto* line = rowLayout(box, {}, 6);
    QComboBox* picker = SettingsControls::picker(
        page, soundOptions(), [get] { return std::string(toString(get())); },
        [set](const std::string& v) {
            // A word that names no known sound is dropped, and the setting keeps its value.
            if (auto s = notificationSoundFromString(v))
                set(*s);
        });
    picker->setObjectName("soundPicker");
    picker->setParent(box);
    auto* preview = new QToolButton(box);
    preview->setObjectName("soundPreview");
    preview->setAutoRaise(true);
    preview->setToolTip("Preview");
    preview->setAccessibleName("Preview");
    SettingsWidgets::setSecondarySymbol(preview, "play.circle", 16);
    line->addWidget(picker, 1);
    line->addWidget(preview);
    // Silence has nothing to preview. As a refresher, this also follows a sound changed elsewhere.
    page.onRefresh([preview, get] { preview->setEnabled(get() != NotificationSound::silent); });
    const SettingsServices* services = &page.services;
    QObject::connect(preview, &QToolButton::clicked, preview, [services, get] {
        // The sound is read from the setting at the click, so the preview plays what is stored
        // now. Silence is checked again because the button's state dates from the last refresh.
        // Without a `playSound` service a click does nothing.
        const NotificationSound sound = get();
        if (sound != NotificationSound::silent && services->playSound)
            services->playSound(sound);
    });
    return SettingsWidgets::labelled(title, box);
}

SettingsSection* notifications(SettingsPage& page) {
    AppConfig& c = page.config;
    SessionStore& store = page.store;
    auto* s = new SettingsSection("Notifications",
                                  std::string("notifications notify permission your turn idle stuck stalled error api "
                                              "login expired dock taskbar bounce badge ") +
                                      soundWords);
    s->setObjectName("section.notifications");

    QWidget* warning = permissionRow();
    // The third argument is a condition that ties the row to the desktop's state: it holds while
    // the store reports notifications as unavailable. The keywords are empty, and
    // `SettingsFilter::shows` accepts empty keywords just for an empty query.
    s->addRow(warning, {}, [&store] { return store.notificationPermission() == NotificationPermission::unavailable; })
        ->setObjectName("row.notificationPermission");

    SettingsControls::addFlagRow<SettingId::notifyOnPermission>(*s, page, "Notify on permission prompts",
                                                                "permission notify");
    SettingsControls::addFlagRow<SettingId::notifyOnIdle>(*s, page, "Notify when it's your turn",
                                                          "your turn idle waiting notify");
    SettingsControls::addFlagRow<SettingId::notifyOnStuck>(*s, page, "Notify when a session stalls",
                                                           "stuck stalled notify");
    SettingsControls::addFlagRow<SettingId::notifyOnError>(*s, page, "Notify on API errors and expired logins",
                                                           "error api failure login expired notify");
    SettingsControls::addFlagRow<SettingId::soundsEnabled>(*s, page, "Play notification sounds",
                                                           "sound sounds audible play");

    // The sound rows differ in their texts and in the setting they touch, so the getter and setter
    // are kept as pointers to `AppConfig` members and called on the page's config.
    struct SoundRow {
        const char* name;
        const char* title;
        const char* words;
        NotificationSound (AppConfig::*get)() const;
        void (AppConfig::*set)(NotificationSound);
    };
    // The entries of `words` end in a space because the shared sound words are appended straight
    // after them. Without it "plan" would run into the first of those words.
    static const SoundRow soundRows[] = {
        {"row.soundPermission", "Permission prompts", "permission prompt ", &AppConfig::soundPermission,
         &AppConfig::setSoundPermission},
        {"row.soundTurn", "Your turn", "your turn idle waiting question plan ", &AppConfig::soundTurn,
         &AppConfig::setSoundTurn},
        {"row.soundStalled", "Stalled session", "stuck stalled ", &AppConfig::soundStalled,
         &AppConfig::setSoundStalled},
        {"row.soundError", "Errors", "error api failure login expired ", &AppConfig::soundError,
         &AppConfig::setSoundError},
    };
    for (const SoundRow& r : soundRows) {
        // The member pointers are copied into the lambdas, which outlive the loop variable `r`;
        // `(c.*g)()` then calls the chosen getter on the config.
        QWidget* row = soundPicker(page, r.title, [&c, g = r.get] { return (c.*g)(); },
                                   [&c, st = r.set](NotificationSound v) { (c.*st)(v); });
        // With notification sounds switched off these rows are greyed out, previews included, but
        // their chosen sounds stay stored and come back with the switch.
        page.onRefresh([&c, row] { row->setEnabled(c.soundsEnabled()); });
        s->addRow(row, std::string(r.words) + soundWords)->setObjectName(r.name);
    }

    SettingsControls::addFlagRow<SettingId::bounceDock>(*s, page, "Flash the taskbar entry for prompts and errors",
                                                        "dock taskbar bounce badge attention");

    // Each time the warning comes into view the desktop is asked again, so
    // a notification service started meanwhile clears it.
    page.onAppear.push_back([&page, &store] {
        if (store.notificationPermission() == NotificationPermission::unavailable &&
            page.services.refreshNotificationPermission)
            page.services.refreshNotificationPermission();
    });
    return s;
}

SettingsSection* activity(SettingsPage& page) {
    AppConfig& c = page.config;
    auto* s = new SettingsSection("Activity & detection",
                                  "activity subtitles summaries describe session doing stuck stalled threshold detection");
    s->setObjectName("section.activity");

    SettingsControls::addCaptionedFlagRow<SettingId::aiSummaries>(
        *s, page, "Session activity subtitles",
        QString::fromUtf8("Shows what a working Claude session is doing — \"Starting Astro dev server\", \"Editing "
                          "SidebarView.cpp\" — read from its transcript. Local, instant, and costs nothing."),
        "activity subtitles summaries describe doing");

    // The bounds are given here in seconds, from 30 to 600. A value set elsewhere is shown as it
    // is and steps from there: 100 goes to 115, while 595 stops at 600. The label cuts fractions,
    // so 95.9 reads "95s" although the setting keeps 95.9.
    SettingsStepper* threshold = SettingsControls::stepper(
        page,
        [](double v) { return QString("Mark stalled after: %1s").arg(static_cast<long long>(std::trunc(v))); }, 30,
        600, 15, [&c] { return c.stuckThresholdSeconds(); }, [&c](double v) { c.setStuckThresholdSeconds(v); });
    threshold->setObjectName("stuckThreshold");
    s->addRow(threshold, "stuck stalled threshold detection seconds no output")->setObjectName("row.stuckThreshold");
    return s;
}

} // namespace zorvik::SettingsSections
