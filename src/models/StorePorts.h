#pragma once

#include "models/SessionNotification.h"
#include "models/UnsavedInput.h"
#include "models/UsageRecorder.h"
#include "platform/GlobalHotKey.h"

#include <QRect>

#include <optional>
#include <string>
#include <vector>

namespace zorvik {

class Session;

// The ports the store's parts call out through. Each is an interface the
// application implements and hands to the store at its making; a part is
// handed only the ports it uses, and a store made without one gets the
// quiet stand-in below. The usage recorder, which every part is handed,
// has a header of its own (UsageRecorder.h). Main thread only.

// A modal question: message, informative text, buttons (the first is the
// default). The answer is the index of the button pressed; anything else
// (the window closed, -1) counts as the last button.
struct StoreAlert {
    std::string message;
    std::string informative;
    std::vector<std::string> buttons;
    // The first button ends something (closes sessions, quits): the safe
    // last one is then the default, which Return presses, as the Linux
    // desktops have it. Otherwise the first button is the default.
    bool destructive = false;
};

// The application's windows.
class StoreWindowPort {
public:
    virtual ~StoreWindowPort() = default;
    // A modal alert: the index of the button pressed; -1 without a window
    // to ask in.
    virtual int askUser(const StoreAlert& alert) const = 0;
    // Brings the application and its main window to the front.
    virtual void activate(const std::string& activationToken) const = 0;
    // Shows the main window again after it was closed.
    virtual void reopen() const = 0;
    virtual bool isApplicationActive() const = 0;
    virtual bool isPrimaryWindowVisible() const = 0;
    // The main window's frame on the screen; none without a main window.
    virtual std::optional<QRect> primaryWindowFrame() const = 0;
    // Its client area, without the window manager's frame; none without a
    // main window.
    virtual std::optional<QRect> primaryWindowClientArea() const { return std::nullopt; }
    // The session whose find bar has the keyboard; none when no find bar
    // has it.
    virtual std::optional<std::string> findBarWithKeyboard() const { return std::nullopt; }
    // Follows the theme: a light or a dark look for the whole interface.
    virtual void setLightAppearance(bool light) const = 0;
    virtual void copyToClipboard(const std::string& text) const = 0;
    // What the application's windows hold that a live update now would
    // lose: a modal window or sheet, or a focused field with text.
    virtual std::optional<UnsavedInput> unsavedWindowInput() const = 0;
    // Shows the summon panel when it is closed, closes it when it is shown;
    // `press` is the hot key's, when it was the hot key.
    virtual void toggleSummonPanel(const HotKeyPress& press) const = 0;

    // Reopens the main window when it is not shown.
    void reopenIfHidden() const {
        if (!isPrimaryWindowVisible())
            reopen();
    }
};

// No window: every question gets the last button, the application counts
// as active and its window as shown, nothing else happens.
class QuietWindowPort final : public StoreWindowPort {
public:
    int askUser(const StoreAlert&) const override { return -1; }
    void activate(const std::string&) const override {}
    void reopen() const override {}
    bool isApplicationActive() const override { return true; }
    bool isPrimaryWindowVisible() const override { return true; }
    std::optional<QRect> primaryWindowFrame() const override { return std::nullopt; }
    void setLightAppearance(bool) const override {}
    void copyToClipboard(const std::string&) const override {}
    std::optional<UnsavedInput> unsavedWindowInput() const override { return std::nullopt; }
    void toggleSummonPanel(const HotKeyPress&) const override {}
};

// The desktop's notifications, the launcher's badge and the attention
// request.
class StoreNotificationPort {
public:
    virtual ~StoreNotificationPort() = default;
    virtual void post(const SessionNotification& notification) const = 0;
    virtual void withdraw(const std::string& identifier) const = 0;
    virtual void badge(int count) const = 0;
    // Answers to notifications reach the store while attached; a live
    // update detaches them while another process holds the sessions.
    virtual void attachResponses(bool attached) const = 0;
    virtual void askForAttention() const = 0;
};

// No desktop: nothing is shown, counted or asked for.
class QuietNotificationPort final : public StoreNotificationPort {
public:
    void post(const SessionNotification&) const override {}
    void withdraw(const std::string&) const override {}
    void badge(int) const override {}
    void attachResponses(bool) const override {}
    void askForAttention() const override {}
};

// The summaries of the sessions and their shells' probes, worked out off
// the main thread.
class StoreSummaryPort {
public:
    virtual ~StoreSummaryPort() = default;
    virtual void consider(const std::vector<Session*>& sessions, bool aiEnabled) = 0;
};

// No summaries.
class QuietSummaryPort final : public StoreSummaryPort {
public:
    void consider(const std::vector<Session*>&, bool) override {}
};

} // namespace zorvik
