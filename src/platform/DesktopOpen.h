#pragma once

#include <QUrl>

#include <functional>

class QObject;

namespace zorvik::DesktopOpen {

// Hands an address to the desktop's own opener (xdg-open) without waiting
// for it. When no program takes it — xdg-open missing, or ending with a
// failure status because nothing handles the address (no browser, no
// application for the file) — `failed` runs on the main thread, unless
// `context` has gone by then. Without xdg-open on the PATH, Qt's own
// opener (the desktop portal) is asked instead, and `failed` runs when it
// refuses at once. Main thread.
void open(const QUrl& url, QObject* context, std::function<void()> failed);

} // namespace zorvik::DesktopOpen
