#include "platform/GlobalHotKey.h"

#include "platform/X11HotKey.h"

#include <QGuiApplication>

namespace zorvik {

std::unique_ptr<GlobalHotKey> GlobalHotKey::make(OnFire onFire) {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    if (QGuiApplication::platformName() == "xcb" && x11 && x11->connection())
        return std::make_unique<X11HotKey>(x11->connection(), std::move(onFire));
    return nullptr;
}

} // namespace zorvik
