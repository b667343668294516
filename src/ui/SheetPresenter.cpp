#include "ui/SheetPresenter.h"

#include <QDialog>
#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace zorvik {

SheetPresenter::SheetPresenter(WindowState& state, QWidget* window)
    : QObject(window), state_(state), window_(window) {
    connect(&state_, &WindowState::changed, this, &SheetPresenter::sync);
    window_->installEventFilter(this);
}

std::optional<Overlay> SheetPresenter::shownOverlay() const {
    return shown_ && shownSheet_ ? std::optional(shownSheet_->overlay) : std::nullopt;
}

void SheetPresenter::add(Sheet sheet) {
    sheets_.push_back(std::move(sheet));
    sync();
}

bool SheetPresenter::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Show)
        sync();
    // The sheet stays above its window: raising the window (bringing it
    // forward, where no window manager keeps dialogs on top) raises the
    // sheet after it, and it keeps the keyboard.
    if (watched == window_ && (event->type() == QEvent::ZOrderChange || event->type() == QEvent::WindowActivate) &&
        shown_ && shown_->isVisible()) {
        shown_->raise();
        shown_->activateWindow();
    }
    return QObject::eventFilter(watched, event);
}

void SheetPresenter::holdBack(std::vector<Overlay> overlays) {
    held_ = std::move(overlays);
    sync();
}

void SheetPresenter::noteGoing(QDialog* sheet) {
    if (sheet && sheet->isActiveWindow())
        handBack_ = true;
}

void SheetPresenter::takeDown() {
    QDialog* sheet = shown_;
    const Sheet* entry = shownSheet_;
    shown_ = nullptr;
    shownSheet_ = nullptr;
    if (!sheet)
        return;
    noteGoing(sheet);
    sheet->disconnect(this);
    if (entry && entry->withdraw)
        entry->withdraw(sheet);
    else if (sheet->isVisible())
        sheet->done(QDialog::Rejected);
    sheet->deleteLater();
}

void SheetPresenter::sync() {
    // A sheet's own making or closing changes the flags again.
    if (syncing_)
        return;
    syncing_ = true;
    if (shown_ && shownSheet_ && !state_.isOpen(shownSheet_->overlay))
        takeDown();
    // A hidden window keeps its sheets back until it is shown again.
    if (!shown_ && window_->isVisible()) {
        for (const Sheet& sheet : sheets_) {
            if (!state_.isOpen(sheet.overlay) ||
                std::find(held_.begin(), held_.end(), sheet.overlay) != held_.end())
                continue;
            QDialog* made = sheet.make(window_);
            handBack_ = false; // the new sheet takes the keyboard
            shown_ = made;
            shownSheet_ = &sheet;
            // Closed some other way (the window went): its flag goes down.
            connect(made, &QDialog::finished, this, [this, made] {
                if (shown_ != made)
                    return;
                const Sheet* entry = shownSheet_;
                noteGoing(made);
                shown_ = nullptr;
                shownSheet_ = nullptr;
                made->deleteLater();
                if (entry)
                    state_.setOpen(entry->overlay, false);
                sync();
            });
            made->open();
            break;
        }
    }
    if (!shown_ && handBack_) {
        handBack_ = false;
        if (window_->isVisible())
            window_->activateWindow();
    }
    syncing_ = false;
}

} // namespace zorvik
