#pragma once

#include <QColor>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QPushButton;
class QWidget;

namespace zorvik::LinkButtons {

// An address a link may hand to the desktop: http and https with a host,
// or a mailto with an address. Anything else opens nothing.
bool openable(const QUrl& url);
// The text as an address, when it makes an openable one.
std::optional<QUrl> address(const QString& text);

// The link colour on a light or a dark background.
QColor color(bool lightBackground);

// A flat, underlined button in `ink` (when invalid: the link colour of
// the button's palette) that gives its address to `open` when clicked,
// and only when the address is openable. Its title is shown as written.
QPushButton* make(const QString& title, const QUrl& url, std::function<void(const QUrl&)> open, const QColor& ink,
                  QWidget* parent = nullptr);

} // namespace zorvik::LinkButtons
