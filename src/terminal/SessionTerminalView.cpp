#include "terminal/SessionTerminalView.h"

#include "platform/MainQueue.h"
#include "terminal/FontLoader.h"
#include "terminal/LinkHintView.h"
#include "terminal/MemoryRelease.h"
#include "terminal/PtyFork.h"
#include "terminal/TerminalDesktop.h"

#include <QApplication>
#include <QClipboard>
#include <QPainter>
#include <QResizeEvent>
#include <QVariantAnimation>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <unistd.h>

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
    : TerminalView(font ? *font : defaultFont(), options, parent), lastOutputAt_(Clock::now()),
      configuredCursorStyle_(options.cursorShape) {
    setDelegate(this);
    process_.setDelegate(this);
    // The view shows the configured cursor by focus itself.
    setCaretFollowsFocus(false);
    setAcceptDrops(true);
    setMouseTracking(true);
}

SessionTerminalView::~SessionTerminalView() {
    // Whatever waited for a screen that never came learns on a later turn
    // that the view is gone.
    for (auto& then : std::exchange(screenWaiters_, {}))
        MainQueue::post(std::move(then));
    if (linkHintOwner() == this)
        clearLinkHint();
    process_.setDelegate(nullptr);
    setDelegate(nullptr);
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
    // A screen a live update left for later is rebuilt before it is seen.
    restoreNow();
    TerminalView::showEvent(event);
    scheduleReady();
    if (wantsFocus_)
        setFocus(Qt::OtherFocusReason);
    applyCursorStyle();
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

// ---- the child ----

void SessionTerminalView::startProcess(const std::string& executable, const std::vector<std::string>& args,
                                      const std::vector<std::string>& environment,
                                      const std::optional<std::string>& directory) {
    if (process_.running())
        return;
    childTried_ = true;
    const std::string typed = std::exchange(typedAhead_, {});
    PtyForkRequest request;
    request.executable = executable;
    request.arguments.push_back(executable);
    request.arguments.insert(request.arguments.end(), args.begin(), args.end());
    request.environment = environment;
    request.workingDirectory = directory;
    request.windowSize = process_.delegate() ? process_.delegate()->ptyWindowSize() : PtyWindowSize{};

    // A shell that cannot run would exit at once with status 127 and leave
    // nothing to read; say why instead.
    if (::access(executable.c_str(), X_OK) != 0) {
        const int error = errno;
        startFailed(executable, std::strerror(error));
        return;
    }
    PtyForkResult child = forkPty(request);
    if (!child.ok()) {
        startFailed(executable, child.errorMessage());
        return;
    }
    process_.connect(child.master, child.pid);
    startedWithSize_ = request.windowSize;
    if (!typed.empty())
        process_.send(typed);
}

void SessionTerminalView::startFailed(const std::string& executable, const std::string& reason) {
    const std::string line = "Could not start the shell " + executable + ": " + reason + "\r\n";
    feed(line);
    flushRepaint();
    if (events_)
        events_->childFailedToStart(reason);
}

PtyWindowSize SessionTerminalView::ptyWindowSize() { return TerminalView::ptyWindowSize(); }

void SessionTerminalView::ptyDidRead(std::string_view data) {
    lastOutputAt_ = Clock::now();
    if (heldOutput) {
        heldOutput->append(data);
    } else {
        feed(data);
        outputFed_ = true;
    }
}

void SessionTerminalView::ptyDidExit() {
    childTried_ = true;
    if (events_)
        events_->childExited();
}

// ---- emulator callbacks ----

void SessionTerminalView::sizeChanged(TerminalView&, int, int) {
    const PtyWindowSize s = ptyWindowSize();
    if (process_.running() && process_.childfd() >= 0) {
        setPtyWindowSize(process_.childfd(), s);
        ++sizeChangesSent_;
    }
}

void SessionTerminalView::titleChanged(TerminalView&, std::string_view title) {
    if (events_)
        events_->titleChanged(title);
}

void SessionTerminalView::workingDirectoryChanged(TerminalView&, std::string_view directory) {
    if (events_)
        events_->workingDirectoryChanged(directory);
}

void SessionTerminalView::send(std::string_view bytes) { sendInput(bytes, nullptr); }

void SessionTerminalView::sendKey(std::string_view bytes, const vt::KeyEvent& key) { sendInput(bytes, &key); }

void SessionTerminalView::sendInput(std::string_view bytes, const vt::KeyEvent* pressed) {
    if (bytes.empty())
        return;
    if (replyInterceptor) {
        replyInterceptor(bytes);
        return;
    }
    if (events_)
        events_->sendToChild(bytes, pressed);
    if (!childTried_ && !process_.running() && !process_.forwardingInput()) {
        if (typedAhead_.size() + bytes.size() <= typedAheadLimit)
            typedAhead_.append(bytes);
        return;
    }
    process_.send(bytes);
}

void SessionTerminalView::sendReply(std::string_view bytes) {
    if (process_.queuedInputBytes() + bytes.size() > PtyProcess::maxQueuedInput)
        return;
    send(bytes);
}

void SessionTerminalView::sendToChild(TerminalView&, std::string_view bytes) { send(bytes); }

void SessionTerminalView::clipboardCopy(TerminalView&, std::string_view bytes) {
    const QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    // Not UTF-8: nothing is copied.
    if (text.toUtf8() != QByteArray(bytes.data(), qsizetype(bytes.size())))
        return;
    QApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

// Programs may not read the clipboard: anything the user copied (passwords
// included) would leak to whatever runs in the terminal.
std::optional<std::string> SessionTerminalView::clipboardRead(TerminalView&) { return std::nullopt; }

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

void SessionTerminalView::bell(TerminalView&) { playBell(NotificationSound::systemDefault); }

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
