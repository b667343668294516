#pragma once

#include "models/SessionWiring.h"
#include "models/TrialReports.h"

namespace zorvik {

// The lifecycle's wiring and the handoff part's trial reports, for the
// parts made before them. The store's parts are made in dependency order:
// the quick terminals come before the lifecycle and the handoff part, and
// the lifecycle before the handoff part, yet each of them wires sessions or
// reports a trial's starts and closes through the later ones. They are
// handed these links instead, which the assembly connects once, right
// after the last of them is made and before any session exists. A link
// used before then does nothing. Main thread only.
class StoreLinks final : public SessionWiring, public TrialReports {
public:
    // Every reference outlives this object.
    void connect(SessionWiring& wiring, TrialReports& reports) {
        wiring_ = &wiring;
        reports_ = &reports;
    }

    void wireSession(Session& session) override {
        if (wiring_)
            wiring_->wireSession(session);
    }
    void reportStart(Session& session, const std::optional<std::string>& ownerID) override {
        if (reports_)
            reports_->reportStart(session, ownerID);
    }
    void reportClose(const std::string& id) override {
        if (reports_)
            reports_->reportClose(id);
    }

private:
    SessionWiring* wiring_ = nullptr;
    TrialReports* reports_ = nullptr;
};

} // namespace zorvik
