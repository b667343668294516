/*
 * Stacks a search field, a message line and a scrolling list of rows into a panel that lies inside
 * its parent window. Typing first resets the selection, then emits queryChanged, which runs
 * refresh; Return and a chosen row go out through onSubmit and onChoose. Changes of rows, message,
 * heights or room end in fitSize, which settles the width and, while the sheet is visible, its
 * place. Dismissing it only lowers its flag in the store's window. Between show and hide it
 * filters the events of the whole application.
 */
#include "ui/overlays/OverlaySheet.h"

#include "models/SessionStore.h"
#include "ui/overlays/QueryText.h"

#include "ui/kit/WidgetColors.h"
#include "ui/kit/HairlineBar.h"
#include "ui/kit/ThemedPanel.h"
#include "ui/kit/BoxLayouts.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace zorvik {

OverlaySheet::OverlaySheet(SessionStore& store, Overlay flag, QWidget* window, const Theme& theme, int width,
                           const QString& placeholder, SheetRows::Look look)
    : QDialog(window), store_(store), flag_(flag), theme_(theme), designWidth_(width) {
    // A panel inside the window: the dialog's own making gives it a window.
    setWindowFlags(Qt::Widget);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAutoFillBackground(true);
    setFixedWidth(width);
    const QColor ink = theme.ink();
    setPalette(surfacePalette(palette(), theme, 0.9));

    // The margin of one pixel keeps the children off the border that paintEvent draws.
    auto* column = columnLayout(this, {1, 1, 1, 1}, 0);

    field_ = new QLineEdit(this);
    field_->setObjectName("overlayField");
    field_->setFrame(false);
    field_->setPlaceholderText(placeholder);
    QFont big = field_->font();
    big.setPointSizeF(15);
    field_->setFont(big);
    field_->setTextMargins(14, 14, 14, 14);
    // Its colours come from the palette (a style sheet's colour would make
    // the placeholder a faded copy of the text).
    field_->setStyleSheet("QLineEdit { background: transparent; }");
    setTextColor(field_, theme.text());
    column->addWidget(field_);

    column->addWidget(dividerLine(this, "overlayDivider", Theme::blended(theme.surface(), ink, 0.12)));

    message_ = new QLabel(this);
    message_->setObjectName("overlayMessage");
    QFont small = message_->font();
    small.setPointSizeF(11);
    message_->setFont(small);
    message_->setContentsMargins(10, 10, 10, 10);
    setTextColor(message_, theme.text(Theme::TextTone::secondary));
    message_->hide();
    column->addWidget(message_);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("overlayScroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Left unfilled so that the surface painted by the sheet shows behind the rows.
    scroll_->viewport()->setAutoFillBackground(false);
    rows_ = new SheetRows(look, scroll_);
    rows_->setTheme(theme);
    scroll_->setWidget(rows_);
    column->addWidget(scroll_);

    // A new query starts the selection at the first row again; connected
    // first, so the rows the query brings keep it there.
    connect(field_, &QLineEdit::textChanged, rows_, &SheetRows::selectFirst);
    connect(field_, &QLineEdit::textChanged, this, &OverlaySheet::queryChanged);
    // Connected during construction, so refresh runs before the slots that others connect to
    // queryChanged later.
    connect(this, &OverlaySheet::queryChanged, this, [this] { refresh(); });
    // The filter sees Up and Down before the line edit does, which lets them move the selection
    // while the keyboard stays in the field.
    field_->installEventFilter(this);
    // The callbacks are looked up when the event comes, so they may be set after construction or
    // left empty.
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        if (onSubmit)
            onSubmit();
    });
    connect(rows_, &SheetRows::chosen, this, [this](int i) {
        if (onChoose)
            onChoose(i);
    });
}

QString OverlaySheet::query() const { return field_->text(); }

void OverlaySheet::setListHeight(int height) {
    fixedListHeight_ = height;
    fitList();
}

void OverlaySheet::setMaxListHeight(int height) {
    maxListHeight_ = height;
    fitList();
}

void OverlaySheet::setMessage(const QString& text) {
    message_->setText(text);
    message_->setVisible(!text.isEmpty());
    fitSize();
}

// A blank query, or one of spaces alone, gives no message even when there are no rows.
void OverlaySheet::sayWhetherAnyMatch(bool anyRow) {
    setMessage(anyRow || QueryText::trimmed(query()).isEmpty() ? QString() : QStringLiteral("No matches"));
}

void OverlaySheet::setRows(std::vector<SheetRow> rows, bool selecting) {
    rows_->setRows(std::move(rows), selecting);
    fitList();
}

// Gives 0 also when nothing is selected, so a caller has to know that a row exists before using it
// as an index.
int OverlaySheet::selectedRow() const { return rows_->selected().value_or(0); }

bool OverlaySheet::eventFilter(QObject* watched, QEvent* event) {
    // A press outside the panel, anywhere in the application, dismisses it.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() && isVisible()) {
        auto* w = static_cast<QWidget*>(watched);
        if (w != this && !isAncestorOf(w))
            lowerFlag();
        // The press is not consumed: the click that dismisses the sheet still reaches the widget
        // under it.
        return false;
    }
    // The parent's events arrive through the application-wide filter, so this works while the
    // sheet is shown; showEvent fits it anew for changes made in between.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        fitSize();
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Arrow keys can carry KeypadModifier, on macOS for instance, so it is masked out before
        // the test.
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        const int step = key->key() == Qt::Key_Down ? 1 : key->key() == Qt::Key_Up ? -1 : 0;
        if (plain && step != 0 && rows_->selected()) {
            rows_->moveSelection(step);
            // The margin is half a row plus 6 around the row's centre: a row 40 high asks for 26
            // each way, which shows it whole with a little of its neighbours.
            scroll_->ensureVisible(0, rows_->rowRect(*rows_->selected()).center().y(), 0,
                                   rows_->rowHeight() / 2 + 6);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void OverlaySheet::fitList() {
    // A fixed height above zero wins. Otherwise the list is as tall as its rows up to the limit:
    // with a limit of 360, rows of 120 give 120 and rows of 500 give 360.
    const int h = fixedListHeight_ > 0 ? fixedListHeight_ : std::min(rows_->contentHeight(), maxListHeight_);
    scroll_->setFixedHeight(h);
    fitSize();
}

void OverlaySheet::fitSize() {
    const int width = widthIn(room());
    if (width != minimumWidth() || width != maximumWidth())
        setFixedWidth(width);
    // While hidden only the size is settled; showEvent does the placing.
    if (!isVisible()) {
        adjustSize();
        return;
    }
    const QSize size = sizeHint().expandedTo(minimumSize()).boundedTo(maximumSize());
    setGeometry(QRect(placeFor(size), size));
}

void OverlaySheet::setRoom(std::function<QRect()> room) {
    room_ = std::move(room);
    fitSize();
}

QRect OverlaySheet::room() const {
    const QWidget* window = parentWidget();
    const QRect whole = window ? window->rect() : QRect(QPoint(), size());
    // Cut to the window, so parts of the given room that lie outside it do not count towards the
    // width.
    const QRect given = room_ ? room_().intersected(whole) : whole;
    // Panes too narrow for a readable sheet: the whole window is its room.
    return given.width() >= narrowest + 2 * sideMargin ? given : whole;
}

int OverlaySheet::widthIn(const QRect& room) const {
    // Suppose a design width of 600, margins of 20 and a narrowest width of 400: a room of 500
    // gives 460, and a room of 300 still gives 400. A design width below `narrowest` is never
    // exceeded.
    return std::max(std::min(designWidth_, room.width() - 2 * sideMargin), std::min(designWidth_, narrowest));
}

void OverlaySheet::lowerFlag() { store_.window().setOpen(flag_, false); }

// QDialog calls this on Escape. The base version, which would hide the dialog at once, is left out
// so that the flag alone decides.
void OverlaySheet::reject() { lowerFlag(); }

QPoint OverlaySheet::placeFor(const QSize& size) const {
    const QWidget* window = parentWidget();
    if (!window)
        return pos();
    const QRect r = room();
    const int x = r.left() + (r.width() - size.width()) / 2;
    // Centring in a room near the edge can push the sheet out of the window: in a window 1000
    // wide, a sheet of 400 over a room from 700 to 1000 would start at 650 and is moved to 600.
    // The inner max keeps the bounds in order when the sheet is wider than the window.
    return {std::clamp(x, 0, std::max(0, window->width() - size.width())), topOffset};
}

OverlaySheet::~OverlaySheet() {
    // qApp is null once the application object is gone, which can happen before the last widgets
    // are destroyed.
    if (qApp)
        qApp->removeEventFilter(this);
}

void OverlaySheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    fitSize();
    move(placeFor(size()));
    raise();
    // Has to run before the field takes the focus, or the sheet would remember its own field as
    // the place to return to.
    if (QWidget* had = QApplication::focusWidget(); had && had != this && !isAncestorOf(had))
        focusBefore_ = had;
    field_->setFocus(Qt::OtherFocusReason);
    // Paired with the removal in hideEvent. Qt holds a filter object once per target, so a
    // repeated show does not double it.
    qApp->installEventFilter(this);
}

void OverlaySheet::hideEvent(QHideEvent* event) {
    qApp->removeEventFilter(this);
    QDialog::hideEvent(event);
    // The keyboard, where the sheet still has it, goes back where it was
    // rather than to the next widget in the window's chain; where the
    // sheet's command gave it elsewhere (a rename field), it stays.
    QWidget* now = QApplication::focusWidget();
    if (focusBefore_ && focusBefore_->isVisible() && (!now || now == this || isAncestorOf(now)))
        focusBefore_->setFocus(Qt::OtherFocusReason);
}

void OverlaySheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), theme_.surface());
    p.setPen(Theme::blended(theme_.surface(), theme_.ink(), 0.2));
    // A one-pixel outline reaches one pixel past the rectangle's width and height, so both shrink
    // by one to keep the right and bottom edges inside.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace zorvik
