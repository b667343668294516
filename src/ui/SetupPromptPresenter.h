#pragma once

#include "status/integrations/AgentIntegrations.h"
#include "ui/ClaudeHooksPrompt.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace zorvik {

class AppConfig;
class SessionStore;

// Shows the agent set-up prompt over a window while the store's flag is
// up: a fresh sheet each time the flag rises (once the window is shown),
// taken down without a dismissal when the store withdraws it.
class SetupPromptPresenter final : public QObject {
    Q_OBJECT
public:
    SetupPromptPresenter(SessionStore& store, AppConfig& config, QWidget* window);

    // The sheet now shown, if any.
    ClaudeHooksPrompt* prompt() const { return prompt_; }
    // Where the sheets find the integrations; unset, the registry.
    AgentIntegrations::Lookup lookup;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();

    SessionStore& store_;
    AppConfig& config_;
    QWidget* window_;
    QPointer<ClaudeHooksPrompt> prompt_;
};

} // namespace zorvik
