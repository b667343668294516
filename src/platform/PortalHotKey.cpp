/*
 * Negotiates a global shortcut with the desktop portal in two steps and turns its signals into
 * presses. The constructor asks for a session, createAnswered stores its handle and asks for the
 * binding, and bindAnswered records whether that was granted. Each step's answer arrives as a
 * signal on a request object, so expectAnswer subscribes to that object before the call is sent
 * and dropAnswer unsubscribes afterwards; one request is awaited at a time. Presses are passed on
 * only once the binding stands.
 */
#include "platform/PortalHotKey.h"

#include "platform/Log.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QMetaObject>

#include <atomic>

namespace {

// One entry of BindShortcuts' list: an id and its properties, a(sa{sv}).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

// Writes the fields in the order of the signature (sa{sv}); the reader below must take them in the
// same order.
QDBusArgument& operator<<(QDBusArgument& arg, const PortalShortcut& s) {
    arg.beginStructure();
    arg << s.id << s.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, PortalShortcut& s) {
    arg.beginStructure();
    arg >> s.id >> s.properties;
    arg.endStructure();
    return arg;
}

} // namespace

Q_DECLARE_METATYPE(PortalShortcut)

namespace zorvik {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// Each call gives a new token, "zorvik1", then "zorvik2", so two requests of this process never
// share an object path.
QString nextToken() {
    static std::atomic<int> serial{0};
    return QStringLiteral("zorvik%1").arg(++serial);
}

} // namespace

PortalHotKey::PortalHotKey(QDBusConnection bus, OnFire onFire) : bus_(std::move(bus)), onFire_(std::move(onFire)) {
    // Both the entry and its list must be registered before createAnswered puts the list into a
    // message, or QtDBus cannot marshal it.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    bus_.connect(portalService, portalPath, shortcutsInterface, QStringLiteral("Activated"), this,
                 SLOT(activated(QDBusMessage)));
    const QString token = nextToken();
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, shortcutsInterface,
                                                       QStringLiteral("CreateSession"));
    call << QVariantMap{{QStringLiteral("handle_token"), expectAnswer(token, SLOT(createAnswered(uint, QVariantMap)))},
                        {QStringLiteral("session_handle_token"), nextToken()}};
    // The answer comes as a Response signal; an error comes as the reply.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &PortalHotKey::callAnswered);
}

void PortalHotKey::callAnswered(QDBusPendingCallWatcher* call) {
    call->deleteLater();
    // A successful reply needs nothing here, since the outcome comes with the Response signal.
    // After an error no such signal is awaited, so its subscription is dropped.
    if (!call->isError() || unavailable_)
        return;
    dropAnswer();
    unavailable_ = true;
    Log::write("hotkey", "The desktop offers no global shortcuts (" + call->error().name().toStdString() +
                            "): the summon hot key works only inside Zorvik's windows");
    if (onChange)
        onChange();
}

PortalHotKey::~PortalHotKey() {
    dropAnswer();
    // The handle is empty until the portal has answered, and then there is no session to close.
    if (!session_.isEmpty())
        bus_.asyncCall(QDBusMessage::createMethodCall(portalService, session_, QStringLiteral("org.freedesktop.portal.Session"),
                                                      QStringLiteral("Close")));
}

QString PortalHotKey::expectAnswer(const QString& token, const char* slot) {
    dropAnswer();
    // The sender part is the unique name without its colon, dots as underscores.
    QString sender = bus_.baseService().mid(1);
    // With the unique name ":1.42" and the token "zorvik1" the path ends in
    // "/request/1_42/zorvik1".
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    pendingRequest_ = portalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    bus_.connect(portalService, pendingRequest_, QStringLiteral("org.freedesktop.portal.Request"),
                 QStringLiteral("Response"), this, slot);
    return token;
}

void PortalHotKey::dropAnswer() {
    if (pendingRequest_.isEmpty())
        return;
    // Which slot was connected is not remembered, so both are disconnected; the one that was not
    // connected is unaffected.
    const char* answers[] = {SLOT(createAnswered(uint, QVariantMap)), SLOT(bindAnswered(uint, QVariantMap))};
    for (const char* slot : answers)
        bus_.disconnect(portalService, pendingRequest_, QStringLiteral("org.freedesktop.portal.Request"),
                        QStringLiteral("Response"), this, slot);
    pendingRequest_.clear();
}

void PortalHotKey::createAnswered(uint response, const QVariantMap& results) {
    dropAnswer();
    // The handle is accepted as an object path or as a plain string.
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    session_ = handle.userType() == qMetaTypeId<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path()
                                                                    : handle.toString();
    if (response != 0 || session_.isEmpty())
        return;
    QList<PortalShortcut> shortcuts{
        {QString::fromLatin1(shortcutID),
         {{QStringLiteral("description"), QStringLiteral("Summon a command panel for a new Zorvik session")},
          {QStringLiteral("preferred_trigger"), QString::fromLatin1(preferredTrigger)}}}};
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, shortcutsInterface,
                                                       QStringLiteral("BindShortcuts"));
    call << QVariant::fromValue(QDBusObjectPath(session_)) << QVariant::fromValue(shortcuts) << QString()
         << QVariantMap{{QStringLiteral("handle_token"), expectAnswer(nextToken(), SLOT(bindAnswered(uint, QVariantMap)))}};
    bus_.asyncCall(call);
}

void PortalHotKey::bindAnswered(uint response, const QVariantMap&) {
    dropAnswer();
    // Any response but 0 is a refusal; onChange is told either way.
    bound_ = response == 0;
    if (onChange)
        onChange();
}

void PortalHotKey::activated(const QDBusMessage& signal) {
    // Activated(o session_handle, s shortcut_id, t timestamp, a{sv} options)
    const QList<QVariant> args = signal.arguments();
    // The signal is subscribed for the whole portal object, so another session or shortcut has to
    // be filtered out here. The size check covers the reads up to args.at(3).
    if (!bound_ || args.size() < 4 || args.at(0).value<QDBusObjectPath>().path() != session_ ||
        args.at(1).toString() != QLatin1String(shortcutID))
        return;
    const QVariantMap options = qdbus_cast<QVariantMap>(args.at(3));
    HotKeyPress press;
    press.activationToken = options.value(QStringLiteral("activation_token")).toString();
    // Queued, so the handler runs after this signal has been dispatched, and not at all if the
    // object is gone by then. The lambda holds its own copy of the handler, which stays valid even
    // if the handler destroys this object.
    QMetaObject::invokeMethod(this, [fire = onFire_, press] { fire(press); }, Qt::QueuedConnection);
}

} // namespace zorvik
