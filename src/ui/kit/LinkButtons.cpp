/*
 * Decides which addresses may be opened and builds link-styled buttons that apply the same test
 * when clicked.
 */
#include "ui/kit/LinkButtons.h"

#include <QPushButton>

namespace zorvik::LinkButtons {

bool openable(const QUrl& url) {
    if (!url.isValid())
        return false;
    if (url.scheme() == "http" || url.scheme() == "https")
        return !url.host().isEmpty();
    if (url.scheme() == "mailto")
        return url.path().contains('@');
    return false;
}

std::optional<QUrl> address(const QString& text) {
    // Trimmed first, because strict parsing does not forgive stray spaces. A bare "example.com"
    // parses without a scheme, so it gives no address.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    return openable(url) ? std::optional<QUrl>(url) : std::nullopt;
}

QColor color(bool lightBackground) { return lightBackground ? QColor("#0b63c5") : QColor("#6cb6ff"); }

QPushButton* make(const QString& title, const QUrl& url, std::function<void(const QUrl&)> open, const QColor& ink,
                  QWidget* parent) {
    auto* button = new QPushButton(QString(title).replace('&', QStringLiteral("&&")), parent);
    button->setFlat(true);
    // In a dialog, an auto-default button could be pressed by Return.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QString("QPushButton { border: none; padding: 0; text-align: left; background: transparent; color: %1; }")
            .arg(ink.isValid() ? ink.name() : QStringLiteral("palette(link)")));
    QFont f = button->font();
    f.setUnderline(true);
    button->setFont(f);
    QObject::connect(button, &QPushButton::clicked, button, [url, open = std::move(open)] {
        // Tested here because make() accepts a URL of any kind.
        if (open && openable(url))
            open(url);
    });
    return button;
}

} // namespace zorvik::LinkButtons
