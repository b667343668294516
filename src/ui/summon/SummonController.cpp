#include "ui/summon/SummonController.h"

#include "text/Text.h"
#include "platform/WindowAttention.h"
#include "platform/X11Windows.h"
#include "ui/kit/WindowGeometry.h"
#include "ui/summon/SummonPanel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QWindow>

#include <cmath>

namespace zorvik {

SummonController::SummonController(QObject* parent) : QObject(parent) {}

SummonController::~SummonController() { close(); }

void SummonController::toggle(const HotKeyPress& press) {
    if (panel_)
        close();
    else
        show(press);
}

void SummonController::close() {
    if (!panel_)
        return;
    SummonPanel* gone = panel_;
    panel_ = nullptr;
    gone->hide();
    gone->deleteLater();
}

void SummonController::show(const HotKeyPress& press) {
    if (!panel_) {
        panel_ = new SummonPanel(theme ? theme() : Theme::zorvikDark());
        panel_->onSubmit = [self = QPointer<SummonController>(this)](const QString& text) {
            if (self)
                self->submit(text);
        };
        panel_->onCancel = [self = QPointer<SummonController>(this)] {
            if (self)
                self->close();
        };
        // Near the top of the screen the pointer is on; a Wayland
        // compositor places it where it likes.
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen) {
            const QPointF at = WindowGeometry::summonPanelTopLeft(screen->availableGeometry(), panel_->size());
            panel_->move(static_cast<int>(std::lround(at.x())), static_cast<int>(std::lround(at.y())));
        }
        panel_->winId(); // the native window, for its workspace state before it maps
        X11Windows::setOnAllWorkspaces(panel_->windowHandle());
    }
    // Shown, raised and given the keyboard; a Wayland press's activation
    // token lets the compositor hand it focus, an X press's time the
    // window manager.
    WindowAttention::activate(panel_->windowHandle(), press.activationToken);
    X11Windows::activate(panel_->windowHandle(), press.x11Time);
}

void SummonController::submit(const QString& text) {
    close();
    const std::string command(text::trimWhitespace(text.toStdString()));
    if (!command.empty() && onSubmit)
        onSubmit(command);
}

} // namespace zorvik
