#pragma once

#include "platform/Scheduler.h"
#include "terminalview/CursorBlink.h"
#include "terminalview/PtyWindowSize.h"
#include "terminalview/TerminalRenderer.h"
#include "terminalview/TerminalViewColors.h"
#include "terminalview/VtTerminal.h"
#include "vt/input/KeyEvent.h"
#include "vt/input/MouseEncoder.h"
#include "vt/links/ScreenLinks.h"

#include <QElapsedTimer>
#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QMimeData;
class QScrollBar;

namespace zorvik {
class FindBar;
}

namespace zorvik {

class TerminalViewDelegate;

// A terminal widget: draws a vt::Terminal and turns Qt input into terminal
// input. Output from the child goes in through feed(); everything meant for
// the child (keys, paste, drops, query answers) leaves through send(), which
// hands it to the delegate. Built to be subclassed: the program's own view
// is its delegate and overrides the hooks below.
class TerminalView : public QWidget {
    Q_OBJECT
public:
    TerminalView(const QFont& font, const vt::TerminalOptions& options, QWidget* parent = nullptr);
    ~TerminalView() override;

    void setDelegate(TerminalViewDelegate* delegate) { delegate_ = delegate; }
    [[nodiscard]] TerminalViewDelegate* delegate() const { return delegate_; }

    // The engine: buffers, lines, cells, modes, cursor, selection.
    [[nodiscard]] vt::Terminal& terminal() { return *terminal_; }
    [[nodiscard]] const vt::Terminal& terminal() const { return *terminal_; }

    // An engine made like the view's own (its settings and grid, no
    // content), to be filled elsewhere, on another thread even, and then
    // taken by adoptEngine.
    [[nodiscard]] std::unique_ptr<vt::Terminal> blankEngine() const { return terminal_->blankLike(); }
    // Puts `engine` in place of the view's own, which is dropped, and shows
    // it as if what it holds had been fed here: its title and directory are
    // reported, a grid of another size too, and it is drawn in full. The
    // grid keeps its size until the view next fits it.
    void adoptEngine(std::unique_ptr<vt::Terminal> engine);
    // The same, giving back the engine it replaced, no longer reporting
    // to this view: to be read elsewhere and later adopted again.
    [[nodiscard]] std::unique_ptr<vt::Terminal> exchangeEngine(std::unique_ptr<vt::Terminal> engine);

    // Output from the child. Repaints are coalesced to one per frame.
    void feed(std::string_view bytes);
    // Text sent as if typed (UTF-8), through send().
    void sendText(std::string_view utf8) { send(utf8); }
    // The paths for bytes to the child, each handed to the delegate (none:
    // they go nowhere): input (sendToChild), the encoding of a pressed key
    // with the key it encodes (sendKeyToChild), and the engine's answers to
    // the program's queries (sendReplyToChild).
    void send(std::string_view bytes);
    void sendKey(std::string_view bytes, const vt::KeyEvent& key);
    void sendReply(std::string_view bytes);

    // ---- Appearance ----
    void setTerminalFont(const QFont& font);
    [[nodiscard]] QFont terminalFont() const { return renderer_.font().font(); }
    // Keeps what comparing the fonts with Qt's drawing finds in `shared`,
    // made by whoever makes the views and outliving this one, so a font
    // another view compared is not compared again.
    void shareFontComparisons(FontComparisons& shared) { renderer_.shareFontComparisons(shared); }
    // Keeps glyph images in `shared`, made by whoever makes the views and
    // outliving this one, so views of the same font, size and scale draw
    // from the same images. A view hidden by its window (not the window
    // minimised) lets go of its images: what it alone held is freed, and
    // drawn again when it shows.
    void shareGlyphs(SharedGlyphs& shared) { renderer_.shareGlyphs(shared); }
    void setColors(const TerminalViewColors& colors);
    // Whether anything blinks now (the focused cursor or blinking text),
    // its timer waking the view (for diagnostics and tests).
    [[nodiscard]] bool blinking() const { return blinkTimer_.isActive(); }
    [[nodiscard]] const TerminalViewColors& colors() const { return renderer_.colors(); }
    [[nodiscard]] QSize cellSize() const;
    // The widget size that shows exactly a grid of this size (scrollbar included).
    [[nodiscard]] QSize optimalSize(int columns, int rows) const;
    // Width kept for the scrollbar: 0 while it is hidden.
    [[nodiscard]] int reservedScrollbarWidth() const;
    void setScrollbarHidden(bool hidden);
    [[nodiscard]] bool isScrollbarHidden() const { return scrollbarHidden_; }
    // The size the pseudo-terminal reports: the grid, and the text area in
    // device pixels (the optimal size less the scrollbar's reserved width).
    [[nodiscard]] virtual PtyWindowSize ptyWindowSize() const;

    void setCursorShape(vt::CursorShape shape);
    [[nodiscard]] vt::CursorShape cursorShape() const { return terminal_->cursorShape(); }
    // Alt sends ESC before the key (Alt as Meta); off: Alt keys send their text.
    void setAltAsMeta(bool on) { altAsMeta_ = on; }
    [[nodiscard]] bool altAsMeta() const { return altAsMeta_; }
    // On (the default), the cursor is drawn hollow while the view lacks
    // keyboard focus. An owner that decides which view counts as focused
    // turns this off and says so with setFocusShown. Focus reports to the
    // program are sent either way.
    void setCaretFollowsFocus(bool on);
    void setFocusShown(bool shown);
    // Whether the cursor is drawn in its focused form now.
    [[nodiscard]] bool showsFocus() const;

    // ---- Scrolling (absolute lines of the active buffer) ----
    void scrollToLine(vt::AbsoluteLine top);
    void scrollPageUp();
    void scrollPageDown();
    void scrollToTop();
    void scrollToBottom();

    // ---- Find ----
    // Opens the find bar, or selects its field when it is open already.
    void showFind();
    // The bar, made on first use; none before.
    [[nodiscard]] FindBar* findBar() const { return findBar_; }
    // True when `w` is the find bar of a view or lies inside one: its keys
    // and clicks are not the terminal's.
    static bool inFindBar(const QObject* w);

    // ---- Selection and clipboard ----
    [[nodiscard]] bool hasSelection() const { return terminal_->selection().has_value(); }
    [[nodiscard]] QString selectedText() const;
    void clearSelection();
    // Selects the whole buffer, scrollback and screen, and offers it as the
    // primary selection as a mouse selection would.
    void selectAll();
    // The copy action: the selection to the clipboard.
    void copySelection();
    // The paste action: the clipboard's text through pasteText().
    void paste();
    // Pastes text through the bracketed-paste encoder and send().
    virtual void pasteText(const QString& text);

    // ---- Input method ----
    [[nodiscard]] bool hasMarkedText() const { return !preedit_.isEmpty(); }
    [[nodiscard]] QString markedText() const { return preedit_; }

    // ---- Geometry and links ----
    // The cell (column, view row) under a point of the widget, if inside the grid.
    [[nodiscard]] std::optional<QPoint> cellAt(QPointF pos) const;
    [[nodiscard]] QRect cellRect(int column, int viewRow) const;
    // The link at a cell of the shown screen (explicit hyperlinks first).
    [[nodiscard]] std::optional<vt::CellLink> linkAt(int column, int viewRow) const;
    [[nodiscard]] const std::optional<vt::CellLink>& hoveredLink() const { return overlay_.hoveredLink; }

    // Draws the whole grid as shown now into an image (tests, screenshots).
    [[nodiscard]] QImage renderToImage();
    // Repaints due are flushed now instead of at the next frame.
    void flushRepaint();

    // ---- Frame pacing ----
    // The clock frames are paced by, and the timer that wakes the next one:
    // the event loop's by default; a test hands a scheduler it moves by
    // hand. A frame due now is asked for again on the new one.
    void setScheduler(std::shared_ptr<Scheduler> scheduler);
    // The latest frame: when its last paint ended and how long its paints
    // took, in milliseconds of the scheduler's clock (shaping its text
    // included; a frame painted in slices counts them all). The next one is
    // not flushed before its end plus twice its cost (up to a limit), nor a
    // frame's time after the last.
    struct FrameTimes {
        qint64 endMs = 0;
        qint64 costMs = 0;
    };
    [[nodiscard]] FrameTimes lastFrame() const { return {lastPaintEndMs_, paintCostMs_}; }

    QSize sizeHint() const override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    // Key presses enter here; return true when handled. A key-rewrite
    // monitor can pre-empt it by calling send() itself.
    virtual bool handleKeyPress(QKeyEvent* event);
    virtual bool handleKeyRelease(QKeyEvent* event);
    // The selection changed through the mouse (start, extend, clear).
    virtual void selectionChanged();
    // The program rang the bell; the default tells the delegate.
    virtual void ringBell();
    // A click on a link (no drag); the default tells the delegate.
    virtual void linkClicked(const vt::CellLink& link, Qt::KeyboardModifiers modifiers);
    // The local files a drag brings that the view takes, as a copy, and
    // the drop of them; the base view takes none, only text.
    virtual std::vector<QString> droppableFiles(const QMimeData* mime) const;
    virtual void dropFiles(const std::vector<QString>& paths);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // A right click the program tracks is the program's; any other is left
    // to the windows around the view, which offer their menu.
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // A command's key that reached the view while its window was not the
    // active one: with no window manager the keyboard can be left on the
    // root window, which hands keys to the window under the pointer while
    // the application's shortcuts, bound to the active window, match none.
    struct HeldKey {
        int key;
        Qt::KeyboardModifiers modifiers;
        quint32 scanCode, virtualKey, nativeModifiers;
        QString text;
    };
    // Held keys, oldest first, until the window has become active again.
    std::vector<HeldKey> heldKeys_;
    // True when the press was held (the window is asked to take the keyboard).
    bool holdForActivation(const QKeyEvent& event);
    // Offers the held keys to the application again, now its shortcuts match.
    void replayHeldKeys();

    // A drag of files the view takes is taken as a copy; false: it is not one.
    bool acceptFileDrag(QDragMoveEvent* event);
    class EngineAdapter;
    friend class EngineAdapter;

    // Engine callbacks, on the main thread inside feed().
    void engineLinesChanged(vt::ScreenRow first, vt::ScreenRow last);
    void engineSizeChanged(int cols, int rows);

    void updateGridSize();
    void updateScrollbar();
    void scrollbarMoved(int value);
    void viewportChanged();
    void scheduleRepaint();
    // Has the renderer compare the fonts it meets, and read the glyph images
    // of text shaped ahead, on the scheduler's threads.
    void compareFontsOffMain();
    void repaintTimeout();
    // Shapes the text of the rows due for a slice of a turn; true when
    // all of it is ready (the frame is painted as usual), false when the
    // rows ready were painted now and the rest wait for the next turn (or
    // for the glyph images being read for them).
    bool paintSliceOrAll();
    void updateViewRows(int first, int last);
    void updateCursorRow();
    void blinkTick();
    void restartCursorBlink();
    // A key or click: the cursor blinks on (again) without losing its phase.
    void keepCursorBlinking();

    // Mouse helpers.
    [[nodiscard]] bool mouseReportingFor(const QMouseEvent* event) const;
    [[nodiscard]] vt::MousePoint mousePoint(QPointF pos) const;
    bool reportMouse(vt::MouseButton button, vt::MouseAction action, Qt::KeyboardModifiers mods, QPointF pos);
    [[nodiscard]] vt::TextPoint textPointAt(QPointF pos) const;
    void updateHover(QPointF pos, Qt::KeyboardModifiers mods);
    void setHoveredLink(std::optional<vt::CellLink> link);
    void copyToSelectionClipboard();
    void autoScrollTick();
    void autoScrollStep();
    void paintFindMatches(QPainter& p, const QRect& grid);

    std::unique_ptr<vt::Terminal> terminal_; // replaced whole by adoptEngine
    std::unique_ptr<EngineAdapter> adapter_;
    TerminalViewDelegate* delegate_ = nullptr;
    TerminalRenderer renderer_;
    RenderOverlay overlay_;
    void styleScrollbar();
    QScrollBar* scrollbar_ = nullptr;
    bool scrollbarHidden_ = false;
    bool altAsMeta_ = true;
    bool caretFollowsFocus_ = true;
    bool focusShown_ = true; // while the caret does not follow the focus
    bool updatingScrollbar_ = false;
    bool scrollbarDirty_ = false;

    // Repaint coalescing: damaged view rows wait for the next frame, which
    // the scheduler's run held here flushes.
    std::shared_ptr<Scheduler> scheduler_;
    Scheduler::Ticket repaintRun_;
    void startRepaintRun(qint64 delayMs);
    // The scheduler's clock in milliseconds.
    [[nodiscard]] qint64 nowMs() const;
    qint64 lastFlushMs_ = std::numeric_limits<qint64>::min() / 2;
    // The latest paint: when it ended and how long it took (nowMs()).
    qint64 lastPaintEndMs_ = std::numeric_limits<qint64>::min() / 2;
    qint64 paintCostMs_ = 0;
    qint64 frameSlicesMs_ = 0;  // the slices of the frame being painted so far
    qint64 shapedMs_ = 0;       // shaping the frame whose paint is due took this long
    int resumeRow_ = -1;  // where the next slice of a frame's shaping starts; -1: none
    int pendingFirst_ = -1;
    int pendingLast_ = -1;
    bool pendingAll_ = false;
    int lastDisplayTop_ = 0;
    int lastLineCount_ = 0;
    int lastCursorViewRow_ = -1;
    int lastCursorCol_ = -1;
    bool lastCursorVisible_ = true;

    QTimer blinkTimer_;
    CursorBlink cursorBlink_;
    std::vector<bool> blinkingRows_;

    QString preedit_;

    // Mouse state.
    enum class Drag : uint8_t { None, Selecting, Reporting };
    Drag drag_ = Drag::None;
    bool dragMoved_ = false;
    QPointF pressPos_;
    vt::SelectionMode clickMode_ = vt::SelectionMode::Character;
    QElapsedTimer lastDoubleClick_;
    vt::MouseButton heldButton_ = vt::MouseButton::None;
    std::optional<vt::MousePoint> lastReported_;
    std::optional<QPoint> hoverCell_;
    double wheelRemainder_ = 0;
    // Scrolls the history while a selection drag is held above or below the grid.
    QTimer autoScrollTimer_;
    QPointF lastDragPos_;

    FindBar* findBar_ = nullptr;
    bool findDirty_ = false; // output since the find bar last searched
};

} // namespace zorvik
