#pragma once

#include "platform/MainQueue.h"
#include "status/integrations/SetupServices.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zorvik {

// The set-up buttons' calls into the agent integrations, with every
// failure turned into the sentence the user sees.
namespace IntegrationRuns {

// The registry of the real integrations.
SetupServices::Lookup registry();

// One install or enable: the integration's own message (or the roots an
// enable changed), or the failure's sentence.
struct Result {
    bool ok = false;
    std::string text; // the install's message, or the failure's sentence
    std::vector<std::string> changedRoots;
};
Result install(const AgentIntegration& integration);
Result enable(const AgentIntegration& integration);

// Runs `work` on a thread of its own, so the outside tools an install runs
// never freeze the window, then hands its result to `done` on the main
// thread while `context` still exists.
template <class Work, class Done>
void inBackground(QObject* context, Work work, Done done) {
    QPointer<QObject> guard(context);
    std::thread([guard, work = std::move(work), done = std::move(done)]() mutable {
        auto result = std::make_shared<decltype(work())>(work());
        MainQueue::post([guard, result, done = std::move(done)]() mutable {
            if (guard)
                done(std::move(*result));
        });
    }).detach();
}

} // namespace IntegrationRuns
} // namespace zorvik
