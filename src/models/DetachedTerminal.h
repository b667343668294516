#pragma once

#include "terminal/SessionTerminal.h"

namespace zorvik {

// The terminal of a session without a window (a store built without a
// terminal factory, benchmarks): nothing runs in it. Benchmarks derive from
// it to give it text.
class DetachedTerminal : public SessionTerminal {
public:
    void setEvents(TerminalEvents*) override {}
    void applyLiveSettings(const SessionTerminalSettings&) override {}
    void startProcess(const std::string&, const std::vector<std::string>&, const std::vector<std::string>&,
                      const std::optional<std::string>&) override {}
    void sendAsTyped(std::string_view) override {}
    bool isProcessRunning() const override { return false; }
    pid_t shellPid() const override { return 0; }
    Clock::time_point lastOutputAt() const override { return made_; }
    void terminate() override {}
    std::vector<std::optional<std::string>> screenRowTexts() const override { return {}; }
    std::string bufferText() const override { return {}; }

private:
    Clock::time_point made_ = Clock::now();
};

} // namespace zorvik
