#include "ui/SetupComparison.h"

#include "ui/kit/WidgetColors.h"
#include "ui/kit/TextWidgets.h"
#include "ui/kit/SymbolPixmaps.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace zorvik {
namespace {

constexpr int arrowSize = 14;
constexpr int arrowGap = 14;  // between a card and the arrow
constexpr int captionGap = 5; // caption to card
constexpr double cardRadius = 8;
constexpr double pad = 10;
const QColor comparisonAmber("#f5a623");

} // namespace

SetupComparison::SetupComparison(QWidget* parent) : QWidget(parent) {
    setObjectName("setupComparison");
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setTheme(Theme::zorvikDark());
}

void SetupComparison::setTheme(const Theme& theme) {
    theme_ = theme;
    before_ = {"Not reporting", withAlpha(theme.text(), 0.38), "api-server", "zsh",
               theme.text(Theme::TextTone::secondary), {}};
    after_ = {"Reporting", comparisonAmber, "api-server", "Your turn \u00b7 main", theme.legible(comparisonAmber),
              {"05", "21.7%"}};
    update();
}

int SetupComparison::captionHeight() const {
    return static_cast<int>(std::ceil(QFontMetricsF(interfaceFont(9, QFont::DemiBold)).height()));
}

QSize SetupComparison::sizeHint() const {
    return {2 * cardWidth + 2 * arrowGap + arrowSize, captionHeight() + captionGap + cardHeight};
}

void SetupComparison::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double x0 = (width() - sizeHint().width()) / 2.0;
    paintCard(p, before_, {x0, 0});
    paintCard(p, after_, {x0 + cardWidth + 2 * arrowGap + arrowSize, 0});

    const QPixmap arrow =
        SymbolPixmaps::symbol("arrow.right", arrowSize, withAlpha(theme_.text(), 0.38), devicePixelRatioF());
    const double cardTop = captionHeight() + captionGap;
    p.drawPixmap(QPointF(x0 + cardWidth + arrowGap, cardTop + (cardHeight - arrowSize) / 2.0), arrow);
}

void SetupComparison::paintCard(QPainter& p, const MockRow& row, QPointF topLeft) const {
    const QColor fg = theme_.text();
    const QColor ink = theme_.ink();

    // The caption: the title upper-cased in tiny tertiary letters.
    QFont caption = interfaceFont(9, QFont::DemiBold);
    caption.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    p.setFont(caption);
    p.setPen(theme_.text(Theme::TextTone::tertiary));
    const QRectF captionRect(topLeft.x(), topLeft.y(), cardWidth, captionHeight());
    p.drawText(captionRect, Qt::AlignLeft | Qt::AlignVCenter, row.title.toUpper());

    const QRectF card(topLeft.x(), topLeft.y() + captionHeight() + captionGap, cardWidth, cardHeight);
    QPainterPath shape;
    shape.addRoundedRect(card, cardRadius, cardRadius);
    p.fillPath(shape, withAlpha(ink, 0.05));

    const QFont nameFont = interfaceFont(12, QFont::DemiBold);
    const QFontMetricsF nameMetrics(nameFont);
    const QFont detailFont = interfaceFont(11, QFont::Normal);
    const QFontMetricsF detailMetrics(detailFont);
    const QFont chipFont = interfaceFont(10, QFont::Medium, true);
    const QFontMetricsF chipMetrics(chipFont);

    // The lines sit together in the middle of the card.
    const double chipHeight = chipMetrics.height() + 4;
    const double contentHeight =
        nameMetrics.height() + 3 + detailMetrics.height() + (row.chips.isEmpty() ? 0 : 6 + chipHeight);
    double y = card.top() + std::max(pad / 2, (cardHeight - contentHeight) / 2);

    // The name line with its dot.
    const double dot = 7;
    p.setPen(Qt::NoPen);
    p.setBrush(row.dot);
    p.drawEllipse(QRectF(card.left() + pad, y + (nameMetrics.height() - dot) / 2.0, dot, dot));
    p.setFont(nameFont);
    p.setPen(fg);
    p.drawText(QRectF(card.left() + pad + dot + 6, y, cardWidth - 2 * pad - dot - 6, nameMetrics.height()),
               Qt::AlignLeft | Qt::AlignVCenter, row.name);
    y += nameMetrics.height() + 3;

    // The detail line.
    p.setFont(detailFont);
    p.setPen(row.detailColor);
    p.drawText(QRectF(card.left() + pad, y, cardWidth - 2 * pad, detailMetrics.height()),
               Qt::AlignLeft | Qt::AlignVCenter,
               detailMetrics.elidedText(row.detail, Qt::ElideRight, cardWidth - 2 * pad));
    y += detailMetrics.height() + 6;

    // The chips.
    p.setFont(chipFont);
    double x = card.left() + pad;
    for (const QString& chip : row.chips) {
        const QRectF r(x, y, chipMetrics.horizontalAdvance(chip) + 10, chipHeight);
        QPainterPath plate;
        plate.addRoundedRect(r, 4, 4);
        p.fillPath(plate, withAlpha(ink, 0.08));
        p.setPen(theme_.text(Theme::TextTone::secondary));
        p.drawText(r, Qt::AlignCenter, chip);
        x = r.right() + 5;
    }
}

} // namespace zorvik
