/*
 * Lays out a one-line command field above a row of key hints, paints the card behind them, and
 * turns Return and Escape into the two callbacks. The widgets get their colours once, in the
 * constructor, from the panel's own copy of the theme; painting reads the card's colours from that
 * same copy. Whether the card is rounded is also settled once, and both the window attribute and
 * the painting follow it. Nothing here closes the window: that is left to whoever sets the
 * callbacks.
 */
#include "ui/summon/SummonPanel.h"

#include "platform/X11Windows.h"
#include "ui/kit/WidgetColors.h"
#include "ui/kit/SymbolPixmaps.h"
#include "ui/kit/BoxLayouts.h"
#include "ui/kit/TextWidgets.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace zorvik {

namespace {

// The panel's fixed amber, the same on every theme.
constexpr const char* accentHex = "#ffb000";
constexpr double panelCornerRadius = 12;

QLabel* hintLabel(QWidget* parent, const QString& text, const QColor& color) {
    QLabel* l = plainLabel(parent, text, interfaceFont(10.5, QFont::Medium));
    setTextColor(l, color);
    return l;
}

} // namespace

SummonPanel::SummonPanel(const Theme& theme, std::optional<bool> rounded)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), theme_(theme),
      rounded_(rounded.value_or(X11Windows::composited())) {
    setObjectName("summonPanel");
    setWindowTitle("Spawn Command");
    // Has to be set before the native window is created, since Qt picks the window's pixel format
    // then.
    if (rounded_)
        setAttribute(Qt::WA_TranslucentBackground);
    // Closing the panel must not count as closing the application's last window, which would make
    // Qt quit.
    setAttribute(Qt::WA_QuitOnClose, false);
    // The light or dark look of the theme, for the field's own colours.
    setPalette(theme_.appearancePalette());
    setFixedWidth(panelWidth);

    const QColor fg = theme_.text();
    const QColor accent = Theme::color(accentHex);
    // The keys in the hint are the accent as far as it reads on the panel.
    const QColor keys = theme_.legible(accent);
    const QColor secondary = theme_.text(Theme::TextTone::secondary);
    auto* column = columnLayout(this, {14, 14, 14, 14}, 8);

    auto* row = rowLayout(nullptr, {}, 10);
    auto* mark = new QLabel(this);
    mark->setPixmap(SymbolPixmaps::symbol("terminal.fill", 15, accent, devicePixelRatioF()));
    field_ = new QLineEdit(this);
    field_->setObjectName("summonField");
    field_->setPlaceholderText(QString::fromUtf8("Run a command in a new Zorvik session\u2026"));
    field_->setFrame(false);
    field_->setFont(interfaceFont(15, QFont::Normal));
    // Its colours come from the palette (a style sheet's colour would make
    // the placeholder a faded copy of the text).
    field_->setStyleSheet("QLineEdit { background: transparent; border: none; }");
    QPalette pal = field_->palette();
    pal.setColor(QPalette::Text, fg);
    pal.setColor(QPalette::PlaceholderText, theme_.text(Theme::TextTone::tertiary));
    field_->setPalette(pal);
    row->addWidget(mark);
    row->addWidget(field_, 1);
    column->addLayout(row);

    auto* hints = rowLayout(nullptr, {}, 5);
    hints->addWidget(hintLabel(this, QString::fromUtf8("\u21a9"), keys));
    hints->addWidget(hintLabel(this, "spawn a session", secondary));
    hints->addWidget(hintLabel(this, QString::fromUtf8("\u00b7"), theme_.text(Theme::TextTone::tertiary)));
    hints->addWidget(hintLabel(this, "esc", keys));
    hints->addWidget(hintLabel(this, "cancel", secondary));
    hints->addStretch(1);
    column->addLayout(hints);

    // The text goes out exactly as typed, so an empty or blank field reaches onSubmit too.
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        if (onSubmit)
            onSubmit(field_->text());
    });
    // The width is fixed, so this settles the height from the layout before the first show.
    adjustSize();
}

// The field ignores Escape, so Qt passes the key up to the panel. Plain Escape is consumed even
// with no onCancel set; with a modifier it goes to the base class.
void SummonPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (onCancel)
            onCancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The field is the timer's context object, so deleting the panel before the event loop turns drops
// the call.
void SummonPanel::showEvent(QShowEvent*) {
    // The field takes the keyboard once the window is up.
    QTimer::singleShot(0, field_, [f = field_] { f->setFocus(Qt::ActiveWindowFocusReason); });
}

void SummonPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1-wide outline on whole pixels: at width 560 the left edge
    // lies at 0.5 and its line covers 0 to 1.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    const double radius = rounded_ ? panelCornerRadius : 0;
    path.addRoundedRect(card, radius, radius);
    p.fillPath(path, theme_.surface());
    p.setPen(QPen(withAlpha(theme_.ink(), 0.10), 1));
    p.drawPath(path);
}

} // namespace zorvik
