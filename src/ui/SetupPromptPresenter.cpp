#include "ui/SetupPromptPresenter.h"

#include "models/SessionStore.h"
#include "ui/ClaudeHooksPrompt.h"

#include <QEvent>
#include <QWidget>

namespace zorvik {

SetupPromptPresenter::SetupPromptPresenter(SessionStore& store, AppConfig& config, QWidget* window)
    : QObject(window), store_(store), config_(config), window_(window) {
    connect(&store_, &SessionStore::changed, this, &SetupPromptPresenter::sync);
    window_->installEventFilter(this);
    sync();
}

bool SetupPromptPresenter::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Show)
        sync();
    return QObject::eventFilter(watched, event);
}

void SetupPromptPresenter::sync() {
    const bool wanted = store_.window().isOpen(Overlay::claudeHooksPrompt);
    if (!wanted && prompt_) {
        ClaudeHooksPrompt* shown = prompt_;
        prompt_ = nullptr;
        shown->withdraw();
        shown->deleteLater();
        return;
    }
    // A hidden window keeps its sheet back until it is shown again.
    if (wanted && !prompt_ && window_->isVisible()) {
        prompt_ = new ClaudeHooksPrompt(store_, config_, window_, lookup);
        prompt_->setAttribute(Qt::WA_DeleteOnClose, false);
        prompt_->open();
    }
}

} // namespace zorvik
