/*
 * Draws a short message as a rounded box over the foot of a list and animates its coming and
 * going. One value, presence_, drives both the slide and the opacity: setText picks the end value
 * and starts the animation, and each step places the box again and repaints it. Placement asks
 * sizeHint for the height, which wraps the text through lines(); painting wraps it once more at
 * the same width, so the box and its contents agree. An event filter on the column and the list
 * repeats the placement when either changes.
 */
#include "ui/sidebar/ToastView.h"

#include "catalog/AppConfig.h"
#include "catalog/Contrast.h"
#include "ui/kit/AmountAnimation.h"
#include "ui/kit/WidgetColors.h"
#include "ui/kit/TextWidgets.h"
#include "ui/kit/SymbolPixmaps.h"

#include <QEasingCurve>
#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace zorvik {
namespace {

constexpr double toastPadX = 10;
constexpr double toastPadY = 7;
constexpr double toastGap = 6;
constexpr double toastSymbolSize = 10;
constexpr double toastFontSize = 10;
constexpr double toastRadius = 8;
constexpr double slide = 16; // how far below its place it starts
constexpr const char* doneColor = "#2ecc71";
constexpr const char* failureColor = "#e74c3c";

QFont textFont() { return interfaceFont(toastFontSize, QFont::Medium, true); }

} // namespace

ToastView::ToastView(AppConfig& config, QWidget* column, QWidget* over)
    : QWidget(column), config_(config), over_(over) {
    setObjectName("sidebarToast");
    setAttribute(Qt::WA_TranslucentBackground, true);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 64));
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 2);
    setGraphicsEffect(shadow);

    animation_ = amountAnimation(this, animationMs, QEasingCurve::OutCubic, presence_, [this] {
        place();
        update();
    });
    // Runs after an arrival as well as a departure, so showing_ decides: only a toast that has
    // finished leaving is hidden.
    connect(animation_, &QVariantAnimation::finished, this, [this] {
        if (!showing_)
            hide();
    });
    column->installEventFilter(this);
    over_->installEventFilter(this);
    hide();
}

ToastView::~ToastView() {
    // over_ is a guarded pointer that reads null once the list is destroyed, so a list that went
    // first is skipped.
    if (over_)
        over_->removeEventFilter(this);
    if (QWidget* column = parentWidget())
        column->removeEventFilter(this);
}

// Clearing leaves text_ and tone_ as they were, so the old message is still drawn while it fades
// out, and text() still returns it afterwards. The same text arriving again during the fade counts
// as unchanged but still brings the toast back, because show then differs from showing_.
void ToastView::setText(const std::optional<std::string>& text, ToastTone tone) {
    const bool show = text.has_value();
    bool changed = false;
    if (show) {
        QString now = QString::fromStdString(*text);
        changed = now != text_ || tone != tone_;
        tone_ = tone;
        if (changed) {
            text_ = std::move(now);
            setToolTip(text_);
        }
    }
    // Every store change passes through here; the toast, blurred shadow
    // and all, redraws only for a new text.
    if (show == showing_) {
        if (changed) {
            place(); // its lines may differ
            update();
        }
        return;
    }
    showing_ = show;
    animation_->stop();
    // Starting from the present value lets a reversal carry on from where the toast stands:
    // cleared at 0.4, it goes from 0.4 down to 0 without first jumping to 1.
    animation_->setStartValue(presence_);
    animation_->setEndValue(show ? 1.0 : 0.0);
    if (show) {
        // Placed before it is shown, since the text or the column may have changed while it was
        // hidden.
        place();
        QWidget::show();
        raise();
    }
    animation_->start();
}

// The width left for words beside the mark: a toast 220 wide leaves 220 - 20 - 10 - 6 = 184. A
// very narrow one gives 0, never a negative width.
double ToastView::textRoom(double width) const {
    return std::max(0.0, width - 2 * toastPadX - toastSymbolSize - toastGap);
}

QStringList ToastView::lines(double width) const {
    const double room = textRoom(width);
    const QFont font = textFont();
    QTextLayout layout(text_, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList out;
    const int most = maxLines();
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(room);
        // True only on the last permitted line when text remains beyond it. With room for three
        // lines and 140 characters, a third line ending at 90 is replaced by everything from its
        // start, elided to fit; one ending at 140 is kept whole.
        if (out.size() + 1 == most && line.textStart() + line.textLength() < text_.size()) {
            // The last line there is room for: what remains, cut at its end.
            out << QFontMetricsF(font).elidedText(text_.mid(line.textStart()), Qt::ElideRight, room);
            break;
        }
        out << text_.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return out;
}

// Counts whole lines between the headroom and the foot, less the padding: a foot at 300 leaves 300
// - 48 - 14 = 238, which is 17 lines of height 14. At least one line is allowed however short the
// column. It must not depend on the toast's own height, because that height is worked out from
// this count.
int ToastView::maxLines() const {
    const QWidget* column = parentWidget();
    if (!column)
        return 1;
    const double lineHeight = QFontMetricsF(textFont()).height();
    const double room = foot() - headroom - 2 * toastPadY;
    return std::max(1, static_cast<int>(room / lineHeight));
}

// The height covers at least one line and at least the mark, then is rounded up so that a
// fractional line height doesn't clip the text.
QSize ToastView::sizeHint() const {
    const QWidget* column = parentWidget();
    const int w = column ? std::max(0, column->width() - 2 * insetX) : 200;
    const double lineHeight = QFontMetricsF(textFont()).height();
    const double text = lineHeight * std::max<qsizetype>(1, lines(w).size());
    return {w, static_cast<int>(std::ceil(std::max(text, toastSymbolSize) + 2 * toastPadY))};
}

int ToastView::foot() const {
    const QWidget* column = parentWidget();
    // QRect::bottom() is one less than the true lower edge, hence the 1 added: a list at y 50 and
    // 400 high ends at 450, which puts the foot at 438. The geometry is in the coordinates of the
    // list's parent, so this holds only while the list is a direct child of the column.
    const int bottom = over_ ? over_->geometry().bottom() + 1 : column ? column->height() : 0;
    return bottom - insetBottom;
}

void ToastView::place() {
    QWidget* column = parentWidget();
    if (!column)
        return;
    const int h = sizeHint().height();
    const int w = std::max(0, column->width() - 2 * insetX);
    // The slide shrinks as presence_ grows: 16 pixels below its place at 0, 8 at 0.5 and none at
    // 1.
    const int y = foot() - h + static_cast<int>(std::lround(slide * (1 - presence_)));
    setGeometry(insetX, y, w, h);
}

bool ToastView::eventFilter(QObject* watched, QEvent* event) {
    // A move matters only for the list, since the toast's position is relative to the column and
    // travels with it. The event is always passed on, so watching never swallows it.
    const bool moved = event->type() == QEvent::Resize || (watched == over_ && event->type() == QEvent::Move);
    if ((watched == parentWidget() || watched == over_) && moved)
        place();
    return QWidget::eventFilter(watched, event);
}

QRectF ToastView::contentRect() const { return QRectF(rect()).adjusted(toastPadX, toastPadY, -toastPadX, -toastPadY); }

QString ToastView::shownText() const { return lines(width()).join(u'\n'); }

void ToastView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setOpacity(presence_);
    const Theme& theme = config_.theme();
    const QColor bg = Theme::color(theme.background);
    const QColor ink = theme.ink();
    const QColor fill = Theme::blended(bg, ink, 0.06);
    const QColor fg = Contrast::readable(Theme::color(theme.foreground), fill);

    // A thin, mostly opaque layer of the window's colour, lifted a little
    // toward the ink, stands in for a translucent material.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, toastRadius, toastRadius);
    p.fillPath(path, withAlpha(fill, 0.92));
    p.setPen(QPen(withAlpha(ink, 0.10), 1));
    p.drawPath(path);

    // The check beside the first line, the lines one under the other.
    const QRectF content = contentRect();
    const double lineHeight = QFontMetricsF(textFont()).height();
    const double firstMiddle = content.top() + std::min(lineHeight, content.height()) / 2;
    const bool failed = tone_ == ToastTone::failure;
    const QPixmap mark = SymbolPixmaps::symbol(failed ? "xmark.circle.fill" : "checkmark.circle.fill", toastSymbolSize,
                                               QColor(failed ? failureColor : doneColor), devicePixelRatioF());
    p.drawPixmap(QPointF(content.left(), firstMiddle - toastSymbolSize / 2), mark);
    p.setFont(textFont());
    p.setPen(fg);
    const double x = content.left() + toastSymbolSize + toastGap;
    double y = content.top();
    for (const QString& line : lines(width())) {
        // The lines are already broken to fit, so single-line drawing keeps Qt from laying them
        // out again.
        p.drawText(QRectF(x, y, content.right() - x + 1, lineHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   line);
        y += lineHeight;
    }
}

} // namespace zorvik
