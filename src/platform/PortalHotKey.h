#pragma once

#include "platform/GlobalHotKey.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace zorvik {

// The hot key under Wayland, through the desktop's global-shortcuts portal
// (org.freedesktop.portal.GlobalShortcuts): a session is created, the
// shortcut "summon" bound with the preferred trigger CTRL+ALT+LOGO+Return
// (the desktop may ask the user, or choose another), and each Activated
// signal of that session and shortcut is a press. Everything is
// asynchronous. A desktop whose portal has no global shortcuts leaves the
// object unavailable, logged once; one that refuses the binding leaves it
// inactive. Dropping it closes the session,
// which gives the shortcut back. Main thread only.
class PortalHotKey final : public QObject, public GlobalHotKey {
    Q_OBJECT
public:
    static constexpr const char* shortcutID = "summon";
    static constexpr const char* preferredTrigger = "CTRL+ALT+LOGO+Return";

    PortalHotKey(QDBusConnection bus, OnFire onFire);
    ~PortalHotKey() override;

    bool active() const override { return bound_; }
    bool unavailable() const override { return unavailable_; }
    const QString& sessionHandle() const { return session_; }

private slots:
    void createAnswered(uint response, const QVariantMap& results);
    void bindAnswered(uint response, const QVariantMap& results);
    void activated(const QDBusMessage& signal);
    // The portal's reply to a call: an error (no such interface or method,
    // no portal) means this desktop lends no global shortcut.
    void callAnswered(QDBusPendingCallWatcher* call);

private:
    // The request object the portal answers on for `token`; its Response
    // is subscribed before the call, so no answer is missed.
    QString expectAnswer(const QString& token, const char* slot);
    void dropAnswer();

    QDBusConnection bus_;
    OnFire onFire_;
    QString pendingRequest_;
    QString session_;
    bool bound_ = false;
    bool unavailable_ = false;
};

} // namespace zorvik
