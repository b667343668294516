#include "terminal/SessionTerminalView.h"

#include "terminal/FontLoader.h"
#include "terminal/LinkHintView.h"
#include "terminal/MemoryRelease.h"
#include "terminal/TerminalDesktop.h"

#include <QApplication>
#include <QHideEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QVariantAnimation>

#include <algorithm>

namespace zorvik {

namespace {

QFont defaultFont() {
    FontLoader::registerBundledFonts();
    QFont f(QString::fromUtf8(FontLoader::bundledMonospaceFamily));
    f.setPointSizeF(13);
    f.setStyleHint(QFont::Monospace);
    return f;
}

// The visual bell: a tinted sheet over the view that fades out.
class BellFlash final : public QWidget {
public:
    BellFlash(QWidget* parent, QColor color) : QWidget(parent), color_(color) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(parent->rect());
    }
    void setAlpha(double a) {
        alpha_ = a;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor c = color_;
        c.setAlphaF(float(std::clamp(alpha_, 0.0, 1.0)));
        p.fillRect(rect(), c);
    }

private:
    QColor color_;
    double alpha_ = 0.22;
};

} // namespace

SessionTerminalView::SessionTerminalView(const std::optional<QFont>& font, const vt::TerminalOptions& options,
                                       QWidget* parent)
    : TerminalView(font ? *font : defaultFont(), options, parent), configuredCursorStyle_(options.cursorShape) {
    // The view shows the configured cursor by focus itself.
    setCaretFollowsFocus(false);
    setAcceptDrops(true);
    setMouseTracking(true);
}

SessionTerminalView::~SessionTerminalView() {
    if (linkHintOwner() == this)
        clearLinkHint();
    // The engine and its scrollback are freed as the members go.
    memoryRelease::soon();
}

// ---- settling in a window ----

bool SessionTerminalView::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::ParentChange:
        // Moving to another window: the ready check and the cursor start over.
        scheduleReady();
        applyCursorStyle();
        if (wantsFocus_ && isVisible())
            setFocus(Qt::OtherFocusReason);
        break;
    case QEvent::Leave:
        if (linkHintOwner() == this)
            clearLinkHint();
        break;
    default:
        if (event->type() == readyCheckEvent()) {
            readyCheckPosted_ = false;
            readyCheck();
            return true;
        }
        break;
    }
    const bool handled = TerminalView::event(event);
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        applyCursorStyle();
    if (event->type() == QEvent::Paint && outputFed_ && !outputDrawn_) {
        outputDrawn_ = true;
        emit firstOutputDrawn();
    }
    return handled;
}

void SessionTerminalView::showEvent(QShowEvent* event) {
    emit aboutToShow();
    TerminalView::showEvent(event);
    scheduleReady();
    if (wantsFocus_)
        setFocus(Qt::OtherFocusReason);
    applyCursorStyle();
}

void SessionTerminalView::hideEvent(QHideEvent* event) {
    TerminalView::hideEvent(event);
    // The glyph images only this view held have just been freed.
    if (!event->spontaneous())
        memoryRelease::soon();
}

void SessionTerminalView::resizeEvent(QResizeEvent* event) {
    TerminalView::resizeEvent(event);
    if (flash_)
        flash_->setGeometry(rect());
    scheduleReady();
}

// The child starts with the size the view is shown at, before the window's
// first frame is drawn: the check waits only for the end of the turn that
// showed or placed the view, so the layout that turn started has finished
// (a low priority puts it behind the layout requests already posted).
QEvent::Type SessionTerminalView::readyCheckEvent() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void SessionTerminalView::scheduleReady() {
    if (readyFired_ || readyCheckPosted_)
        return;
    if (!isVisible() || width() <= 1 || height() <= 1)
        return;
    readyCheckPosted_ = true;
    QCoreApplication::postEvent(this, new QEvent(readyCheckEvent()), Qt::LowEventPriority);
}

// A view hidden again within the turn (a session opened behind the next
// one) still starts, with the size it was shown at.
void SessionTerminalView::readyCheck() {
    if (readyFired_ || width() <= 1 || height() <= 1)
        return;
    readyFired_ = true;
    if (events_)
        events_->ready();
}

// ---- cursor ----

void SessionTerminalView::setConfiguredCursorStyle(vt::CursorShape style) {
    configuredCursorStyle_ = style;
    applyCursorStyle();
}

void SessionTerminalView::setWantsFocus(bool wants) {
    if (wants == wantsFocus_)
        return;
    wantsFocus_ = wants;
    applyCursorStyle();
}

void SessionTerminalView::applyCursorStyle() {
    // Only the terminal with the keyboard shows the focused cursor; the
    // others (the session above an open quick terminal, any terminal of an
    // inactive window) show the hollow, steady form.
    const bool key = window() && window()->isActiveWindow() && wantsFocus_;
    setFocusShown(key);
    setCursorShape(key ? configuredCursorStyle_ : vt::steadyForm(configuredCursorStyle_));
}

// ---- output ----

void SessionTerminalView::showOutput(std::string_view bytes) {
    feed(bytes);
    outputFed_ = true;
}

void SessionTerminalView::showReplayed() {
    // The scrollbar and the shown rows follow the restored scroll position.
    scrollToLine(terminal().displayTop());
    update();
    // The view's own size wins again once it shows: the emulator and the
    // pseudo-terminal take it, and full-screen programs redraw for it. A
    // view out of sight has no size of its own yet: it keeps the grid the
    // screen was captured in, and so does its program, until it shows.
    if (isVisible() && width() > 0 && height() > 0) {
        QResizeEvent event(size(), size());
        resizeEvent(&event);
    }
    flushRepaint();
}

void SessionTerminalView::selectionChanged() {
    TerminalView::selectionChanged();
    if (copyOnSelect && hasSelection())
        copySelection();
}

// ---- bell ----

void SessionTerminalView::playBell(NotificationSound sound) {
    if (desktop_)
        desktop_->playBell(sound);
}

void SessionTerminalView::ringBell() {
    switch (bellMode) {
    case BellMode::off: return;
    case BellMode::visual: flash(); return;
    case BellMode::audible:
        if (bellSound != NotificationSound::silent)
            playBell(bellSound);
        return;
    }
}

void SessionTerminalView::flash() {
    if (flash_)
        flash_->deleteLater();
    auto* overlay = new BellFlash(this, bellFlashColor);
    flash_ = overlay;
    overlay->show();
    overlay->raise();
    if (linkHint_)
        linkHint_->raise();
    auto* fade = new QVariantAnimation(overlay);
    fade->setStartValue(0.22);
    fade->setEndValue(0.0);
    fade->setDuration(180);
    connect(fade, &QVariantAnimation::valueChanged, overlay,
            [overlay](const QVariant& v) { overlay->setAlpha(v.toDouble()); });
    connect(fade, &QVariantAnimation::finished, this, [this, overlay] {
        if (flash_ == overlay)
            flash_ = nullptr;
        overlay->deleteLater();
    });
    fade->start();
}

} // namespace zorvik
