#pragma once

// <QDialog> first: moc cannot read <compare> (under Uuid.h) before it.
#include <QDialog>

#include "ui/onboarding/OnboardingAgents.h"
#include "ui/onboarding/OnboardingServices.h"
#include "ui/kit/ThemedSheet.h"

#include <QColor>
#include <QPointer>

#include <array>
#include <optional>

class QLabel;
class QPushButton;
class QWidget;

namespace zorvik {

class AppConfig;
class AgentSetupState;
class SessionStore;

// The first-run sheet: six pages that welcome the user, offer
// notifications and the agents' status plugins, explain and switch usage
// reports, let the sidebar rows be arranged, and end with where to get
// help. It opens on the page last shown; every page change is saved at
// once. However it goes (Skip or Close, Get Started, Escape, the window
// closing), finishing runs once: it marks onboarding seen (which lets
// usage reports leave) and, on the first run only, records how far the
// user got. Made anew for each presentation; main thread only.
class OnboardingView final : public ThemedSheet {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 560;
    static constexpr int sheetHeight = 580;
    static constexpr int pageCount = 6;
    static constexpr int transitionMs = 200;
    static const QColor amber;

    enum class Extra { none, notifications, agents, telemetry, rows, done };
    struct Page {
        const char* symbol; // none: the title is typed out instead
        QString title;
        QString body;
        Extra extra;
    };
    // The six pages in order. The last page's body depends on the help
    // addresses this build has.
    static Page page(int index, const OnboardingServices& services);

    // Empty services fall back to the application's own.
    static OnboardingServices withDefaults(OnboardingServices services);

    // `agentSetup` is the store's: read again as the onboarding ends.
    OnboardingView(SessionStore& store, AgentSetupState& agentSetup, AppConfig& config,
                   OnboardingServices services = {}, QWidget* parent = nullptr);
    ~OnboardingView() override;

    int step() const { return step_; }
    bool firstRun() const { return firstRun_; }
    // The page now shown (the incoming one during a transition).
    QWidget* currentPage() const { return current_; }
    const OnboardingAgentState& agentState() const { return agents_; }

    void next();
    void back();
    // The finishing step; runs once.
    void dismiss();
    void reject() override;

    // The line along the control bar's top: black or white at 10 %.
    QColor dividerColor() const;

    // Opens a link given as text when it makes an http, https or mailto
    // address; anything else does nothing.
    void open(const QString& text) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void finish(bool tearingDown);
    void build();
    void applyTheme() override;
    void go(int step);
    void showPage(bool animated);
    void updateControls();
    QWidget* makePage(int index);
    QWidget* standardPage(const Page& page, QWidget* parent);
    QWidget* rowsPage(const Page& page, QWidget* parent);
    QWidget* notificationsControl(QWidget* parent);
    QWidget* telemetryControl(QWidget* parent);
    QWidget* doneControl(QWidget* parent);
    void refreshNotifications();
    QLabel* text(const QString& s, int size, int weight, bool secondary, QWidget* parent, int maxWidth = 0);
    void agentsChanged();

    SessionStore& store_;
    AgentSetupState& agentSetup_;
    AppConfig& config_;
    OnboardingServices services_;
    int step_ = 0;
    bool firstRun_ = false;
    bool closed_ = false;
    OnboardingAgentState agents_;

    QWidget* stage_ = nullptr; // holds the pages
    QPointer<QWidget> current_;
    QPointer<QWidget> notifications_; // on the page shown, when it has them
    QPointer<OnboardingAgents> agentsControl_;
    QWidget* bar_ = nullptr;
    QPushButton* skip_ = nullptr;
    QWidget* dots_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* next_ = nullptr;
};

} // namespace zorvik
