#pragma once

#include "models/SessionNotification.h"
#include "models/UnsavedInput.h"
#include "platform/GlobalHotKey.h"

#include <QRect>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zorvik {

class Session;
class TelemetryEvent;

// Records one usage event the way the store records its own.
using UsageRecorder = std::function<void(const TelemetryEvent&)>;

// The ports the store's parts call out through, each set by the
// application. A part is handed only the ports it uses. An unset function
// does nothing, or takes the stand-in its comment names; the helpers below
// apply those stand-ins. Main thread only.

// A modal question: message, informative text, buttons (the first is the
// default). The answer is the index of the button pressed; anything else
// (the window closed, -1) counts as the last button.
struct StoreAlert {
    std::string message;
    std::string informative;
    std::vector<std::string> buttons;
};

// The application's windows.
struct StoreWindowPort {
    // A modal alert. Unset: no window to ask in, so the last button.
    std::function<int(const StoreAlert&)> ask;
    // Brings the application and its main window to the front.
    std::function<void(const std::string& activationToken)> activateApplication;
    // Shows the main window again after it was closed. Unset: nothing.
    std::function<void()> reopenWindow;
    std::function<bool()> applicationActive; // unset: true
    std::function<bool()> primaryWindowVisible; // unset: true
    // The main window's frame on the screen; none without a main window.
    // Unset: none.
    std::function<std::optional<QRect>()> primaryWindowFrame;
    // Follows the theme: a light or a dark look for the whole interface.
    // Unset: nothing follows it.
    std::function<void(bool light)> setLightAppearance;
    // Unset: nothing is copied.
    std::function<void(const std::string& text)> copyToClipboard;
    // What the application's windows hold that a live update now would
    // lose: a modal window or sheet, or a focused field with text. Unset:
    // nothing.
    std::function<std::optional<UnsavedInput>()> unsavedWindowInput;
    // Shows the summon panel when it is closed, closes it when it is shown;
    // `press` is the hot key's, when it was the hot key.
    std::function<void(const HotKeyPress& press)> toggleSummonPanel;

    // The index of the button pressed; -1 without a window to ask in.
    int askUser(const StoreAlert& alert) const { return ask ? ask(alert) : -1; }
    bool isApplicationActive() const { return applicationActive ? applicationActive() : true; }
    bool isPrimaryWindowVisible() const { return primaryWindowVisible ? primaryWindowVisible() : true; }
    void activate(const std::string& activationToken) const {
        if (activateApplication)
            activateApplication(activationToken);
    }
    void reopen() const {
        if (reopenWindow)
            reopenWindow();
    }
    // Reopens the main window when it is not shown.
    void reopenIfHidden() const {
        if (!isPrimaryWindowVisible())
            reopen();
    }
};

// The desktop's notifications, the launcher's badge and the attention
// request.
struct StoreNotificationPort {
    std::function<void(const SessionNotification&)> postNotification;
    std::function<void(const std::string& identifier)> withdrawNotification;
    std::function<void(int count)> setBadgeCount;
    // Answers to notifications reach the store while attached; a live
    // update detaches them while another process holds the sessions.
    std::function<void(bool attached)> attachNotificationResponses;
    std::function<void()> requestAttention;

    void post(const SessionNotification& notification) const {
        if (postNotification)
            postNotification(notification);
    }
    void withdraw(const std::string& identifier) const {
        if (withdrawNotification)
            withdrawNotification(identifier);
    }
    void badge(int count) const {
        if (setBadgeCount)
            setBadgeCount(count);
    }
    void attachResponses(bool attached) const {
        if (attachNotificationResponses)
            attachNotificationResponses(attached);
    }
    void askForAttention() const {
        if (requestAttention)
            requestAttention();
    }
};

// The summaries of the sessions and their shells' probes, worked out off
// the main thread.
struct StoreSummaryPort {
    // Summarizer.consider. Unset: no summaries.
    std::function<void(const std::vector<Session*>&, bool aiEnabled)> considerSummaries;

    void consider(const std::vector<Session*>& sessions, bool aiEnabled) const {
        if (considerSummaries)
            considerSummaries(sessions, aiEnabled);
    }
};

} // namespace zorvik
