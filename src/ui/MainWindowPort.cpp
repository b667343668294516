#include "ui/MainWindowPort.h"

#include "catalog/Theme.h"
#include "models/Session.h"
#include "models/SessionStore.h"
#include "models/QuickTerminals.h"
#include "terminal/SessionTerminalHost.h"
#include "terminal/SessionTerminalView.h"
#include "terminalview/TerminalView.h"
#include "ui/AlertBox.h"
#include "ui/MainWindow.h"
#include "ui/UnsavedWindowInput.h"
#include "ui/summon/SummonController.h"

#include <QApplication>
#include <QClipboard>

namespace zorvik {

void MainWindowPort::setWindow(MainWindow* window) { window_ = window; }

int MainWindowPort::askUser(const StoreAlert& alert) const { return AlertBox::ask(window_.data(), alert); }

void MainWindowPort::activate(const std::string&) const {
    if (window_)
        window_->bringForward();
}

void MainWindowPort::reopen() const { activate({}); }

bool MainWindowPort::isApplicationActive() const { return QApplication::activeWindow() != nullptr; }

bool MainWindowPort::isPrimaryWindowVisible() const { return window_ && window_->isVisible(); }

std::optional<QRect> MainWindowPort::primaryWindowFrame() const {
    if (!window_)
        return std::nullopt;
    return window_->frameGeometry();
}

std::optional<QRect> MainWindowPort::primaryWindowClientArea() const {
    if (!window_)
        return std::nullopt;
    return window_->geometry();
}

std::optional<std::string> MainWindowPort::findBarWithKeyboard() const {
    QWidget* focus = QApplication::focusWidget();
    if (!store_ || !focus || !TerminalView::inFindBar(focus))
        return std::nullopt;
    auto holds = [focus](Session& s) {
        QWidget* view = SessionTerminalHost::viewOf(s.terminal());
        return view && view->isAncestorOf(focus);
    };
    for (const auto& s : store_->sessions())
        if (holds(*s))
            return s->id();
    for (const auto& [owner, quick] : quickTerminals_->all())
        if (quick && holds(*quick))
            return quick->id();
    return std::nullopt;
}

void MainWindowPort::setLightAppearance(bool light) const { QApplication::setPalette(Theme::appearancePalette(light)); }

void MainWindowPort::copyToClipboard(const std::string& text) const {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

std::optional<UnsavedInput> MainWindowPort::unsavedWindowInput() const { return UnsavedWindowInput::read(); }

void MainWindowPort::toggleSummonPanel(const HotKeyPress& press) const { summon_.toggle(press); }

} // namespace zorvik
