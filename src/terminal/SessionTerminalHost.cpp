/*
 * Joins one terminal view to one pseudo-terminal process and offers the pair to a session as its
 * terminal. Output travels from process_ through ptyDidRead to the view, or into heldOutput while
 * that is set. Keys, text sent as typed and the emulator's answers travel the other way and meet
 * in sendInput, which tells events_ before it chooses where the bytes go. Until startProcess has
 * been tried, that input gathers in typedAhead_ and is sent once the child is connected. A pane
 * may delete the view before this object goes, so view_ can turn null while the process lives on.
 */
#include "terminal/SessionTerminalHost.h"

#include "platform/MainQueue.h"
#include "terminal/FontChoice.h"
#include "terminal/FontLoader.h"
#include "terminal/PtyFork.h"
#include "terminal/SessionTermination.h"
#include "terminal/SessionTerminalView.h"

#include <QApplication>
#include <QClipboard>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <unistd.h>

namespace zorvik {

namespace {

vt::Rgb rgb(const std::string& hex) {
    // The colour channels are wider than a byte: the shift keeps bits 8 to 15, so 0x80FF becomes
    // 0x80.
    const PaletteColor c = Theme::stColor(hex);
    return {std::uint8_t(c.red >> 8), std::uint8_t(c.green >> 8), std::uint8_t(c.blue >> 8)};
}

TerminalViewColors colorsOf(const Theme& theme) {
    TerminalViewColors colors;
    // The theme's own count bounds the loop, so the palette needs at least that many entries;
    // those past it keep their defaults.
    for (std::size_t i = 0; i < theme.ansi.size(); ++i)
        colors.palette.colors[i] = rgb(theme.ansi[i]);
    colors.palette.foreground = rgb(theme.foreground);
    colors.palette.background = rgb(theme.background);
    colors.palette.cursor = rgb(theme.cursor);
    colors.selectionBackground = rgb(theme.selection);
    return colors;
}

vt::TerminalOptions engineOptions(const SessionTerminalOptions& options) {
    vt::TerminalOptions o;
    // Clamped while still 64 bits wide, so that the narrowing to int cannot change the value: -5
    // gives 0 and 20,000,000 gives 10,000,000.
    o.scrollback = int(std::clamp<std::int64_t>(options.scrollbackLines, 0, 10'000'000));
    o.cursorShape = options.cursorStyle;
    return o;
}

} // namespace

SessionTerminalHost::SessionTerminalHost(const std::optional<QFont>& font, const vt::TerminalOptions& options,
                                         TerminalDesktop* desktop, OutputTurns& turns, ShellSweeps& sweeps)
    : process_(turns), sweeps_(sweeps), lastOutputAt_(Clock::now()) {
    view_ = new SessionTerminalView(font, options);
    view_->setDesktop(desktop);
    view_->setDelegate(this);
    // A screen a live update left for later is rebuilt before the view is
    // seen.
    connect(view_, &SessionTerminalView::aboutToShow, this, &SessionTerminalHost::restoreNow);
    // Whatever waited for a screen that never came learns on a later turn
    // that the view is gone.
    connect(view_, &QObject::destroyed, this, [this] { giveUpScreenWaiters(); });
    process_.setDelegate(this);
}

SessionTerminalHost::SessionTerminalHost(const SessionTerminalOptions& options, TerminalDesktop& desktop,
                                         OutputTurns& turns, ShellSweeps& sweeps, FontComparisons* fonts,
                                         SharedGlyphs* glyphs)
    : SessionTerminalHost(std::nullopt, engineOptions(options), &desktop, turns, sweeps) {
    // Both shared stores are optional; with a null pointer the view is left without that sharing.
    if (fonts)
        view_->shareFontComparisons(*fonts);
    if (glyphs)
        view_->shareGlyphs(*glyphs);
    view_->setConfiguredCursorStyle(options.cursorStyle);
}

// Both delegates are cleared before anything is deleted, so neither the view nor process_, which
// is destroyed after this body, calls back into a host that is going away. Deleting the view still
// emits destroyed and enters giveUpScreenWaiters again, which by then finds an empty list.
SessionTerminalHost::~SessionTerminalHost() {
    giveUpScreenWaiters();
    process_.setDelegate(nullptr);
    // A pane that was deleted with the view still in it took the view along.
    if (view_) {
        view_->setDelegate(nullptr);
        delete view_.data();
    }
}

void SessionTerminalHost::giveUpScreenWaiters() {
    // The list is emptied before anything is posted, so a waiter is posted once even though both
    // the destructor and the view's destroyed signal lead here.
    for (auto& then : std::exchange(screenWaiters_, {}))
        MainQueue::post(std::move(then));
}

// The view must still exist when either of these is called; viewOf is the query that answers null
// instead.
SessionTerminalView& SessionTerminalHost::view() { return *view_; }
const SessionTerminalView& SessionTerminalHost::view() const { return *view_; }

// Null for another implementation of SessionTerminal, such as a test's double, and for a host
// whose view is gone.
SessionTerminalView* SessionTerminalHost::viewOf(SessionTerminal& terminal) {
    auto* host = dynamic_cast<SessionTerminalHost*>(&terminal);
    return host ? host->view_.data() : nullptr;
}

SessionTerminalFactory SessionTerminalHost::factory(TerminalDesktop& desktop, OutputTurns& turns, ShellSweeps& sweeps,
                                                    FontComparisons* fonts, SharedGlyphs* glyphs) {
    // The desktop, turns and sweeps are captured by reference and must outlive the factory and the
    // terminals it makes; the two pointers are copied and may be null.
    return [&desktop, &turns, &sweeps, fonts,
            glyphs](const SessionTerminalOptions& options) -> std::unique_ptr<SessionTerminal> {
        return std::make_unique<SessionTerminalHost>(options, desktop, turns, sweeps, fonts, glyphs);
    };
}

void SessionTerminalHost::installEventMonitors(KeyPresses& presses) {
    SessionTerminalView::installKeyRewriteMonitor(presses);
    SessionTerminalView::installFocusClickMonitor();
    SessionTerminalView::installLinkHintMonitor();
}

// ---- settings ----

void SessionTerminalHost::setEvents(TerminalEvents* events) {
    events_ = events;
    if (view_)
        view_->setEvents(events);
}

void SessionTerminalHost::applyLiveSettings(const SessionTerminalSettings& s) {
    // Registration comes first because the family used when chooseFamily finds none is a bundled
    // one, which QFont can only resolve once it is registered.
    FontLoader::registerBundledFonts();
    const auto family = FontChoice::chooseFamily(s.fontName);
    QFont font(QString::fromStdString(family.value_or(FontLoader::bundledMonospaceFamily)));
    font.setStyleHint(QFont::Monospace);
    // Qt accepts only point sizes above zero, so a size of 0 or less becomes 13.
    font.setPointSizeF(s.fontSize > 0 ? s.fontSize : 13);
    if (font != view_->terminalFont())
        view_->setTerminalFont(font);
    view_->setColors(colorsOf(s.theme));
    view_->setAltAsMeta(s.optionAsMeta);
    view_->copyOnSelect = s.copyOnSelect;
    view_->bellMode = s.bell;
    view_->bellSound = s.bellSound;
    view_->bellFlashColor = s.bellFlashColor;
    view_->update();
}

// ---- the child ----

void SessionTerminalHost::startProcess(const std::string& executable, const std::vector<std::string>& args,
                                       const std::vector<std::string>& environment,
                                       const std::optional<std::string>& directory) {
    if (process_.running())
        return;
    // Set before anything can fail: after a failed start, new input is no longer gathered for a
    // child that will not come.
    childTried_ = true;
    // Taken out now, so text typed before a failed start is dropped and not sent to a child
    // started later.
    const std::string typed = std::exchange(typedAhead_, {});
    PtyForkRequest request;
    request.executable = executable;
    // By convention argv[0] names the program itself; the caller's arguments follow it.
    request.arguments.push_back(executable);
    request.arguments.insert(request.arguments.end(), args.begin(), args.end());
    request.environment = environment;
    request.workingDirectory = directory;
    request.windowSize = ptyWindowSize();

    // A shell that cannot run would exit at once with status 127 and leave
    // nothing to read; say why instead.
    if (::access(executable.c_str(), X_OK) != 0) {
        // Saved at once, since later library calls may overwrite errno.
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
    // Sent straight to the process and not through sendInput, which already reported these bytes
    // to events_ when they were typed. It has to follow connect, which gives the process its
    // terminal.
    if (!typed.empty())
        process_.send(typed);
}

void SessionTerminalHost::startFailed(const std::string& executable, const std::string& reason) {
    if (view_) {
        // Fed as if the child had printed it, so the line ends in \r\n: a line feed alone would
        // not return to the first column.
        view_->feed("Could not start the shell " + executable + ": " + reason + "\r\n");
        view_->flushRepaint();
    }
    if (events_)
        events_->childFailedToStart(reason);
}

void SessionTerminalHost::sendAsTyped(std::string_view bytes) { sendInput(bytes, nullptr); }

SessionTerminal::InputState SessionTerminalHost::inputState() const {
    // Kept for a child not started yet, or the child's own.
    if ((!childTried_ && !process_.running()) || process_.takesInput())
        return InputState::taken;
    // Reached when a start was tried or a child ran, and typed input has nowhere to go here. A
    // failed start therefore reads as ended, and a hand-over as movedAway.
    return process_.inputHandedOver() ? InputState::movedAway : InputState::ended;
}

Scheduler::Ticket SessionTerminalHost::promiseInput(std::function<void()> sendNow) {
    // Numbers are not reused, so a ticket dropped late cannot withdraw a newer promise; erasing
    // one already gone does nothing. The guarded pointer lets a ticket outlive this host.
    const std::uint64_t number = nextPromise_++;
    promisedInput_.emplace(number, std::move(sendNow));
    return Scheduler::Ticket([self = QPointer<SessionTerminalHost>(this), number] {
        if (self)
            self->promisedInput_.erase(number);
    });
}

bool SessionTerminalHost::hasRoomForInput(std::size_t bytes) const {
    // The bound itself is allowed: with 2,097,000 bytes queued, 152 more fit in the 2 MiB and 153
    // do not. Text in typedAhead_ is not counted.
    return process_.queuedInputBytes() + bytes <= PtyProcess::maxQueuedInput;
}

bool SessionTerminalHost::isProcessRunning() const { return process_.running(); }

pid_t SessionTerminalHost::shellPid() const { return process_.shellPid(); }

std::size_t SessionTerminalHost::unreadInputBytes() const { return process_.unreadInputBytes(); }

bool SessionTerminalHost::hasComposingText() const { return view_ && view_->hasMarkedText(); }

void SessionTerminalHost::terminate() { SessionTermination::terminate(process_, sweeps_); }

void SessionTerminalHost::focusInWindow() {
    if (view_)
        view_->setFocus(Qt::OtherFocusReason);
}

std::optional<SessionTermination::HangUpTarget> SessionTerminalHost::endForQuit() {
    // No sweeps_ here, unlike terminate: whatever still needs sweeping is returned to the caller.
    return SessionTermination::endForQuit(process_);
}

// ---- the pseudo-terminal ----

PtyWindowSize SessionTerminalHost::ptyWindowSize() { return view_ ? view_->ptyWindowSize() : PtyWindowSize{}; }

void SessionTerminalHost::ptyDidRead(std::string_view data) {
    // Held output counts as activity too. heldOutput takes precedence over the view, and with
    // neither the bytes are dropped.
    lastOutputAt_ = Clock::now();
    if (heldOutput)
        heldOutput->append(data);
    else if (view_)
        view_->showOutput(data);
}

// Output held for a live update only waits in memory: it goes at once.
bool SessionTerminalHost::ptyOutputShown() const { return heldOutput || (view_ && view_->isVisible()); }

void SessionTerminalHost::ptyDidExit() {
    // Also covers a child that did not come from startProcess: input after its exit must not
    // gather in typedAhead_ as if a start were still ahead.
    childTried_ = true;
    if (events_)
        events_->childExited();
}

// ---- what the view reports ----

void SessionTerminalHost::sizeChanged(TerminalView&, int, int) {
    // The size passed in is ignored for the one startProcess also uses. Without a running child
    // nothing is sent, as a later start asks for the size itself.
    const PtyWindowSize s = ptyWindowSize();
    if (process_.running() && process_.childfd() >= 0) {
        setPtyWindowSize(process_.childfd(), s);
        ++sizeChangesSent_;
    }
}

void SessionTerminalHost::titleChanged(TerminalView&, std::string_view title) {
    if (events_)
        events_->titleChanged(title);
}

void SessionTerminalHost::workingDirectoryChanged(TerminalView&, std::string_view directory) {
    if (events_)
        events_->workingDirectoryChanged(directory);
}

void SessionTerminalHost::sendToChild(TerminalView&, std::string_view bytes) { sendInput(bytes, nullptr); }

void SessionTerminalHost::sendKeyToChild(TerminalView&, std::string_view bytes, const vt::KeyEvent& key) {
    sendInput(bytes, &key);
}

// Answers to queries are dropped once PtyProcess::maxQueuedInput bytes wait
// for a program that does not read them.
void SessionTerminalHost::sendReplyToChild(TerminalView&, std::string_view bytes) {
    // A reply goes whole or not at all, since part of an escape sequence would reach the child as
    // stray characters.
    if (!hasRoomForInput(bytes.size()))
        return;
    sendInput(bytes, nullptr, true);
}

void SessionTerminalHost::sendInput(std::string_view bytes, const vt::KeyEvent* pressed, bool reply) {
    if (bytes.empty())
        return;
    // An interceptor takes the bytes entirely: neither events_ nor the child gets them.
    if (replyInterceptor) {
        replyInterceptor(bytes);
        return;
    }
    // Told before the destination is known, so events_ also sees input that is then kept or
    // dropped.
    if (events_)
        events_->sendToChild(bytes, pressed);
    // Gathers only while no start was tried and the process has no other route for input, whether
    // running, forwarding or holding. A piece that would exceed typedAheadLimit is dropped whole.
    if (!childTried_ && !process_.running() && !process_.forwardingInput() && !process_.holdingInput()) {
        if (typedAhead_.size() + bytes.size() <= typedAheadLimit)
            typedAhead_.append(bytes);
        return;
    }
    // The two differ while input is held for a hand-over: typed bytes wait their turn, a reply is
    // written at once.
    if (reply)
        process_.sendReply(bytes);
    else
        process_.send(bytes);
}

void SessionTerminalHost::clipboardCopy(TerminalView&, std::string_view bytes) {
    // Decoding replaces invalid bytes with U+FFFD, so encoding back exposes them: a lone 0xFF
    // returns as EF BF BD and no longer matches.
    const QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    // Not UTF-8: nothing is copied.
    if (text.toUtf8() != QByteArray(bytes.data(), qsizetype(bytes.size())))
        return;
    QApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

// Programs may not read the clipboard: anything the user copied (passwords
// included) would leak to whatever runs in the terminal.
std::optional<std::string> SessionTerminalHost::clipboardRead(TerminalView&) { return std::nullopt; }

// ---- the screen ----

std::vector<std::optional<std::string>> SessionTerminalHost::screenRowTexts() const {
    std::vector<std::optional<std::string>> rows;
    if (!view_)
        return rows;
    runPendingRebuild(); // a screen a live update left for later
    const vt::Terminal& t = view_->terminal();
    rows.reserve(std::size_t(t.rows()));
    // Each row adds one entry, so an index in the result is the screen row's number.
    for (int r = 0; r < t.rows(); ++r)
        rows.emplace_back(t.lineText(t.toAbsolute(vt::ScreenRow(r))));
    return rows;
}

std::string SessionTerminalHost::bufferText() const {
    if (!view_)
        return {};
    runPendingRebuild(); // a screen a live update left for later
    const vt::Terminal& t = view_->terminal();
    return t.exportText(t.activeBuffer());
}

void SessionTerminalHost::forEachBufferLine(const std::function<bool(std::string_view)>& visit) const {
    if (!view_)
        return;
    runPendingRebuild(); // a screen a live update left for later
    const vt::Terminal& t = view_->terminal();
    const vt::BufferKind buffer = t.activeBuffer();
    // Rows the terminal wrapped at its edge are one line of the output: a
    // row on its own goes out in place, a wrapped run joined.
    std::string joined;
    t.forEachLineText(buffer, [&](vt::AbsoluteLine at, std::string_view row) {
        // The wrap mark belongs to the row that continues, so the next row is asked. With "abc"
        // wrapped into "de" and then "f", the first row is stored, the second completes "abcde"
        // for one visit, and "f" is visited in place.
        const bool continues = t.lineWrappedIn(buffer, at + 1);
        if (joined.empty() && !continues)
            return visit(row);
        joined += row;
        if (continues)
            return true;
        const bool more = visit(joined);
        // Cleared even when the visitor asks to stop; otherwise the check after the loop would
        // visit this line again.
        joined.clear();
        return more;
    });
    // Delivers a run whose last row was marked as continuing when no further row came.
    if (!joined.empty())
        visit(joined);
}

} // namespace zorvik
