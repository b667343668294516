#include "platform/GlobalHotKey.h"

#include "platform/PortalHotKey.h"
#include "platform/X11HotKey.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>

namespace zorvik {

namespace {

// Whether the session bus has the desktop portal, running or startable.
bool portalOnBus(const QDBusConnection& bus) {
    const QString portal = QStringLiteral("org.freedesktop.portal.Desktop");
    QDBusConnectionInterface* names = bus.isConnected() ? bus.interface() : nullptr;
    return names && (names->isServiceRegistered(portal) || names->activatableServiceNames().value().contains(portal));
}

} // namespace

GlobalHotKey::Route GlobalHotKey::route(const QString& platformName, const QString& sessionType,
                                        const QString& waylandDisplay) {
    if (sessionType == QLatin1String("wayland") || !waylandDisplay.isEmpty() ||
        platformName.startsWith(QLatin1String("wayland")))
        return Route::portal;
    return platformName == QLatin1String("xcb") ? Route::x11Grab : Route::none;
}

std::unique_ptr<GlobalHotKey> GlobalHotKey::make(OnFire onFire) {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return nullptr;
    switch (route(QGuiApplication::platformName(), qEnvironmentVariable("XDG_SESSION_TYPE"),
                  qEnvironmentVariable("WAYLAND_DISPLAY"))) {
    case Route::x11Grab:
        if (auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>(); x11 && x11->connection())
            return std::make_unique<X11HotKey>(x11->connection(), std::move(onFire));
        return nullptr;
    case Route::portal:
        if (QDBusConnection bus = QDBusConnection::sessionBus(); portalOnBus(bus))
            return std::make_unique<PortalHotKey>(bus, std::move(onFire));
        return nullptr;
    case Route::none:
        return nullptr;
    }
    return nullptr;
}

} // namespace zorvik
