/*
 * Lays out one session's terminal, optionally below a header band, and paints that band and the
 * focus border itself. The terminal widget comes from a ShellActions callback and is borrowed: the
 * pane parents it while it lives and releases it on destruction. refresh() pulls title, status and
 * focus from the session and store, and both the constructor and setTheme() end in it. Painting
 * asks for focus and status colour again, so a repaint does not depend on copies kept here.
 */
#include "ui/PaneView.h"

#include "models/Session.h"
#include "models/SessionStore.h"
#include "ui/ShellActions.h"
#include "ui/kit/TerminalFocus.h"
#include "ui/kit/WidgetColors.h"
#include "ui/kit/SymbolPixmaps.h"
#include "ui/kit/BoxLayouts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QToolButton>
#include <QVBoxLayout>

namespace zorvik {

PaneView::PaneView(Session& session, SessionStore& store, const ShellActions& actions, bool showHeader,
                   QWidget* parent)
    : QWidget(parent), session_(session), store_(store), actions_(actions), id_(session.id()) {
    setObjectName("pane");
    setMinimumSize(160, 90);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(0);
    // Room for the focus border, drawn inside the pane's edge.
    const int edge = showHeader ? 1 : 0;
    column->setContentsMargins(edge, edge, edge, edge);

    if (showHeader) {
        header_ = new QWidget(this);
        header_->setObjectName("paneHeader");
        header_->setAutoFillBackground(false);
        // Presses on the two labels, which leave them unhandled, travel up to the header and reach
        // the same filter; the close button keeps its own.
        header_->installEventFilter(this);
        auto* row = rowLayout(header_, {8, 4, 8, 4}, 6);
        indicator_ = new QLabel(header_);
        indicator_->setFixedSize(13, 13);
        title_ = new QLabel(header_);
        title_->setObjectName("paneTitle");
        QFont f = title_->font();
        f.setPixelSize(11);
        f.setWeight(QFont::Medium);
        title_->setFont(f);
        // Without this QLabel would guess the format, and a title containing markup would be
        // rendered instead of shown as written.
        title_->setTextFormat(Qt::PlainText);
        // One line, cut to the space left beside the close button.
        title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        closeButton_ = new QToolButton(header_);
        closeButton_->setObjectName("paneClose");
        closeButton_->setAutoRaise(true);
        closeButton_->setToolTip("Close Session");
        closeButton_->setFixedSize(16, 16);
        connect(closeButton_, &QToolButton::clicked, this, [this] {
            if (actions_.close)
                actions_.close(id_, false, false);
        });
        row->addWidget(indicator_);
        row->addWidget(title_, 1);
        row->addSpacing(4);
        row->addWidget(closeButton_);
        column->addWidget(header_);
    }

    // With no callback, or one that returns null, a stretch takes the terminal's place and keeps
    // the header at the top.
    if (actions_.terminalWidget)
        terminal_ = actions_.terminalWidget(session_);
    if (terminal_) {
        terminal_->setParent(this);
        column->addWidget(terminal_, 1);
        // setParent() hides a widget, so it has to be shown again explicitly.
        terminal_->show();
    } else {
        column->addStretch(1);
    }
    refresh();
}

// The QPointer is null here if the terminal was destroyed first. Otherwise it must be unparented
// now, because QWidget's destructor deletes the children still attached.
PaneView::~PaneView() {
    // The session owns its terminal: hand it back rather than delete it.
    if (terminal_) {
        terminal_->hide();
        terminal_->setParent(nullptr);
    }
}

// With no focused session the empty optional compares unequal to the id, so the result is false.
bool PaneView::isFocused() const {
    return store_.focusedSessionID() == id_ && !store_.window().quickTerminalFocused();
}

void PaneView::setTheme(const Theme& theme) {
    theme_ = theme;
    refresh();
}

void PaneView::refresh() {
    // Comes before the header test so that a bare pane's terminal follows the focus too.
    applyTerminalFocus(terminal_, isFocused());
    if (!header_)
        return; // a bare pane draws nothing of its own
    const QColor fg = Theme::color(theme_.foreground);
    const qreal dpr = devicePixelRatioF();
    indicator_->setPixmap(
        SymbolPixmaps::symbol(session_.agent().status().systemImage(), 13, session_.agent().status().color(), dpr));
    title_->setText(QString::fromStdString(session_.displayTitle()));
    setTextColor(title_, fg);
    closeButton_->setIcon(QIcon(SymbolPixmaps::symbol("xmark", 9, withAlpha(fg, 0.55), dpr)));
    // Every store change passes through here: only the band and the focus
    // border are the pane's own, the terminal inside repaints by itself.
    QRegion own(rect());
    if (terminal_)
        own -= terminal_->geometry();
    update(own);
}

void PaneView::paintEvent(QPaintEvent*) {
    if (!header_)
        return;
    QPainter p(this);
    QColor band = theme_.ink();
    band.setAlphaF(isFocused() ? 0.16f : 0.06f);
    p.fillRect(header_->geometry(), band);
    if (isFocused()) {
        QColor border = session_.agent().status().color();
        border.setAlphaF(0.5f);
        p.setPen(QPen(border, 1));
        // A 1-pixel outline reaches one pixel past the rectangle's size. In a 160 by 90 pane the
        // rectangle becomes 159 by 89, which puts the last lines on column 159 and row 89, inside
        // the margin left by the layout.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

bool PaneView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == header_ && event->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton) {
            // Only a left press is consumed; other buttons and events go on to the header as
            // usual.
            store_.focus(id_);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zorvik
