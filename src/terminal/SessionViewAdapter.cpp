/*
 * Carries a session's calls over to one terminal widget and the child process behind it,
 * translating settings, themes and screen contents on the way. The widget sits behind a QPointer,
 * which turns null when a pane deletes it, so many calls test the pointer first and give a neutral
 * answer without it. The readers of text first call restoreNow() and only then look at the
 * terminal, as a put-off screen would otherwise be missing from what they return.
 */
#include "terminal/SessionViewAdapter.h"

#include "terminal/FontChoice.h"
#include "terminal/FontLoader.h"
#include "terminal/SessionTermination.h"
#include "terminal/SessionTerminalView.h"

namespace zorvik {

namespace {

// Keeps the high byte of each colour channel: 0xABCD >> 8 gives 0xAB, and 0xFFFF gives 0xFF.
vt::Rgb rgb(const std::string& hex) {
    const PaletteColor c = Theme::stColor(hex);
    return {std::uint8_t(c.red >> 8), std::uint8_t(c.green >> 8), std::uint8_t(c.blue >> 8)};
}

TerminalViewColors colorsOf(const Theme& theme) {
    TerminalViewColors colors;
    // The theme's own count bounds the loop, so palette.colors must have room for at least that
    // many entries.
    for (std::size_t i = 0; i < theme.ansi.size(); ++i)
        colors.palette.colors[i] = rgb(theme.ansi[i]);
    colors.palette.foreground = rgb(theme.foreground);
    colors.palette.background = rgb(theme.background);
    colors.palette.cursor = rgb(theme.cursor);
    colors.selectionBackground = rgb(theme.selection);
    return colors;
}

} // namespace

SessionViewAdapter::SessionViewAdapter(const SessionTerminalOptions& options, TerminalDesktop& desktop) {
    vt::TerminalOptions o;
    // The clamp is done in 64 bits before the narrowing to int, so a huge setting cannot wrap: -5
    // becomes 0, and 20,000,000 becomes 10,000,000.
    o.scrollback = int(std::clamp<std::int64_t>(options.scrollbackLines, 0, 10'000'000));
    o.cursorShape = options.cursorStyle;
    view_ = new SessionTerminalView(std::nullopt, o);
    view_->setConfiguredCursorStyle(o.cursorShape);
    view_->setDesktop(&desktop);
}

SessionViewAdapter::~SessionViewAdapter() {
    // A pane that was deleted with the view still in it took the view along.
    delete view_.data();
}

void SessionViewAdapter::setEvents(TerminalEvents* events) {
    if (view_)
        view_->setEvents(events);
}

void SessionViewAdapter::applyLiveSettings(const SessionTerminalSettings& s) {
    // Registered before the font is built, so that Qt knows the bundled family when the choice
    // below falls back on it.
    FontLoader::registerBundledFonts();
    const auto family = FontChoice::chooseFamily(s.fontName);
    QFont font(QString::fromStdString(family.value_or(FontLoader::bundledMonospaceFamily)));
    font.setStyleHint(QFont::Monospace);
    // Qt takes only point sizes above zero, so 0 or a negative setting becomes 13.
    font.setPointSizeF(s.fontSize > 0 ? s.fontSize : 13);
    if (font != view_->terminalFont())
        view_->setTerminalFont(font);
    view_->setColors(colorsOf(s.theme));
    view_->setAltAsMeta(s.optionAsMeta);
    view_->copyOnSelect = s.copyOnSelect;
    view_->bellMode = s.bell;
    view_->bellSound = s.bellSound;
    view_->bellFlashColor = s.bellFlashColor;
    // The plain fields set above do not ask for a repaint by being assigned; this queues one for
    // the whole view.
    view_->update();
}

void SessionViewAdapter::startProcess(const std::string& executable, const std::vector<std::string>& arguments,
                                         const std::vector<std::string>& environment,
                                         const std::optional<std::string>& currentDirectory) {
    view_->startProcess(executable, arguments, environment, currentDirectory);
}

void SessionViewAdapter::sendAsTyped(std::string_view bytes) { view_->send(bytes); }

// The same as a program's own "erase saved lines" (ED 3): the lines above
// the screen go, the screen stays, and the view redraws and resets its
// scrolling as for any output.
void SessionViewAdapter::clearScrollback() {
    if (view_)
        view_->clearScrollback();
}

// With no view there is no screen to wait for, so `then` runs at once, before this returns, and
// the caller's next step is not lost.
void SessionViewAdapter::whenScreenWhole(std::function<void()> then) {
    if (view_)
        view_->whenScreenWhole(std::move(then));
    else
        then();
}

bool SessionViewAdapter::hasRoomForInput(std::size_t bytes) const {
    // The limit itself still fits: with 10 bytes left below it, 10 more are accepted and 11 are
    // not.
    return !view_ || view_->process().queuedInputBytes() + bytes <= PtyProcess::maxQueuedInput;
}
bool SessionViewAdapter::isProcessRunning() const { return view_ && view_->process().running(); }
// 0 stands for no shell; hangUp() signals nothing for a pid that is not above 0.
pid_t SessionViewAdapter::shellPid() const { return view_ ? view_->process().shellPid() : 0; }
SessionTerminal::Clock::time_point SessionViewAdapter::lastOutputAt() const { return view_->lastOutputAt(); }

MovableTerminal* SessionViewAdapter::movable() { return view_.data(); }

std::optional<SessionTermination::HangUpTarget> SessionViewAdapter::endForQuit() {
    if (!view_)
        return std::nullopt;
    // Qualified, because the bare name would find this member again. The result goes on to
    // finishAll(), which does the sweep.
    return SessionTermination::endForQuit(view_->process());
}

std::size_t SessionViewAdapter::unreadInputBytes() const { return view_ ? view_->process().unreadInputBytes() : 0; }

bool SessionViewAdapter::hasComposingText() const { return view_ && view_->hasMarkedText(); }

void SessionViewAdapter::terminate() {
    if (view_)
        SessionTermination::terminate(view_->process());
}

// Entry r is the text of screen row r, from the top; the list is empty without a view.
std::vector<std::optional<std::string>> SessionViewAdapter::screenRowTexts() const {
    std::vector<std::optional<std::string>> rows;
    if (!view_)
        return rows;
    view_->restoreNow(); // a screen a live update left for later
    const vt::Terminal& t = view_->terminal();
    rows.reserve(std::size_t(t.rows()));
    for (int r = 0; r < t.rows(); ++r)
        rows.emplace_back(t.lineText(t.toAbsolute(vt::ScreenRow(r))));
    return rows;
}

std::string SessionViewAdapter::bufferText() const {
    if (!view_)
        return {};
    view_->restoreNow(); // a screen a live update left for later
    const vt::Terminal& t = view_->terminal();
    return t.exportText(t.activeBuffer());
}

void SessionViewAdapter::forEachBufferLine(const std::function<bool(std::string_view)>& visit) const {
    if (!view_)
        return;
    view_->restoreNow(); // a screen a live update left for later
    const vt::Terminal& t = view_->terminal();
    const vt::BufferKind buffer = t.activeBuffer();
    // Rows the terminal wrapped at its edge are one line of the output: a
    // row on its own goes out in place, a wrapped run joined.
    std::string joined;
    t.forEachLineText(buffer, [&](vt::AbsoluteLine at, std::string_view row) {
        // The wrap mark sits on the row that continues, so the next row is asked about. With
        // "abc", a wrapped "def" and then "g", the first is stored, the second completes "abcdef"
        // for one visit, and "g" goes out alone.
        const bool continues = t.lineWrappedIn(buffer, at + 1);
        if (joined.empty() && !continues)
            return visit(row);
        joined += row;
        if (continues)
            return true;
        // The answer is kept until `joined` is cleared, and the visitor's view points into that
        // string, so it must copy what it wants to keep.
        const bool more = visit(joined);
        joined.clear();
        return more;
    });
    // Hands over a run still open when the walk ends. A run already visited was cleared, so it is
    // not given twice, even if the visitor asked to stop there.
    if (!joined.empty())
        visit(joined);
}

SessionTerminalView& SessionViewAdapter::view() { return *view_; }
const SessionTerminalView& SessionViewAdapter::view() const { return *view_; }

SessionTerminalView* SessionViewAdapter::viewOf(SessionTerminal& terminal) {
    auto* adapter = dynamic_cast<SessionViewAdapter*>(&terminal);
    return adapter ? adapter->view_.data() : nullptr;
}

void SessionViewAdapter::installEventMonitors(KeyPresses& presses) {
    SessionTerminalView::installKeyRewriteMonitor(presses);
    SessionTerminalView::installFocusClickMonitor();
    SessionTerminalView::installLinkHintMonitor();
}

SessionTerminalFactory SessionViewAdapter::factory(TerminalDesktop& desktop) {
    // The desktop is captured by reference, so it must outlive the factory as well as the
    // terminals made by it.
    return [&desktop](const SessionTerminalOptions& options) -> std::unique_ptr<SessionTerminal> {
        return std::make_unique<SessionViewAdapter>(options, desktop);
    };
}

} // namespace zorvik
