/*
 * Draws a card beside the hovered session's row and keeps it in step with the row, the store, the
 * settings and the session. Changes to any of these end in rebuild(), which gathers the content,
 * at once or through an asynchronous read for an agent session, and hands it to present(). place()
 * then works out the frame, shows or hides the widget and runs the spinner. paintEvent() draws
 * from frame_ and card_, and generation_ ties each read to the hover that asked for it.
 */
#include "ui/sidebar/HoverPreviewOverlay.h"

#include "catalog/AppConfig.h"
#include "models/Session.h"
#include "models/SessionStore.h"
#include "terminal/FontChoice.h"
#include "terminal/FontLoader.h"
#include "ui/kit/WidgetColors.h"
#include "ui/kit/HoverPreview.h"
#include "ui/row/SessionRowView.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/kit/SoftShadow.h"
#include "ui/kit/StatusIndicator.h"

#include <QApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace zorvik {

HoverPreviewOverlay::HoverPreviewOverlay(SessionStore& store, AppConfig& config, HoverPreview& preview,
                                         SidebarView& sidebar, QWidget* parent, double gap, double margin)
    : QWidget(parent), store_(store), config_(config), preview_(preview), sidebar_(&sidebar), gap_(gap),
      margin_(margin), spinner_(new QTimer(this)) {
    setObjectName("hoverPreviewOverlay");
    spinner_->setInterval(StatusIndicator::spinnerIntervalMs);
    connect(spinner_, &QTimer::timeout, this, [this] {
        spinnerPhase_ = (spinnerPhase_ + 1) % StatusIndicator::spinnerSteps;
        // A tick repaints the indicator alone, grown by a pixel for its antialiased edges; the
        // rest of the card stays as cached in cardPixmap_.
        if (frame_ && card_)
            update(card_->indicatorRect().translated(frame_->topLeft()).toAlignedRect().adjusted(-1, -1, 1, 1));
    });
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(&preview_, &HoverPreview::changed, this, &HoverPreviewOverlay::holderChanged);
    connect(&store_, &SessionStore::changed, this, &HoverPreviewOverlay::rebuild);
    connect(&config_, &AppConfig::settingChanged, this, &HoverPreviewOverlay::rebuild);
    // The list scrolls by moving its content.
    if (QWidget* list = sidebar.listContent())
        list->installEventFilter(this);
    // Picks up a session already hovered when the overlay is made, for which no later signal need
    // come.
    holderChanged();
}

// With a margin of 8 an overlay 400 high allows 384, while one 100 high would allow 84 and is
// raised to 120, so there the card is taller than its overlay.
double HoverPreviewOverlay::heightBound(double overlayHeight, double margin) {
    return std::max(overlayHeight - 2 * margin, minHeightBound);
}

// For an overlay 600 high, a card of 200 and a margin of 8, the lowest top is 392. A row centred
// at 300 gives 200, one at 40 gives -60, raised to 8, and one at 580 gives 480, lowered to 392. A
// card too tall to fit starts at the margin and runs over the bottom.
double HoverPreviewOverlay::top(const QRectF& row, const QSizeF& overlay, double cardHeight, double margin) {
    const double lowest = std::max(margin, overlay.height() - cardHeight - margin);
    const double centred = std::max(margin, row.center().y() - cardHeight / 2);
    return std::min(lowest, centred);
}

Session* HoverPreviewOverlay::hovered() const {
    const auto& id = preview_.sessionID();
    return id ? store_.session(*id) : nullptr;
}

QString HoverPreviewOverlay::monoFamily() const {
    const auto family = FontChoice::chooseFamily(config_.fontName());
    return QString::fromStdString(family.value_or(FontLoader::bundledMonospaceFamily));
}

// The row and this overlay sit in different branches of the widget tree, so the point goes up to
// the window they share and down again from there.
std::optional<QRectF> HoverPreviewOverlay::rowFrame(const std::string& sessionID) const {
    if (!sidebar_)
        return std::nullopt;
    const auto row = sidebar_->rowAnchor(sessionID);
    if (!row)
        return std::nullopt;
    QWidget* top = window();
    const QPoint origin = mapFrom(top, sidebar_->mapTo(top, row->topLeft()));
    return QRectF(QPointF(origin), QSizeF(row->size()));
}

void HoverPreviewOverlay::holderChanged() {
    // A signal that leaves the id unchanged keeps the card and a read under way.
    if (shownFor_ != preview_.sessionID()) {
        shownFor_ = preview_.sessionID();
        // The id alone can't tell a late answer: hovering A, then B, then A again gives the same
        // id, but the generation has moved on by two.
        ++generation_;
        readInFlight_ = false;
        rereadWanted_ = false;
        card_.reset();
        cardPixmap_ = {};
        if (watchedSession_)
            disconnect(watchedSession_, nullptr, this, nullptr);
        watchedSession_ = hovered();
        if (watchedSession_)
            connect(watchedSession_, &Session::changed, this, &HoverPreviewOverlay::rebuild);
    }
    rebuild();
}

// A session that isn't an agent's is shown at once; an agent's is shown when its read answers, in
// readAnswered(). Until then a card already built for the same session stays up.
void HoverPreviewOverlay::rebuild() {
    Session* session = hovered();
    if (!session) {
        // Without a session place() finds no frame and hides the overlay.
        place();
        return;
    }
    if (watchedSession_ != session) { // the session came back under the same id
        watchedSession_ = session;
        // The unique connection keeps a session that is already connected from starting two
        // rebuilds for one change.
        connect(session, &Session::changed, this, &HoverPreviewOverlay::rebuild, Qt::UniqueConnection);
    }
    if (!session->agent().isAgentSession()) {
        present(PreviewContent::of(*session, std::nullopt));
        return;
    }
    // One read at a time; changes meanwhile ask for one more.
    if (readInFlight_) {
        rereadWanted_ = true;
        place();
        return;
    }
    // Set before the call, so that even an answer given at once finds the flag and clears it.
    readInFlight_ = true;
    const std::uint64_t generation = generation_;
    const std::string id = session->id();
    // The overlay may be destroyed before the answer comes, hence the guarded pointer; the
    // generation and id are copies of what was asked for.
    session->conversationPreview(PreviewContent::maxEntries,
                                 [self = QPointer(this), generation, id](auto entries) {
                                     if (self)
                                         self->readAnswered(generation, id, std::move(entries));
                                 });
    place();
}

// A stale answer leaves readInFlight_ as it is, since the flag may by then stand for a read of the
// session hovered now.
void HoverPreviewOverlay::readAnswered(std::uint64_t generation, const std::string& id,
                                       std::optional<std::vector<ConversationEntry>> entries) {
    // Asked for a session no longer hovered: dropped.
    if (generation != generation_ || preview_.sessionID() != id)
        return;
    readInFlight_ = false;
    ++readsAnswered_;
    Session* session = hovered();
    if (!session) {
        place();
        return;
    }
    present(PreviewContent::of(*session, entries));
    if (rereadWanted_) {
        // Cleared before rebuild(), which may start the next read. Three changes during one read
        // thus lead to one more read, not three.
        rereadWanted_ = false;
        rebuild();
    }
}

// Equal content keeps the laid-out card and its pixmap, so a change that doesn't show costs no
// more than a new placing.
void HoverPreviewOverlay::present(PreviewContent content) {
    const Theme& theme = config_.theme();
    const QString family = monoFamily();
    if (!card_ || !card_->content().sameAs(content) || cardTheme_ != theme.id || cardFamily_ != family) {
        card_.emplace(std::move(content), theme, QApplication::font(), family);
        cardTheme_ = theme.id;
        cardFamily_ = family;
        cardPixmap_ = {};
    }
    place();
}

// The sidebar may hand out another widget for the same id, so the filter moves to whichever is the
// row now. watchedRow_ turns null by itself if the old row is destroyed.
void HoverPreviewOverlay::watchRow() {
    QWidget* row = nullptr;
    if (sidebar_ && preview_.sessionID())
        row = sidebar_->row(*preview_.sessionID());
    if (row == watchedRow_)
        return;
    if (watchedRow_)
        watchedRow_->removeEventFilter(this);
    watchedRow_ = row;
    if (row)
        row->installEventFilter(this);
}

// The spread is 14 + 2 = 16 on each side and 20 below, so a frame 300 by 200 at (100, 50) covers x
// from 84 to 416 and y from 34 to 270. place() and paintEvent() must agree on this area, or parts
// of the shadow would be left behind.
QRect HoverPreviewOverlay::paintedArea(const QRectF& frame) const {
    const double spread = shadowBlur + 2;
    return frame.adjusted(-spread, -spread, spread, spread + shadowOffsetY).toAlignedRect();
}

// Safe to call at any time: it starts from the present row and session and compares the result
// with the last frame.
void HoverPreviewOverlay::place() {
    watchRow();
    std::optional<QRectF> frame;
    Session* session = hovered();
    if (session && card_) {
        if (const auto row = rowFrame(session->id())) {
            const double h = std::min(card_->height(), heightBound(height(), margin_));
            frame = QRectF(row->right() + gap_, top(*row, QSizeF(size()), h, margin_), SessionPreview::width, h);
        }
    }
    // The frame may be the same while present() has put a new card in it, so the area is repainted
    // all the same.
    if (frame == frame_) {
        if (frame_)
            update(paintedArea(*frame_));
        updateSpinner();
        return;
    }
    // The area being left needs a repaint too, or the old card would stay on screen there.
    if (frame_)
        update(paintedArea(*frame_));
    // The pixmap is cut to the shown height, and the width is fixed, so a mere move can reuse it.
    if (frame && (!frame_ || frame->height() != frame_->height()))
        cardPixmap_ = {};
    frame_ = frame;
    if (frame_) {
        update(paintedArea(*frame_));
        if (!isVisible())
            show();
        raise();
    } else if (isVisible()) {
        hide();
    }
    updateSpinner();
}

bool HoverPreviewOverlay::spinnerRunning() const { return spinner_->isActive(); }

void HoverPreviewOverlay::updateSpinner() {
    const bool spin = frame_ && card_ && StatusIndicator::spins(card_->content().status);
    // Starting a running timer would begin its interval anew, and frequent calls from place()
    // could hold back the next tick.
    if (spin != spinner_->isActive())
        spin ? spinner_->start() : spinner_->stop();
}

void HoverPreviewOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

// Scrolling moves the list's content while the row keeps its place within it and gets no Move
// event, so both are watched. Events are passed on, so the watched widgets still handle them.
bool HoverPreviewOverlay::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        if (watched == watchedRow_ || (sidebar_ && watched == sidebar_->listContent()))
            place();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void HoverPreviewOverlay::paintEvent(QPaintEvent* event) {
    if (!frame_ || !card_)
        return;
    const QRectF frame = *frame_;
    if (!event->rect().intersects(paintedArea(frame)))
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double dpr = devicePixelRatioF();
    if (shadow_.isNull() || shadowFor_ != frame.size()) {
        shadow_ = SoftShadow::of(frame.size(), SessionPreview::cornerRadius, shadowBlur, QColor(0, 0, 0, 115), dpr);
        shadowFor_ = frame.size();
    }
    p.drawImage(frame.topLeft() + QPointF(-shadowBlur, -shadowBlur + shadowOffsetY), shadow_);

    if (cardPixmap_.isNull()) {
        // Sized in device pixels: 300 points at a ratio of 2 make 600 pixels. With the ratio set
        // on the pixmap, painting goes on in points.
        cardPixmap_ = QPixmap((frame.size() * dpr).toSize());
        cardPixmap_.setDevicePixelRatio(dpr);
        cardPixmap_.fill(Qt::transparent);
        QPainter cp(&cardPixmap_);
        cp.setRenderHint(QPainter::Antialiasing);
        cp.setRenderHint(QPainter::TextAntialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(QPointF(0, 0), frame.size()), SessionPreview::cornerRadius,
                             SessionPreview::cornerRadius);
        // The clip rounds the corners and also cuts off a card taller than the shown height.
        cp.setClipPath(shape);
        card_->paint(cp, QPointF(0, 0), false);
        cp.setClipping(false);
        QPen border(withAlpha(config_.theme().ink(), 0.10));
        border.setWidthF(1);
        cp.setPen(border);
        cp.setBrush(Qt::NoBrush);
        // Inset by half a pixel, so the one-pixel line lies wholly inside the card's edge; the
        // radius shrinks by the same half.
        cp.drawRoundedRect(QRectF(QPointF(0.5, 0.5), frame.size() - QSizeF(1, 1)), SessionPreview::cornerRadius - 0.5,
                           SessionPreview::cornerRadius - 0.5);
    }
    p.drawPixmap(frame.topLeft(), cardPixmap_);
    // Drawn over the cached pixmap, so a turn of the spinner doesn't need the card painted again.
    card_->paintIndicator(p, frame.topLeft(), StatusIndicator::spins(card_->content().status) ? spinnerPhase_ : 0);
}

} // namespace zorvik
