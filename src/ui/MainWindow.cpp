#include "ui/MainWindow.h"

#include "models/SessionStore.h"
#include "ui/ContentView.h"
#include "ui/SetupPromptPresenter.h"
#include "ui/ShellActions.h"

#include <QCloseEvent>
#include <QIcon>

namespace zorvik {

MainWindow::MainWindow(SessionStore& store, AppConfig& config, const ShellActions& actions, QWidget* parent)
    : QMainWindow(parent), store_(store), actions_(actions), content_(new ContentView(store, config, actions, this)) {
    setObjectName("main");
    setWindowTitle("Zorvik Terminal");
    setMinimumSize(700, 400);
    resize(1100, 700);
    setCentralWidget(content_);
    new SetupPromptPresenter(store, config, this);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (store_.sessions().size() <= 1) {
        event->accept();
        return;
    }
    event->ignore();
    if (const auto& id = store_.focusedSessionID(); id && actions_.close)
        actions_.close(*id, false, false);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (event->spontaneous())
        return;
    content_->appear();
    if (onAppear)
        onAppear();
}

} // namespace zorvik
