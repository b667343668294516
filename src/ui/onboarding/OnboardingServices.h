#pragma once

#include "catalog/AgentKind.h"
#include "status/integrations/AgentIntegrations.h"

#include <QUrl>

#include <functional>
#include <optional>
#include <set>

class QObject;
class QWidget;

namespace zorvik {

// Everything the onboarding sheet uses besides the settings and the store.
// Each empty member falls back to the application's own (see
// OnboardingView::withDefaults); tests put doubles in.
struct OnboardingServices {
    // The agent integrations.
    AgentIntegrations::Lookup lookup;
    // Runs `fn` with the agents the login shell finds, once known (on a
    // later turn), unless `context` has gone by then.
    std::function<void(QObject* context, std::function<void(const std::set<AgentKind>&)> fn)> whenAgentsKnown;
    // Asks the desktop again whether its notification service answers:
    // the permission request and the check on coming back alike.
    std::function<void()> refreshNotificationPermission;
    // Sends the queued usage events now.
    std::function<void()> flushTelemetry;
    // The environment switched telemetry off for this launch.
    std::optional<bool> telemetryDisabledByEnvironment;
    // The legal pages, the community chat and the support address; a
    // button without an address is not shown.
    QUrl privacyPolicyUrl;
    QUrl termsOfUseUrl;
    QUrl communityUrl;
    QString supportEmail;
    // Opens an address; only http, https and mailto ones reach it.
    std::function<void(const QUrl&)> openUrl;
    // The sidebar row-layout editor for the rows page (the window's sheets
    // give the real one). Empty: the page shows its text alone.
    std::function<QWidget*(QWidget* parent)> rowLayoutEditor;
};

} // namespace zorvik
