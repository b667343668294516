#pragma once

#include "models/StorePorts.h"
#include "models/StoreServices.h"
#include "telemetry/TelemetryEvent.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::test {

// The store's ports as a test scripts them: each call goes to the function
// set for it, or does what the quiet port does. Test thread only.
struct ScriptedWindowPort final : StoreWindowPort {
    std::function<int(const StoreAlert&)> onAsk;
    std::function<void(const std::string& activationToken)> onActivate;
    std::function<void()> onReopen;
    std::function<bool()> onApplicationActive;
    std::function<bool()> onPrimaryWindowVisible;
    std::function<std::optional<QRect>()> onPrimaryWindowFrame;
    std::function<void(bool light)> onSetLightAppearance;
    std::function<void(const std::string& text)> onCopyToClipboard;
    std::function<std::optional<UnsavedInput>()> onUnsavedWindowInput;
    std::function<void(const HotKeyPress& press)> onToggleSummonPanel;

    int askUser(const StoreAlert& alert) const override { return onAsk ? onAsk(alert) : -1; }
    void activate(const std::string& token) const override { call(onActivate, token); }
    void reopen() const override { call(onReopen); }
    bool isApplicationActive() const override { return onApplicationActive ? onApplicationActive() : true; }
    bool isPrimaryWindowVisible() const override { return onPrimaryWindowVisible ? onPrimaryWindowVisible() : true; }
    std::optional<QRect> primaryWindowFrame() const override {
        return onPrimaryWindowFrame ? onPrimaryWindowFrame() : std::nullopt;
    }
    void setLightAppearance(bool light) const override { call(onSetLightAppearance, light); }
    void copyToClipboard(const std::string& text) const override { call(onCopyToClipboard, text); }
    std::optional<UnsavedInput> unsavedWindowInput() const override {
        return onUnsavedWindowInput ? onUnsavedWindowInput() : std::nullopt;
    }
    void toggleSummonPanel(const HotKeyPress& press) const override { call(onToggleSummonPanel, press); }

private:
    template <class F, class... A>
    static void call(const F& f, A&&... args) {
        if (f)
            f(std::forward<A>(args)...);
    }
};

struct ScriptedNotificationPort final : StoreNotificationPort {
    std::function<void(const SessionNotification&)> onPost;
    std::function<void(const std::string& identifier)> onWithdraw;
    std::function<void(int count)> onBadge;
    std::function<void(bool attached)> onAttach;
    std::function<void()> onAttention;

    void post(const SessionNotification& n) const override {
        if (onPost)
            onPost(n);
    }
    void withdraw(const std::string& identifier) const override {
        if (onWithdraw)
            onWithdraw(identifier);
    }
    void badge(int count) const override {
        if (onBadge)
            onBadge(count);
    }
    void attachResponses(bool attached) const override {
        if (onAttach)
            onAttach(attached);
    }
    void askForAttention() const override {
        if (onAttention)
            onAttention();
    }
};

struct ScriptedSummaryPort final : StoreSummaryPort {
    std::function<void(const std::vector<Session*>&, bool aiEnabled)> onConsider;

    void consider(const std::vector<Session*>& sessions, bool aiEnabled) override {
        if (onConsider)
            onConsider(sessions, aiEnabled);
    }
};

// Usage events kept in the order recorded.
struct RecordedUsage final : UsageRecorder {
    std::vector<TelemetryEvent> events;
    void record(const TelemetryEvent& event) override { events.push_back(event); }
};

// The scripted port of the services, made and set when they have none.
template <class Scripted, class Port>
Scripted& scriptedPort(std::shared_ptr<Port>& port) {
    auto scripted = std::dynamic_pointer_cast<Scripted>(port);
    if (!scripted) {
        scripted = std::make_shared<Scripted>();
        port = scripted;
    }
    return *scripted;
}
inline ScriptedWindowPort& scriptedWindow(StoreServices& s) { return scriptedPort<ScriptedWindowPort>(s.window); }
inline ScriptedNotificationPort& scriptedNotifications(StoreServices& s) {
    return scriptedPort<ScriptedNotificationPort>(s.notifications);
}
inline ScriptedSummaryPort& scriptedSummaries(StoreServices& s) {
    return scriptedPort<ScriptedSummaryPort>(s.summaries);
}

} // namespace zorvik::test
