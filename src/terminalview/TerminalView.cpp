#include "terminalview/TerminalView.h"

#include "platform/SlimScrollbar.h"
#include "terminalview/FindBar.h"

#include "terminalview/TerminalViewDelegate.h"
#include "vt/input/PasteEncoder.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QHideEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <limits>
#include <utility>

namespace zorvik {

namespace {

// One display frame: output floods repaint at most this often.
constexpr int kFrameMs = 16;
// A frame that took long (thousands of glyphs or clusters never drawn
// before, shaped and painted) is followed by twice as long without one, up
// to the limit: drawing then takes at most a third of the main thread while
// output floods, and the rest goes to reading the output. Frames of a few
// milliseconds keep the rhythm above.
constexpr qint64 kIdleAfterPaintFactor = 2;
constexpr qint64 kMaxIdleAfterPaintMs = 100;
// Text never drawn before (a screen of new clusters) is shaped for at most
// this long a turn before a frame: rows ready are painted, the rest follow
// on the next turns, so output and input come between.
constexpr auto kShapingSlice = std::chrono::milliseconds(4);
// Synchronized output (mode 2026) holds repaints at most this long, so a
// program that never ends its update cannot freeze the screen.
constexpr auto kSynchronizedLimit = std::chrono::milliseconds(150);

} // namespace

// The engine's callbacks, adapted onto the view. Everything runs on the main
// thread, inside feed() or a call the view makes into the engine.
class TerminalView::EngineAdapter final : public vt::TerminalDelegate {
public:
    explicit EngineAdapter(TerminalView& view) : view_(view) {}

    void sendToChild(std::string_view bytes) override { view_.sendReply(bytes); }
    void titleChanged(std::string_view title) override {
        if (auto* d = view_.delegate_) d->titleChanged(view_, title);
    }
    void workingDirectoryChanged(std::string_view directory) override {
        if (auto* d = view_.delegate_) d->workingDirectoryChanged(view_, directory);
    }
    void bell() override { view_.ringBell(); }
    void clipboardWrite(std::string_view /*target*/, std::string_view text) override {
        if (auto* d = view_.delegate_) d->clipboardCopy(view_, text);
    }
    std::optional<std::string> clipboardRead(std::string_view /*target*/) override {
        if (auto* d = view_.delegate_) return d->clipboardRead(view_);
        return std::nullopt;
    }
    void inlineContent(std::string_view payload) override {
        if (auto* d = view_.delegate_) d->inlineContent(view_, payload);
    }
    void linesChanged(vt::ScreenRow first, vt::ScreenRow last) override { view_.engineLinesChanged(first, last); }
    void sizeChanged(int cols, int rows) override { view_.engineSizeChanged(cols, rows); }
    void colorsChanged() override {
        view_.pendingAll_ = true;
        view_.scheduleRepaint();
    }
    void cursorShapeChanged() override {
        view_.restartCursorBlink();
        view_.updateCursorRow();
    }
    void bufferSwitched() override {
        view_.pendingAll_ = true;
        view_.scheduleRepaint();
    }

private:
    TerminalView& view_;
};

TerminalView::TerminalView(const QFont& font, const vt::TerminalOptions& options, QWidget* parent)
    : QWidget(parent),
      terminal_(std::make_unique<vt::Terminal>(options)),
      adapter_(std::make_unique<EngineAdapter>(*this)),
      renderer_(font),
      scheduler_(Scheduler::eventLoop()) {
    terminal_->setDelegate(adapter_.get());
    terminal_->setDefaultPalette(renderer_.colors().palette);
    compareFontsOffMain();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, true);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setMouseTracking(true);
    setAcceptDrops(true);
    setCursor(Qt::IBeamCursor);

    scrollbar_ = new QScrollBar(Qt::Vertical, this);
    scrollbar_->setCursor(Qt::ArrowCursor);
    connect(scrollbar_, &QScrollBar::valueChanged, this, &TerminalView::scrollbarMoved);
    styleScrollbar();

    autoScrollTimer_.setInterval(50);
    connect(&autoScrollTimer_, &QTimer::timeout, this, &TerminalView::autoScrollTick);
    blinkTimer_.setInterval(CursorBlink::phaseMs);
    connect(&blinkTimer_, &QTimer::timeout, this, &TerminalView::blinkTick);

    resize(optimalSize(options.cols, options.rows));
    updateGridSize();
    updateScrollbar();
    restartCursorBlink();
}

TerminalView::~TerminalView() { terminal_->setDelegate(nullptr); }

void TerminalView::feed(std::string_view bytes) {
    if (bytes.empty()) return;
    terminal_->feed(bytes);
    viewportChanged();
    // A cursor that only moved (or was shown or hidden) damages no line.
    const vt::CursorState cur = terminal_->cursor();
    const int cursorRow = terminal_->toView(vt::ScreenRow(cur.row)).value;
    const bool cursorMoved = cursorRow != lastCursorViewRow_ || cur.col != lastCursorCol_ ||
                             terminal_->cursorVisible() != lastCursorVisible_;
    if (pendingAll_ || pendingFirst_ >= 0 || cursorMoved) scheduleRepaint();
}

void TerminalView::adoptEngine(std::unique_ptr<vt::Terminal> engine) { (void)exchangeEngine(std::move(engine)); }

std::unique_ptr<vt::Terminal> TerminalView::exchangeEngine(std::unique_ptr<vt::Terminal> engine) {
    if (!engine) return nullptr;
    const bool resized = engine->cols() != terminal_->cols() || engine->rows() != terminal_->rows();
    terminal_->setDelegate(nullptr);
    std::unique_ptr<vt::Terminal> replaced = std::exchange(terminal_, std::move(engine));
    terminal_->takeDamage();
    terminal_->setDelegate(adapter_.get());
    // Colours set on the view while the engine was filled elsewhere.
    terminal_->setDefaultPalette(renderer_.colors().palette);
    if (delegate_) {
        if (!terminal_->title().empty()) delegate_->titleChanged(*this, terminal_->title());
        if (const auto& directory = terminal_->workingDirectory()) delegate_->workingDirectoryChanged(*this, *directory);
    }
    if (resized) engineSizeChanged(terminal_->cols(), terminal_->rows());
    // Nothing the view noted of the old engine holds for this one.
    drag_ = Drag::None;
    lastReported_.reset();
    hoverCell_.reset();
    setHoveredLink(std::nullopt);
    lastDisplayTop_ = -1;
    viewportChanged();
    updateScrollbar();
    restartCursorBlink();
    findDirty_ = true;
    pendingAll_ = true;
    scheduleRepaint();
    return replaced;
}

void TerminalView::send(std::string_view bytes) {
    if (bytes.empty()) return;
    if (delegate_) delegate_->sendToChild(*this, bytes);
}

void TerminalView::sendKey(std::string_view bytes, const vt::KeyEvent& key) {
    if (bytes.empty()) return;
    if (delegate_) delegate_->sendKeyToChild(*this, bytes, key);
}

void TerminalView::sendReply(std::string_view bytes) {
    if (bytes.empty()) return;
    if (delegate_) delegate_->sendReplyToChild(*this, bytes);
}

// ---- Damage and repaint coalescing ----

void TerminalView::engineLinesChanged(vt::ScreenRow first, vt::ScreenRow last) {
    terminal_->takeDamage();
    const int from = std::max(0, terminal_->toView(first).value);
    const int to = std::min(terminal_->rows() - 1, terminal_->toView(last).value);
    if (from <= to) {
        pendingFirst_ = pendingFirst_ < 0 ? from : std::min(pendingFirst_, from);
        pendingLast_ = std::max(pendingLast_, to);
    }
    restartCursorBlink();
    findDirty_ = true;
    if (delegate_) delegate_->linesChanged(*this, first, last);
}

void TerminalView::engineSizeChanged(int cols, int rows) {
    pendingAll_ = true;
    if (delegate_) delegate_->sizeChanged(*this, cols, rows);
}

void TerminalView::setScheduler(std::shared_ptr<Scheduler> scheduler) {
    if (!scheduler) return;
    const bool due = repaintRun_.held();
    repaintRun_.cancel();
    scheduler_ = std::move(scheduler);
    compareFontsOffMain();
    if (due) scheduleRepaint();
}

void TerminalView::compareFontsOffMain() {
    // A font compared meanwhile was drawn as Qt draws it: the rows are
    // drawn again from its finding by the next frame.
    renderer_.compareFontsOn(scheduler_, [this] {
        pendingAll_ = true;
        scheduleRepaint();
    });
    // A frame waiting for glyph images goes on once some are read, at the
    // pace of frames: a flood that brings new ones to every slice keeps the
    // main thread for its output in between.
    renderer_.readGlyphsOn(scheduler_, [this] {
        if (resumeRow_ >= 0) scheduleRepaint();
    });
}

qint64 TerminalView::nowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(scheduler_->now().time_since_epoch()).count();
}

void TerminalView::startRepaintRun(qint64 delayMs) {
    repaintRun_ = scheduler_->after(std::chrono::milliseconds(delayMs), [this] {
        repaintRun_.cancel();
        repaintTimeout();
    });
}

void TerminalView::scheduleRepaint() {
    if (repaintRun_.held()) return;
    const qint64 due =
        std::max(lastFlushMs_ + kFrameMs,
                 lastPaintEndMs_ + std::min(paintCostMs_ * kIdleAfterPaintFactor, kMaxIdleAfterPaintMs));
    // Clamped: a step of the system clock delays a frame by at most the limit.
    startRepaintRun(std::clamp<qint64>(due - nowMs(), 0, kMaxIdleAfterPaintMs));
}

void TerminalView::repaintTimeout() {
    if (terminal_->synchronizedOutput() &&
        std::chrono::steady_clock::now() - terminal_->synchronizedSince() < kSynchronizedLimit) {
        startRepaintRun(kFrameMs);
        return;
    }
    flushRepaint();
}

void TerminalView::flushRepaint() {
    repaintRun_.cancel();
    lastFlushMs_ = nowMs();
    if (scrollbarDirty_) updateScrollbar();
    if (!paintSliceOrAll()) return;
    if (pendingAll_) {
        update();
    } else if (pendingFirst_ >= 0) {
        updateViewRows(pendingFirst_, pendingLast_);
    }
    pendingAll_ = false;
    pendingFirst_ = pendingLast_ = -1;
    updateCursorRow();
    // New output searches again, at most once a frame.
    if (findDirty_ && findBar_ && findBar_->isOpen()) findBar_->refresh();
    findDirty_ = false;
}

bool TerminalView::paintSliceOrAll() {
    const int rows = terminal_->rows();
    const int first = pendingAll_ ? 0 : pendingFirst_;
    const int last = pendingAll_ ? rows - 1 : std::min(pendingLast_, rows - 1);
    if (first < 0 || first > last || !isVisible()) {
        resumeRow_ = -1;
        return true;
    }
    const int start = resumeRow_ >= first && resumeRow_ <= last ? resumeRow_ : first;
    const qint64 sliceStart = nowMs();
    const int ready = renderer_.prepareRows(*terminal_, start, last, *scheduler_, kShapingSlice);
    if (start == first && ready == last) {
        resumeRow_ = -1;
        // Shaped in one slice: the paint that follows counts the shaping in
        // its frame's cost.
        shapedMs_ = std::max<qint64>(0, nowMs() - sliceStart);
        return true;
    }
    // The rows due stay due: those painted now cost little when painted
    // again, and output may change them meanwhile.
    const QSize cell = cellSize();
    if (ready >= start)
        repaint(QRect(0, start * cell.height(), terminal_->cols() * cell.width(), (ready - start + 1) * cell.height()));
    frameSlicesMs_ += std::max<qint64>(0, nowMs() - sliceStart);
    if (ready < last) {
        // The frame goes on after these rows on the next turn, or once the
        // glyph images being read are back.
        resumeRow_ = ready + 1;
        if (!renderer_.readingGlyphs()) startRepaintRun(0);
        return false;
    }
    // Every row was painted by one of the frame's slices; what output
    // changed meanwhile is the next frame's, which waits as long as all
    // the slices took.
    resumeRow_ = -1;
    lastPaintEndMs_ = nowMs();
    paintCostMs_ = frameSlicesMs_;
    frameSlicesMs_ = 0;
    scheduleRepaint();
    return false;
}

void TerminalView::updateViewRows(int first, int last) {
    const QSize cell = cellSize();
    update(QRect(0, first * cell.height(), terminal_->cols() * cell.width(), (last - first + 1) * cell.height()));
}

void TerminalView::updateCursorRow() {
    const int row = terminal_->toView(vt::ScreenRow(terminal_->cursor().row)).value;
    if (lastCursorViewRow_ >= 0 && lastCursorViewRow_ != row && lastCursorViewRow_ < terminal_->rows())
        updateViewRows(lastCursorViewRow_, lastCursorViewRow_);
    if (row >= 0 && row < terminal_->rows()) updateViewRows(row, row);
    lastCursorViewRow_ = row;
    lastCursorCol_ = terminal_->cursor().col;
    lastCursorVisible_ = terminal_->cursorVisible();
}

// ---- Painting ----

void TerminalView::paintEvent(QPaintEvent* event) {
    const qint64 paintStart = nowMs();
    QPainter p(this);
    const QSize cell = cellSize();
    const QRect grid(0, 0, terminal_->cols() * cell.width(), terminal_->rows() * cell.height());
    const QColor background = renderer_.defaultBackground(*terminal_);
    overlay_.focused = showsFocus();
    for (const QRect& r : event->region()) {
        // The strip right of and below the grid, short of a whole cell.
        const QRegion outside = QRegion(r) - QRegion(grid);
        for (const QRect& o : outside) p.fillRect(o, background);
        const QRect inGrid = r.intersected(grid);
        if (inGrid.isEmpty()) continue;
        renderer_.paintRows(p, *terminal_, inGrid.top() / cell.height(), inGrid.bottom() / cell.height(), overlay_,
                            &blinkingRows_);
    }
    if (findBar_ && findBar_->isOpen()) paintFindMatches(p, grid);
    if (std::find(blinkingRows_.begin(), blinkingRows_.end(), true) != blinkingRows_.end() && !blinkTimer_.isActive())
        blinkTimer_.start();
    lastPaintEndMs_ = nowMs();
    paintCostMs_ = std::max<qint64>(0, lastPaintEndMs_ - paintStart) + std::exchange(shapedMs_, 0);
    // Output that came between the flush and this paint set the next frame
    // by the cost of the one before: set it again by this one's.
    if (repaintRun_.held()) {
        repaintRun_.cancel();
        scheduleRepaint();
    }
}

void TerminalView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Hidden by the application (another session shown), not by the window
    // system (the window minimised, which comes back as it was).
    if (!event->spontaneous())
        renderer_.releaseGlyphs();
}

// Each match's cells, row by row (a match can run across a soft wrap); the
// current one stronger and outlined.
void TerminalView::paintFindMatches(QPainter& p, const QRect& grid) {
    const auto& matches = findBar_->matches();
    if (matches.empty()) return;
    const QSize cell = cellSize();
    const int top = terminal_->displayTop().value, bottom = top + terminal_->rows() - 1;
    const auto current = findBar_->current();
    p.save();
    p.setClipRect(grid);
    auto first = std::lower_bound(matches.begin(), matches.end(), top,
                                  [](const FindMatch& m, int line) { return m.end.line < line; });
    for (auto it = first; it != matches.end() && it->start.line <= bottom; ++it) {
        const bool isCurrent = current && std::size_t(it - matches.begin()) == *current;
        const QColor fill = isCurrent ? QColor(255, 150, 0, 150) : QColor(255, 215, 0, 80);
        for (int line = std::max(it->start.line, top); line <= std::min(it->end.line, bottom); ++line) {
            const int from = line == it->start.line ? it->start.col : 0;
            const int to = line == it->end.line ? it->end.col : terminal_->cols() - 1;
            const QRect r((from)*cell.width(), (line - top) * cell.height(), (to - from + 1) * cell.width(),
                          cell.height());
            p.fillRect(r, fill);
            if (isCurrent) {
                p.setPen(QColor(255, 120, 0));
                p.drawRect(r.adjusted(0, 0, -1, -1));
            }
        }
    }
    p.restore();
}

void TerminalView::showFind() {
    if (!findBar_) findBar_ = new FindBar(*this);
    findBar_->open();
}

bool TerminalView::inFindBar(const QObject* w) {
    for (const QObject* o = w; o; o = o->parent())
        if (qobject_cast<const FindBar*>(o)) return true;
    return false;
}

QImage TerminalView::renderToImage() {
    const QSize cell = cellSize();
    QImage image(terminal_->cols() * cell.width(), terminal_->rows() * cell.height(), QImage::Format_RGB32);
    image.fill(renderer_.defaultBackground(*terminal_));
    QPainter p(&image);
    overlay_.focused = showsFocus();
    renderer_.paintRows(p, *terminal_, 0, terminal_->rows() - 1, overlay_);
    return image;
}

// ---- Appearance and geometry ----

void TerminalView::setTerminalFont(const QFont& font) {
    renderer_.setFont(font);
    updateGeometry();
    updateGridSize();
    update();
}

void TerminalView::setColors(const TerminalViewColors& colors) {
    renderer_.setColors(colors);
    terminal_->setDefaultPalette(colors.palette);
    styleScrollbar();
    update();
}

// A slim scroller in the terminal's own colours: the desktop style's
// grey trough with arrows looks foreign beside a themed screen.
void TerminalView::styleScrollbar() {
    const vt::Palette& p = renderer_.colors().palette;
    const auto color = [](vt::Rgb c, double alpha) {
        QColor q(c.r, c.g, c.b);
        q.setAlphaF(float(alpha));
        return q;
    };
    const QString sheet =
        SlimScrollbar::styleSheet(color(p.background, 1.0), color(p.foreground, 0.25), color(p.foreground, 0.45));
    // Settings are reapplied to every view on any change; restyling repolishes.
    if (sheet != scrollbar_->styleSheet())
        scrollbar_->setStyleSheet(sheet);
}

QSize TerminalView::cellSize() const {
    const CellMetrics& m = renderer_.metrics();
    return {m.width, m.height};
}

QSize TerminalView::optimalSize(int columns, int rows) const {
    const QSize cell = cellSize();
    return {columns * cell.width() + reservedScrollbarWidth(), rows * cell.height()};
}

QSize TerminalView::sizeHint() const { return optimalSize(80, 24); }

int TerminalView::reservedScrollbarWidth() const {
    return scrollbarHidden_ ? 0 : scrollbar_->sizeHint().width();
}

void TerminalView::setScrollbarHidden(bool hidden) {
    if (hidden == scrollbarHidden_) return;
    scrollbarHidden_ = hidden;
    scrollbar_->setVisible(!hidden);
    updateGridSize();
    update();
}

PtyWindowSize TerminalView::ptyWindowSize() const {
    const int cols = terminal_->cols(), rows = terminal_->rows();
    if (cols < 1 || rows < 1) return {};
    const QSize size = optimalSize(cols, rows);
    const double scale = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
    auto clamp16 = [](double v) { return std::uint16_t(std::clamp(v, 0.0, 65535.0)); };
    PtyWindowSize out;
    out.columns = clamp16(cols);
    out.rows = clamp16(rows);
    out.pixelWidth = clamp16(double(std::int64_t(scale * std::max(size.width() - reservedScrollbarWidth(), 0))));
    out.pixelHeight = clamp16(double(std::int64_t(scale * size.height())));
    return out;
}

void TerminalView::setCursorShape(vt::CursorShape shape) {
    if (shape == terminal_->cursorShape()) return;
    terminal_->setCursorShape(shape);
    restartCursorBlink();
    updateCursorRow();
}

void TerminalView::setCaretFollowsFocus(bool on) {
    caretFollowsFocus_ = on;
    updateCursorRow();
}

void TerminalView::setFocusShown(bool shown) {
    if (shown == focusShown_) return;
    focusShown_ = shown;
    updateCursorRow();
}

bool TerminalView::showsFocus() const { return caretFollowsFocus_ ? hasFocus() : focusShown_; }

void TerminalView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int w = scrollbar_->sizeHint().width();
    scrollbar_->setGeometry(width() - w, 0, w, height());
    updateGridSize();
    if (findBar_) findBar_->place();
}

void TerminalView::updateGridSize() {
    const QSize cell = cellSize();
    const int cols = std::clamp((width() - reservedScrollbarWidth()) / cell.width(), 1, vt::Terminal::kMaxCols);
    const int rows = std::clamp(height() / cell.height(), 1, vt::Terminal::kMaxRows);
    terminal_->setPixelSize(cols * cell.width(), rows * cell.height());
    if (cols != terminal_->cols() || rows != terminal_->rows()) {
        terminal_->resize(cols, rows);
        pendingAll_ = true;
        viewportChanged();
        update();
    }
}

// ---- Scrolling ----

void TerminalView::updateScrollbar() {
    scrollbarDirty_ = false;
    updatingScrollbar_ = true;
    scrollbar_->setRange(0, terminal_->screenTop().value);
    scrollbar_->setPageStep(terminal_->rows());
    scrollbar_->setSingleStep(1);
    scrollbar_->setValue(terminal_->displayTop().value);
    // Nothing to scroll (no history, or the alternate screen): no handle.
    scrollbar_->setEnabled(terminal_->screenTop().value > 0);
    updatingScrollbar_ = false;
}

void TerminalView::scrollbarMoved(int value) {
    if (updatingScrollbar_) return;
    terminal_->setDisplayTop(vt::AbsoluteLine(value));
    viewportChanged();
}

// Called after anything that may move the shown lines: output, resize,
// scrolling. A moved viewport repaints everything.
void TerminalView::viewportChanged() {
    const int top = terminal_->displayTop().value, count = terminal_->lineCount();
    if (top == lastDisplayTop_ && count == lastLineCount_) return;
    const bool moved = top != lastDisplayTop_;
    lastDisplayTop_ = top;
    lastLineCount_ = count;
    // While output floods the scrollbar follows with the next frame: redrawing
    // it (and the view under it) per read would cost a paint per read.
    if (repaintRun_.held() || pendingAll_ || pendingFirst_ >= 0) {
        scrollbarDirty_ = true;
        scheduleRepaint();
    } else {
        updateScrollbar();
    }
    if (!moved) return;
    pendingAll_ = true;
    scheduleRepaint();
    hoverCell_.reset();
    setHoveredLink(std::nullopt);
    if (delegate_) delegate_->scrolled(*this, top);
}

void TerminalView::scrollToLine(vt::AbsoluteLine top) {
    terminal_->setDisplayTop(top);
    viewportChanged();
}

void TerminalView::scrollPageUp() {
    terminal_->scrollViewport(-terminal_->rows());
    viewportChanged();
}

void TerminalView::scrollPageDown() {
    terminal_->scrollViewport(terminal_->rows());
    viewportChanged();
}

void TerminalView::scrollToTop() { scrollToLine(vt::AbsoluteLine(0)); }

void TerminalView::scrollToBottom() {
    terminal_->scrollToBottom();
    viewportChanged();
}

// ---- Selection and clipboard ----

QString TerminalView::selectedText() const { return QString::fromStdString(terminal_->selectedText()); }

void TerminalView::clearSelection() {
    if (!terminal_->selection()) return;
    terminal_->clearSelection();
    update();
    selectionChanged();
}

void TerminalView::selectAll() {
    const int last = terminal_->lineCount() - 1;
    if (last < 0) return;
    terminal_->setSelection({0, 0}, {terminal_->cols() - 1, last});
    update();
    selectionChanged();
    copyToSelectionClipboard();
}

void TerminalView::copySelection() {
    if (!hasSelection()) return;
    QApplication::clipboard()->setText(selectedText(), QClipboard::Clipboard);
}

void TerminalView::copyToSelectionClipboard() {
    QClipboard* clipboard = QApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection()) clipboard->setText(selectedText(), QClipboard::Selection);
}

void TerminalView::paste() {
    const QString text = QApplication::clipboard()->text(QClipboard::Clipboard);
    if (!text.isEmpty()) pasteText(text);
}

void TerminalView::pasteText(const QString& text) {
    if (text.isEmpty()) return;
    const QByteArray utf8 = text.toUtf8();
    scrollToBottom();
    send(vt::encodePaste(std::string_view(utf8.constData(), size_t(utf8.size())), terminal_->bracketedPaste()));
}

void TerminalView::selectionChanged() {}

void TerminalView::ringBell() {
    if (delegate_) delegate_->bell(*this);
}

// ---- Blinking ----

void TerminalView::restartCursorBlink() {
    cursorBlink_.restart();
    overlay_.cursorBlinkOn = true;
    if (vt::isBlinking(terminal_->cursorShape()) && hasFocus()) blinkTimer_.start();
}

void TerminalView::keepCursorBlinking() {
    if (cursorBlink_.running() && blinkTimer_.isActive())
        cursorBlink_.extend();
    else
        restartCursorBlink();
}

void TerminalView::blinkTick() {
    const bool cursorBlinks = hasFocus() && vt::isBlinking(terminal_->cursorShape()) && cursorBlink_.running();
    const bool textBlinks = std::find(blinkingRows_.begin(), blinkingRows_.end(), true) != blinkingRows_.end();
    if (!isVisible() || (!cursorBlinks && !textBlinks)) {
        blinkTimer_.stop();
        overlay_.cursorBlinkOn = overlay_.textBlinkOn = true;
        return;
    }
    if (cursorBlinks) {
        const bool runs = cursorBlink_.tick();
        if (overlay_.cursorBlinkOn != cursorBlink_.shown) {
            overlay_.cursorBlinkOn = cursorBlink_.shown;
            updateCursorRow();
        }
        if (!runs && !textBlinks) blinkTimer_.stop();
    }
    if (textBlinks) {
        overlay_.textBlinkOn = !overlay_.textBlinkOn;
        for (int r = 0; r < int(blinkingRows_.size()) && r < terminal_->rows(); ++r)
            if (blinkingRows_[size_t(r)]) updateViewRows(r, r);
    }
}

// ---- Geometry and links ----

std::optional<QPoint> TerminalView::cellAt(QPointF pos) const {
    const QSize cell = cellSize();
    if (pos.x() < 0 || pos.y() < 0) return std::nullopt;
    const int col = int(pos.x() / cell.width()), row = int(pos.y() / cell.height());
    if (col >= terminal_->cols() || row >= terminal_->rows()) return std::nullopt;
    return QPoint(col, row);
}

QRect TerminalView::cellRect(int column, int viewRow) const {
    const QSize cell = cellSize();
    return {column * cell.width(), viewRow * cell.height(), cell.width(), cell.height()};
}

std::optional<vt::CellLink> TerminalView::linkAt(int column, int viewRow) const {
    if (column < 0 || viewRow < 0 || column >= terminal_->cols() || viewRow >= terminal_->rows()) return std::nullopt;
    return vt::linkAtViewCell(*terminal_, vt::ViewRow(viewRow), column);
}

} // namespace zorvik
