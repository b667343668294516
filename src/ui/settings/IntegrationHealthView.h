#pragma once

#include "status/integrations/IntegrationHealth.h"

#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace zorvik {

// An agent integration's verdict as the Settings window shows it under the
// section's explanation. The Claude Code look names every state in the
// body size and lists a broken install's problems as "• " lines under an
// orange title; the compact look of the other agents says nothing until
// the plugin is installed, then one caption line, or one orange warning
// per problem. A verdict not read yet shows nothing. Main thread.
class IntegrationHealthView : public QWidget {
    Q_OBJECT
public:
    enum class Look { claude, compact };

    explicit IntegrationHealthView(Look look, QWidget* parent = nullptr);

    void setHealth(std::optional<IntegrationHealth> health);
    const std::optional<IntegrationHealth>& health() const { return health_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    Look look_;
    std::optional<IntegrationHealth> health_;
    QVBoxLayout* lines_ = nullptr;
};

} // namespace zorvik
