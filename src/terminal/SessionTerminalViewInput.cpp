// Keys, links, paste and drops of SessionTerminalView, and the three
// application-wide event monitors.
#include "terminal/SessionTerminalView.h"

#include "catalog/LoginShell.h"
#include "platform/Shortcuts.h"
#include "terminal/LinkHintView.h"
#include "terminal/TerminalDesktop.h"
#include "terminal/TerminalLinks.h"
#include "terminalview/QtKeyMapping.h"

#include <QApplication>
#include <QCursor>

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>


namespace zorvik {

namespace {

// Holds the one view in the process that shows a hint. The QPointer turns null when that view is
// destroyed, so callers test it and never keep a dangling pointer. It is returned by reference so
// that they can also reassign it.
QPointer<SessionTerminalView>& hintOwner() {
    static QPointer<SessionTerminalView> owner;
    return owner;
}

// NoModifier doubles as "not a modifier key", which isModifierKey relies on.
Qt::KeyboardModifier modifierOfKey(int key) {
    switch (key) {
    case Qt::Key_Control: return Qt::ControlModifier;
    case Qt::Key_Shift: return Qt::ShiftModifier;
    case Qt::Key_Alt: return Qt::AltModifier;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R: return Qt::MetaModifier;
    default: return Qt::NoModifier;
    }
}

// AltGr is a modifier key too, though it sets no flag of its own.
bool isModifierKey(int key) { return key == Qt::Key_AltGr || modifierOfKey(key) != Qt::NoModifier; }

} // namespace

// Sees every key press of the application before the focused widget does.
class KeyRewriteMonitor final : public QObject {
public:
    KeyRewriteMonitor(QObject* parent, KeyPresses& presses) : QObject(parent), presses_(presses) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        // Recorded before the tests below, so presses in other widgets and those delivered to a
        // window object count too.
        presses_.record();
        // Key presses reach the window first, then the focused widget: act
        // on the widget, the one that would otherwise receive the key.
        if (!watched->isWidgetType())
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        SessionTerminalView* view = SessionTerminalView::enclosingView(watched);
        // The find bar lies inside a terminal view, so enclosingView finds a view for it as well.
        // Without the second test its keys could be rewritten and sent to the child.
        if (!view || TerminalView::inFindBar(watched))
            return false;
        // The answer depends on the view's keyboard flags and Alt setting at the moment of the
        // press. With no rewrite the event goes on to the widget's ordinary key handling.
        const auto rewrite = vt::keyRewrite(keyEventFromQt(*key), view->terminal().kittyFlags(), view->altAsMeta());
        if (!rewrite)
            return false;
        view->scrollToBottom();
        view->send(vt::keyRewriteBytes(*rewrite));
        // Consumes the event: the widget must not handle a key whose bytes were just sent.
        return true;
    }

private:
    KeyPresses& presses_;
};

// Turns a click anywhere in a terminal view, child widgets included, into a focused() report to
// its session. It only watches: each path returns false, so the widget still gets the click.
class FocusClickMonitor final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType())
            return false;
        // A right click focuses the session too: its menu acts on it.
        const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
        if (button != Qt::LeftButton && button != Qt::RightButton)
            return false;
        // The find bar keeps its own clicks: they must not pull the keyboard
        // back into the terminal.
        if (SessionTerminalView* view = SessionTerminalView::enclosingView(watched); view && !TerminalView::inFindBar(watched))
            if (view->events())
                view->events()->focused();
        return false;
    }
};

// Keeps the link hint in step with pointer and modifiers. It watches the whole application because
// a modifier press goes to the widget with the keyboard focus, while the hint belongs to the view
// under the pointer.
class LinkHintMonitor final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType())
            return false;
        switch (event->type()) {
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            route(static_cast<QWidget*>(watched), mouse->globalPosition().toPoint(), mouse->modifiers());
            break;
        }
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(event);
            // Ordinary typing leaves the hint as it is; only a modifier can change whether one may
            // be shown.
            if (!isModifierKey(key->key()))
                break;
            Qt::KeyboardModifiers mods = key->modifiers();
            const Qt::KeyboardModifier changed = modifierOfKey(key->key());
            // Sets the changed key's flag from the kind of event, whether or not the event's own
            // flags include it already. A Ctrl press arriving with no flags gives Ctrl; a Ctrl
            // release arriving with Ctrl gives none. For AltGr the flag is NoModifier, so nothing
            // changes.
            mods.setFlag(changed, event->type() == QEvent::KeyPress);
            // A key event carries no pointer position, so the cursor is asked. widgetAt gives null
            // when the pointer is over no widget of the application, and route then clears the
            // hint.
            const QPoint global = QCursor::pos();
            route(QApplication::widgetAt(global), global, mods);
            break;
        }
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                SessionTerminalView::clearLinkHint();
            break;
        case QEvent::Wheel:
            // Scrolling can put other text under a resting pointer, so the cell is forgotten along
            // with the hint.
            SessionTerminalView::clearLinkHint();
            break;
        default:
            break;
        }
        return false;
    }

private:
    static void route(QWidget* under, QPoint global, Qt::KeyboardModifiers mods) {
        SessionTerminalView* view = under ? SessionTerminalView::enclosingView(under) : nullptr;
        if (!view) {
            SessionTerminalView::clearLinkHint();
            return;
        }
        // The position is mapped from global coordinates because the widget under the pointer may
        // be a child of the view, with an origin of its own.
        view->updateLinkHint(view->mapFromGlobal(global), mods);
    }
};

// ---- monitors ----

namespace {

// Each monitor watches the whole application, so it is installed once.
template <class Monitor, class... Args>
void installOnce(Args&... args) {
    // A template's static exists once per instantiation, so each monitor type has its own flag.
    static bool installed = false;
    if (installed || !qApp)
        return;
    // Set only once an application object exists: a call made too early installs nothing, and a
    // later one still can.
    installed = true;
    // The application owns the monitor. Qt runs the filter installed last first, so a key consumed
    // by the rewrite monitor is not seen by filters installed before it.
    qApp->installEventFilter(new Monitor(qApp, args...));
}

} // namespace

// The first call decides which KeyPresses is used; a later call with another one changes nothing.
void SessionTerminalView::installKeyRewriteMonitor(KeyPresses& presses) { installOnce<KeyRewriteMonitor>(presses); }

void SessionTerminalView::installFocusClickMonitor() { installOnce<FocusClickMonitor>(); }

void SessionTerminalView::installLinkHintMonitor() { installOnce<LinkHintMonitor>(); }

SessionTerminalView* SessionTerminalView::enclosingView(QObject* from) {
    if (!from || !from->isWidgetType())
        return nullptr;
    // The climb does not stop at window borders, so a popup or dialog whose parent is inside a
    // view counts as part of that view.
    for (QWidget* w = static_cast<QWidget*>(from); w; w = w->parentWidget())
        if (auto* view = qobject_cast<SessionTerminalView*>(w))
            return view;
    return nullptr;
}

// ---- link hints ----

SessionTerminalView* SessionTerminalView::linkHintOwner() { return hintOwner().data(); }

void SessionTerminalView::clearLinkHint() {
    if (SessionTerminalView* owner = hintOwner().data())
        owner->forgetLinkHint();
    hintOwner() = nullptr;
}

void SessionTerminalView::removeLinkHint() {
    // The label is only hidden and is reused by the next showLinkHint.
    if (linkHint_)
        linkHint_->hide();
}

void SessionTerminalView::forgetLinkHint() {
    removeLinkHint();
    linkHintCell_.reset();
}

QString SessionTerminalView::linkHintText() const {
    // isHidden asks about the label alone, so the text is still reported when the label is set to
    // show but its window is not on screen.
    return linkHint_ && !linkHint_->isHidden() ? linkHint_->text() : QString();
}

void SessionTerminalView::updateLinkHint(QPoint viewPoint, Qt::KeyboardModifiers modifiers) {
    // While the link-opening modifier is held no hint is shown.
    const std::optional<QPoint> cell = Shortcuts::opensLink(modifiers) ? std::nullopt : cellAt(viewPoint);
    if (!cell) {
        forgetLinkHint();
        return;
    }
    // Moves within one cell stop here, which spares a lookup that may search for files on each
    // mouse event.
    if (cell == linkHintCell_)
        return;
    // Remembered even when the cell turns out to hold no link, so plain text is not searched again
    // either.
    linkHintCell_ = cell;
    if (auto link = linkAt(cell->x(), cell->y()))
        if (auto url = resolvedLink(link->text)) {
            showLinkHint(TerminalLinks::hintText(*url), *cell);
            return;
        }
    // Hides the hint but keeps the cell, unlike forgetLinkHint, which would make the next move in
    // this cell search again.
    removeLinkHint();
}

void SessionTerminalView::showLinkHint(const QString& text, QPoint cell) {
    SessionTerminalView* owner = hintOwner().data();
    // At most one view shows a hint. The previous owner also forgets its cell, so it looks afresh
    // when the pointer returns.
    if (owner && owner != this)
        owner->forgetLinkHint();
    hintOwner() = this;
    if (!linkHint_)
        linkHint_ = new LinkHintView(this);
    linkHint_->setText(text);
    const QRect cellBox = cellRect(cell.x(), cell.y());
    const QSize hint = linkHint_->hintSize();
    if (cellBox.isValid()) {
        // Just below the cell; just above it when it does not fit below.
        int y = cellBox.bottom() + 1 + 4;
        // In a view 400 high, a cell from 380 to 395 puts a hint 20 high at 400. It would end at
        // 420, so it moves above, to 380 - 4 - 20 = 356.
        if (y + hint.height() > height())
            y = cellBox.top() - 4 - hint.height();
        int x = std::max(cellBox.left(), 0);
        // In a view 800 wide, a hint 200 wide for a cell at 700 is pulled back to 600. The inner
        // max yields 0 when the hint is wider than the view, and below it keeps clamp's upper
        // bound from falling under its lower one.
        x = std::min(x, std::max(width() - hint.width(), 0));
        y = std::clamp(y, 0, std::max(height() - hint.height(), 0));
        linkHint_->setGeometry(QRect(QPoint(x, y), hint));
    }
    linkHint_->show();
    linkHint_->raise();
}

// ---- resolving and opening links ----

std::optional<QUrl> SessionTerminalView::resolvedLink(const std::string& raw) const {
    const QString text = QString::fromStdString(raw).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (!text.startsWith('/') && !text.startsWith('~')) {
        const QUrl url(text, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty() && text.contains(':') &&
            // "src/app.c:42" has no scheme; a scheme is letters before ':'.
            !url.scheme().contains('/'))
            return url;
    }
    if (text.startsWith('/') || text.startsWith('~')) {
        const QString expanded = TerminalLinks::expandTilde(text);
        // An existing file is preferred. Otherwise the path is still returned as a link, so a
        // missing absolute path resolves, while a missing relative one does not.
        if (auto found = TerminalLinks::existingFile(expanded, std::nullopt))
            return found;
        return QUrl::fromLocalFile(expanded);
    }
    // A relative path means something only against the session's directory; with no listener or no
    // directory it is not a link.
    const std::optional<std::string> dir = events_ ? events_->currentDirectory() : std::nullopt;
    if (!dir || dir->empty())
        return std::nullopt;
    const QString base = TerminalLinks::expandTilde(QString::fromStdString(*dir));
    return TerminalLinks::existingFile(text, QUrl::fromLocalFile(base));
}

std::optional<QUrl> SessionTerminalView::linkUnder(QPoint viewPoint) const {
    const std::optional<QPoint> cell = cellAt(viewPoint);
    if (!cell)
        return std::nullopt;
    const std::optional<vt::CellLink> link = linkAt(cell->x(), cell->y());
    return link ? resolvedLink(link->text) : std::nullopt;
}

void SessionTerminalView::openResolved(const QUrl& url, Qt::KeyboardModifiers) {
    // Both the user's answer and the desktop's can arrive after the view is gone, so the callbacks
    // hold it weakly and then do nothing.
    QPointer<SessionTerminalView> self(this);
    auto failed = [self, url] {
        if (self && self->events_)
            self->events_->notice(TerminalLinks::openFailure(url).toStdString());
    };
    auto open = [self, url, failed] {
        // The desktop's answer comes later: no browser shows up as the
        // opener's failure, once it has looked.
        if (self && self->desktop_)
            self->desktop_->openUrl(url, self, failed);
    };
    // Local files are excluded explicitly, so they go through the question whatever isUnprompted
    // says.
    if (TerminalLinks::isUnprompted(url) && !url.isLocalFile()) {
        open();
        return;
    }
    confirmOpen(url, std::move(open));
}

void SessionTerminalView::linkClicked(const vt::CellLink& link, Qt::KeyboardModifiers modifiers) {
    const auto url = resolvedLink(link.text);
    if (!url)
        return;
    if (Shortcuts::opensLink(modifiers)) {
        openResolved(*url, modifiers);
        return;
    }
    // A plain click never opens a link: it says how to.
    std::optional<QPoint> cell = cellAt(mapFromGlobal(QCursor::pos()));
    // The pointer may have left the grid by now; the link's first cell is used instead, its
    // absolute line turned into a row of the view.
    if (!cell)
        cell = QPoint(link.firstColumn, terminal().toView(vt::AbsoluteLine(link.firstLine)).value);
    // Recorded as if the pointer had moved there, so further moves in this cell keep the hint.
    linkHintCell_ = cell;
    showLinkHint(TerminalLinks::hintText(*url), *cell);
}

// Returns while the box is still open: the action runs later, from the button handler, and only
// for "Open".
void SessionTerminalView::confirmOpen(const QUrl& url, std::function<void()> action) {
    QStringList lines{"A program running in this terminal printed a link to:", QString(),
                      TerminalLinks::displayTarget(url)};
    const QString app = TerminalLinks::defaultApplication(url);
    if (!app.isEmpty())
        lines << QString() << "It would open in " + app + ".";

    auto* box = new QMessageBox(QMessageBox::Warning, QString(), "Open this link?", QMessageBox::NoButton,
                                isVisible() ? window() : nullptr);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(lines.join('\n'));
    QPushButton* cancel = box->addButton("Cancel", QMessageBox::RejectRole);
    QPushButton* open = box->addButton("Open", QMessageBox::AcceptRole);
    QPushButton* show = nullptr;
    if (url.isLocalFile() && QFileInfo::exists(url.toLocalFile()))
        show = box->addButton("Show in File Manager", QMessageBox::ActionRole);
    // Both Enter and Escape cancel, so a stray key press cannot open the link.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // The box is the connection's context and deletes itself on close, which also releases the
    // stored action. Cancel matches neither branch.
    connect(box, &QMessageBox::buttonClicked, box, [open, show, url, action = std::move(action)](QAbstractButton* b) {
        if (b == open)
            action();
        else if (show && b == show)
            TerminalLinks::showInFileManager(url);
    });
    // A sheet on the view's window; application-modal without one.
    box->setWindowModality(isVisible() ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
    emit linkConfirmationShown(box);
}

// ---- paste and drops ----

// A name is quoted, never filtered: the program gets the file the user
// dropped. Like any paste it goes through the bracketed-paste rules; an
// agent takes the names as they stand, a shell gets a space after them so
// the next word can follow.
void SessionTerminalView::dropFiles(const std::vector<QString>& paths) {
    // Without this, an empty drop would paste a lone space into a shell.
    if (paths.empty())
        return;
    QStringList words;
    for (const QString& p : paths)
        words << QString::fromStdString(LoginShell::quoted(p.toStdString()));
    // With nobody listening the session is treated as a shell, so the trailing space is added.
    const bool agent = events_ && events_->isAgentActive();
    pasteText(words.join(' ') + (agent ? "" : " "));
}

std::vector<QString> SessionTerminalView::droppableFiles(const QMimeData* mime) const {
    std::vector<QString> files;
    if (!mime || !mime->hasUrls())
        return files;
    // URLs that are not local files are skipped, so a drag of web links alone gives an empty list.
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            files.push_back(url.toLocalFile());
    return files;
}

} // namespace zorvik
