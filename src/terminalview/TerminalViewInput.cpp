// Keyboard, input method, focus and drop handling of TerminalView.
#include "terminalview/TerminalView.h"

#include "platform/Shortcuts.h"
#include "terminalview/QtKeyMapping.h"
#include "vt/input/FocusEncoder.h"
#include "vt/input/KeyEncoder.h"
#include "vt/input/TerminalInputModes.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTimer>

namespace zorvik {

bool TerminalView::event(QEvent* event) {
    // Tab and Shift+Tab belong to the program in the terminal, not to the
    // widget focus chain.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    if (event->type() == QEvent::WindowActivate && !heldKeys_.empty())
        QTimer::singleShot(0, this, &TerminalView::replayHeldKeys);
    return QWidget::event(event);
}

bool TerminalView::holdForActivation(const QKeyEvent& event) {
    if (isActiveWindow() || !event.spontaneous())
        return false;
    window()->activateWindow();
    if (!Shortcuts::claims(event.modifiers(), event.key()))
        return false;
    heldKeys_.push_back({event.key(), event.modifiers(), event.nativeScanCode(), event.nativeVirtualKey(),
                         event.nativeModifiers(), event.text()});
    return true;
}

void TerminalView::replayHeldKeys() {
    std::vector<HeldKey> keys;
    keys.swap(heldKeys_);
    for (const HeldKey& k : keys) {
        if (!isActiveWindow())
            return;
        // Sent, not spontaneous: the application tries its shortcuts first,
        // as for a key from the keyboard; a key no command takes comes back
        // here and is dropped below.
        QKeyEvent press(QEvent::KeyPress, k.key, k.modifiers, k.scanCode, k.virtualKey, k.nativeModifiers, k.text);
        QApplication::sendEvent(this, &press);
    }
}

void TerminalView::keyPressEvent(QKeyEvent* event) {
    keepCursorBlinking();
    if (holdForActivation(*event)) {
        event->accept();
        return;
    }
    if (handleKeyPress(event))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

void TerminalView::keyReleaseEvent(QKeyEvent* event) {
    if (handleKeyRelease(event))
        event->accept();
    else
        QWidget::keyReleaseEvent(event);
}

bool TerminalView::handleKeyPress(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // The view's own shortcuts, as Linux terminals have them.
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        if (event->key() == Qt::Key_C) {
            copySelection();
            return true;
        }
        if (event->key() == Qt::Key_V) {
            paste();
            return true;
        }
    }
    if (mods == Qt::ShiftModifier) {
        switch (event->key()) {
        case Qt::Key_Insert: paste(); return true;
        case Qt::Key_PageUp: scrollPageUp(); return true;
        case Qt::Key_PageDown: scrollPageDown(); return true;
        default: break;
        }
    }

    // A command's key that no command took (its item is off just now) is
    // still the application's: the program never reads it as input.
    if (Shortcuts::claims(mods, event->key()))
        return true;

    const vt::KeyEvent key = keyEventFromQt(*event);
    const std::string bytes = vt::encodeKey(key, vt::keyboardModes(*terminal_, altAsMeta_));
    if (bytes.empty()) return key.key != vt::Key::Character || key.codepoint != 0;
    scrollToBottom();
    restartCursorBlink();
    sendKey(bytes, key);
    return true;
}

bool TerminalView::handleKeyRelease(QKeyEvent* event) {
    // Releases matter only to programs that asked for key event types.
    if (!(terminal_->kittyFlags() & vt::kKittyReportEvents) || event->isAutoRepeat()) return false;
    if (Shortcuts::claims(event->modifiers(), event->key())) return true; // its press was never the program's
    const std::string bytes = vt::encodeKey(keyEventFromQt(*event), vt::keyboardModes(*terminal_, altAsMeta_));
    if (bytes.empty()) return false;
    send(bytes);
    return true;
}

void TerminalView::inputMethodEvent(QInputMethodEvent* event) {
    keepCursorBlinking();
    const QString commit = event->commitString();
    if (!commit.isEmpty()) {
        const QByteArray utf8 = commit.toUtf8();
        scrollToBottom();
        send(std::string_view(utf8.constData(), size_t(utf8.size())));
    }
    if (preedit_ != event->preeditString()) {
        preedit_ = event->preeditString();
        overlay_.preedit = preedit_;
        updateCursorRow();
    }
    event->accept();
}

QVariant TerminalView::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle: {
        const vt::CursorState cur = terminal_->cursor();
        const int row = terminal_->toView(vt::ScreenRow(cur.row)).value;
        return cellRect(cur.col, row);
    }
    case Qt::ImFont:
        return terminalFont();
    case Qt::ImHints:
        return int(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
        return 0;
    case Qt::ImSurroundingText:
    case Qt::ImCurrentSelection:
        return QString();
    default:
        return QWidget::inputMethodQuery(query);
    }
}

void TerminalView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    send(vt::encodeFocus(true, terminal_->focusReporting()));
    restartCursorBlink();
    updateCursorRow();
}

void TerminalView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    send(vt::encodeFocus(false, terminal_->focusReporting()));
    overlay_.cursorBlinkOn = true;
    updateCursorRow();
}

// Dragged text is pasted; dragged files are left to a subclass.
std::vector<QString> TerminalView::droppableFiles(const QMimeData*) const { return {}; }

void TerminalView::dropFiles(const std::vector<QString>&) {}

bool TerminalView::acceptFileDrag(QDragMoveEvent* event) {
    if (droppableFiles(event->mimeData()).empty()) return false;
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

void TerminalView::dragEnterEvent(QDragEnterEvent* event) {
    if (acceptFileDrag(event)) return;
    if (event->mimeData()->hasText() && !event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TerminalView::dragMoveEvent(QDragMoveEvent* event) {
    if (acceptFileDrag(event)) return;
    if (event->mimeData()->hasText() && !event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TerminalView::dropEvent(QDropEvent* event) {
    if (const std::vector<QString> files = droppableFiles(event->mimeData()); !files.empty()) {
        dropFiles(files);
        setFocus(Qt::MouseFocusReason);
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    if (!event->mimeData()->hasText() || event->mimeData()->hasUrls()) return;
    pasteText(event->mimeData()->text());
    event->acceptProposedAction();
    setFocus(Qt::MouseFocusReason);
}

} // namespace zorvik
