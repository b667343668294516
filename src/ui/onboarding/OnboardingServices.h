#pragma once

#include "ui/kit/AgentProbes.h"

#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

namespace zorvik {

// Everything the onboarding sheet uses besides the settings and the store:
// the agent probes, then its own. Each empty member falls back to the
// application's own (see OnboardingView::withDefaults); tests put doubles in.
struct OnboardingServices : AgentProbes {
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
