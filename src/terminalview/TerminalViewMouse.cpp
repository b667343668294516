// Pointer handling of TerminalView: selection, mouse reports, wheel, links.
#include "terminalview/TerminalView.h"

#include "terminalview/QtKeyMapping.h"
#include "terminalview/TerminalViewDelegate.h"
#include "vt/input/TerminalInputModes.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace zorvik {

namespace {

constexpr int kWheelLines = 3;

vt::MouseButton buttonFromQt(Qt::MouseButton b) {
    switch (b) {
    case Qt::LeftButton: return vt::MouseButton::Left;
    case Qt::MiddleButton: return vt::MouseButton::Middle;
    case Qt::RightButton: return vt::MouseButton::Right;
    case Qt::BackButton: return vt::MouseButton::Back;
    case Qt::ForwardButton: return vt::MouseButton::Forward;
    default: return vt::MouseButton::None;
    }
}

vt::MouseButton heldButton(Qt::MouseButtons buttons) {
    if (buttons & Qt::LeftButton) return vt::MouseButton::Left;
    if (buttons & Qt::MiddleButton) return vt::MouseButton::Middle;
    if (buttons & Qt::RightButton) return vt::MouseButton::Right;
    return vt::MouseButton::None;
}

bool sameLink(const std::optional<vt::CellLink>& a, const std::optional<vt::CellLink>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return a->text == b->text && a->firstLine == b->firstLine && a->firstColumn == b->firstColumn &&
           a->lastLine == b->lastLine && a->lastColumn == b->lastColumn;
}

} // namespace

bool TerminalView::mouseReportingFor(const QMouseEvent* event) const {
    // Shift always selects, even while the program tracks the mouse.
    return terminal_->mouseTracking() != vt::MouseTracking::Off && !(event->modifiers() & Qt::ShiftModifier);
}

vt::MousePoint TerminalView::mousePoint(QPointF pos) const {
    const QSize cell = cellSize();
    const int w = terminal_->cols() * cell.width(), h = terminal_->rows() * cell.height();
    vt::MousePoint p;
    p.pixelX = std::clamp(int(pos.x()), 0, w - 1);
    p.pixelY = std::clamp(int(pos.y()), 0, h - 1);
    p.column = p.pixelX / cell.width();
    p.row = p.pixelY / cell.height();
    return p;
}

bool TerminalView::reportMouse(vt::MouseButton button, vt::MouseAction action, Qt::KeyboardModifiers mods, QPointF pos) {
    vt::MouseEvent ev;
    ev.button = button;
    ev.action = action;
    ev.modifiers = keyModifiersFromQt(mods);
    ev.at = mousePoint(pos);
    const std::string bytes = vt::encodeMouse(ev, vt::mouseModes(*terminal_), lastReported_);
    if (bytes.empty()) return false;
    lastReported_ = ev.at;
    send(bytes);
    return true;
}

vt::TextPoint TerminalView::textPointAt(QPointF pos) const {
    const QSize cell = cellSize();
    const int col = std::clamp(int(std::floor(pos.x() / cell.width())), 0, terminal_->cols() - 1);
    const int row = std::clamp(int(std::floor(pos.y() / cell.height())), 0, terminal_->rows() - 1);
    return {col, terminal_->toAbsolute(vt::ViewRow(row)).value};
}

void TerminalView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    keepCursorBlinking();
    const QPointF pos = event->position();
    if (mouseReportingFor(event)) {
        const vt::MouseButton b = buttonFromQt(event->button());
        if (b != vt::MouseButton::None) {
            reportMouse(b, vt::MouseAction::Press, event->modifiers(), pos);
            drag_ = Drag::Reporting;
            heldButton_ = b;
        }
        event->accept();
        return;
    }
    if (event->button() == Qt::MiddleButton) {
        QClipboard* clipboard = QApplication::clipboard();
        if (clipboard->supportsSelection()) pasteText(clipboard->text(QClipboard::Selection));
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) return;

    const bool triple = lastDoubleClick_.isValid() &&
                        lastDoubleClick_.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval();
    lastDoubleClick_.invalidate();
    drag_ = Drag::Selecting;
    pressPos_ = pos;
    if (triple) {
        clickMode_ = vt::SelectionMode::Line;
        dragMoved_ = true;
        terminal_->startSelection(textPointAt(pos), vt::SelectionMode::Line);
        selectionChanged();
    } else if ((event->modifiers() & Qt::ShiftModifier) && terminal_->selection()) {
        dragMoved_ = true;
        terminal_->extendSelection(textPointAt(pos));
        selectionChanged();
    } else {
        clickMode_ = vt::SelectionMode::Character;
        dragMoved_ = false;
        if (terminal_->selection()) {
            terminal_->clearSelection();
            selectionChanged();
        }
    }
    update();
    event->accept();
}

void TerminalView::contextMenuEvent(QContextMenuEvent* event) {
    const bool tracked = event->reason() == QContextMenuEvent::Mouse &&
                         terminal_->mouseTracking() != vt::MouseTracking::Off &&
                         !(event->modifiers() & Qt::ShiftModifier);
    event->setAccepted(tracked);
}

void TerminalView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (mouseReportingFor(event)) {
        mousePressEvent(event);
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    drag_ = Drag::Selecting;
    dragMoved_ = true;
    clickMode_ = vt::SelectionMode::Word;
    terminal_->startSelection(textPointAt(event->position()), vt::SelectionMode::Word);
    lastDoubleClick_.start();
    update();
    selectionChanged();
    event->accept();
}

void TerminalView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF pos = event->position();
    if (drag_ == Drag::Reporting) {
        reportMouse(heldButton_, vt::MouseAction::Motion, event->modifiers(), pos);
        return;
    }
    if (drag_ == Drag::Selecting && (event->buttons() & Qt::LeftButton)) {
        if (!dragMoved_) {
            const QPointF d = pos - pressPos_;
            const bool otherCell = textPointAt(pos) != textPointAt(pressPos_);
            if (!otherCell && std::abs(d.x()) < cellSize().width() / 2.0) return;
            dragMoved_ = true;
            terminal_->startSelection(textPointAt(pressPos_), vt::SelectionMode::Character);
        }
        lastDragPos_ = pos;
        // Held past the top or bottom edge, the drag scrolls through the history.
        const bool outside = pos.y() < 0 || pos.y() >= terminal_->rows() * cellSize().height();
        if (outside && !autoScrollTimer_.isActive()) {
            autoScrollStep();
            autoScrollTimer_.start();
        } else if (!outside) {
            autoScrollTimer_.stop();
        }
        terminal_->extendSelection(textPointAt(pos));
        update();
        selectionChanged();
        return;
    }
    if (mouseReportingFor(event) && event->buttons() == Qt::NoButton &&
        terminal_->mouseTracking() == vt::MouseTracking::AnyEvent && rect().contains(pos.toPoint())) {
        reportMouse(vt::MouseButton::None, vt::MouseAction::Motion, event->modifiers(), pos);
    } else if (mouseReportingFor(event) && event->buttons() != Qt::NoButton) {
        reportMouse(heldButton(event->buttons()), vt::MouseAction::Motion, event->modifiers(), pos);
    }
    updateHover(pos, event->modifiers());
}

void TerminalView::autoScrollTick() {
    // A release that went elsewhere (another window grabbed the pointer) ends it too.
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) {
        autoScrollTimer_.stop();
        return;
    }
    autoScrollStep();
}

void TerminalView::autoScrollStep() {
    if (drag_ != Drag::Selecting) {
        autoScrollTimer_.stop();
        return;
    }
    const int bottom = terminal_->rows() * cellSize().height();
    if (lastDragPos_.y() >= 0 && lastDragPos_.y() < bottom) {
        autoScrollTimer_.stop();
        return;
    }
    terminal_->scrollViewport(lastDragPos_.y() < 0 ? -1 : 1);
    viewportChanged();
    terminal_->extendSelection(textPointAt(lastDragPos_));
    update();
    selectionChanged();
}

void TerminalView::mouseReleaseEvent(QMouseEvent* event) {
    autoScrollTimer_.stop();
    const QPointF pos = event->position();
    const Drag drag = drag_;
    drag_ = Drag::None;
    if (drag == Drag::Reporting) {
        const vt::MouseButton b = buttonFromQt(event->button());
        reportMouse(b != vt::MouseButton::None ? b : heldButton_, vt::MouseAction::Release, event->modifiers(), pos);
        heldButton_ = vt::MouseButton::None;
        event->accept();
        return;
    }
    if (drag != Drag::Selecting || event->button() != Qt::LeftButton) return;
    if (dragMoved_) {
        copyToSelectionClipboard();
    } else if (auto cell = cellAt(pos)) {
        if (auto link = linkAt(cell->x(), cell->y())) linkClicked(*link, event->modifiers());
    }
    event->accept();
}

void TerminalView::linkClicked(const vt::CellLink& link, Qt::KeyboardModifiers /*modifiers*/) {
    if (delegate_) delegate_->openLink(*this, link.text, link.parameters);
}

void TerminalView::wheelEvent(QWheelEvent* event) {
    event->accept();
    double lines = 0;
    if (!event->pixelDelta().isNull()) {
        lines = -event->pixelDelta().y() / double(cellSize().height());
    } else {
        lines = -event->angleDelta().y() / 120.0 * kWheelLines;
    }
    wheelRemainder_ += lines;
    const int whole = int(wheelRemainder_);
    wheelRemainder_ -= whole;
    if (whole == 0) return;
    const bool down = whole > 0;
    const vt::MouseButton button = down ? vt::MouseButton::WheelDown : vt::MouseButton::WheelUp;

    if (terminal_->mouseTracking() != vt::MouseTracking::Off && !(event->modifiers() & Qt::ShiftModifier)) {
        // One report per notch, as a wheel click is one button press.
        const int reports = std::max(1, std::abs(whole) / kWheelLines);
        for (int i = 0; i < reports; ++i)
            reportMouse(button, vt::MouseAction::Press, event->modifiers(), event->position());
        return;
    }
    if (terminal_->alternateScreenActive() && terminal_->alternateScroll()) {
        // Programs on the alternate screen have no history: the wheel moves the cursor.
        for (int i = 0; i < std::abs(whole); ++i)
            reportMouse(button, vt::MouseAction::Press, event->modifiers(), event->position());
        return;
    }
    terminal_->scrollViewport(whole);
    viewportChanged();
}

void TerminalView::updateHover(QPointF pos, Qt::KeyboardModifiers /*mods*/) {
    const std::optional<QPoint> cell = cellAt(pos);
    if (cell == hoverCell_) return;
    hoverCell_ = cell;
    setHoveredLink(cell ? linkAt(cell->x(), cell->y()) : std::nullopt);
}

void TerminalView::setHoveredLink(std::optional<vt::CellLink> link) {
    if (sameLink(link, overlay_.hoveredLink)) return;
    auto repaintLink = [&](const std::optional<vt::CellLink>& l) {
        if (!l) return;
        const int top = terminal_->displayTop().value;
        const int first = std::max(0, l->firstLine - top), last = std::min(terminal_->rows() - 1, l->lastLine - top);
        if (first <= last) updateViewRows(first, last);
    };
    repaintLink(overlay_.hoveredLink);
    overlay_.hoveredLink = std::move(link);
    repaintLink(overlay_.hoveredLink);
    setCursor(overlay_.hoveredLink ? Qt::PointingHandCursor : Qt::IBeamCursor);
}

void TerminalView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    hoverCell_.reset();
    setHoveredLink(std::nullopt);
}

} // namespace zorvik
