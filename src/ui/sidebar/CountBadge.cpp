#include "ui/sidebar/CountBadge.h"

#include "catalog/AppConfig.h"
#include "catalog/Contrast.h"
#include "ui/kit/WidgetColors.h"
#include "ui/kit/TextWidgets.h"
#include "ui/kit/SymbolPixmaps.h"
#include "models/ObservedValue.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace zorvik {
namespace {

constexpr double badgeSpacing = 8;
constexpr double badgeSymbolSize = 10;
constexpr double badgeSymbolGap = 3;

QFont badgeFont() { return interfaceFont(10, QFont::DemiBold); }

} // namespace

CountBadge::CountBadge(AppConfig& config, QWidget* parent) : QWidget(parent), config_(config) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(counts_.tooltip());
}

void CountBadge::setCounts(const SidebarCounts& counts) {
    if (!assignIfChanged(counts_, counts))
        return;
    setToolTip(counts_.tooltip());
    updateGeometry();
    update();
}

std::vector<CountBadge::Label> CountBadge::labels() const {
    // Faded and amber as they are meant, but never fainter than text must
    // be on the sidebar's column.
    const Theme& theme = config_.theme();
    const QColor under = theme.surface();
    const QColor muted = Contrast::readable(withAlpha(Theme::color(theme.foreground), 0.55), under);
    std::vector<Label> out;
    if (counts_.waiting >= 1)
        out.push_back({"bell.fill", QString::number(counts_.waiting), Contrast::readable(QColor("#ffb000"), under)});
    if (counts_.working >= 1)
        out.push_back({"circle.dotted", QString::number(counts_.working), muted});
    if (out.empty())
        out.push_back({nullptr, counts_.sessionsText(), muted});
    return out;
}

QStringList CountBadge::shownLabels() const {
    QStringList out;
    for (const Label& l : labels())
        out << (l.symbol ? QString::fromLatin1(l.symbol) + " " + l.text : l.text);
    return out;
}

QSize CountBadge::sizeHint() const {
    const QFontMetricsF fm(badgeFont());
    double w = 0;
    for (const Label& l : labels()) {
        if (w > 0)
            w += badgeSpacing;
        w += fm.horizontalAdvance(l.text) + (l.symbol ? badgeSymbolSize + badgeSymbolGap : 0);
    }
    return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(std::max(fm.height(), badgeSymbolSize)))};
}

void CountBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QFont font = badgeFont();
    const QFontMetricsF fm(font);
    p.setFont(font);
    double x = 0;
    const double mid = height() / 2.0;
    for (const Label& l : labels()) {
        if (l.symbol) {
            const QPixmap pm = SymbolPixmaps::symbol(l.symbol, badgeSymbolSize, l.color, devicePixelRatioF());
            p.drawPixmap(QPointF(x, mid - badgeSymbolSize / 2), pm);
            x += badgeSymbolSize + badgeSymbolGap;
        }
        p.setPen(l.color);
        const double w = fm.horizontalAdvance(l.text);
        p.drawText(QRectF(x, 0, w + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, l.text);
        x += w + badgeSpacing;
    }
}

} // namespace zorvik
