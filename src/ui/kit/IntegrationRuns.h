#pragma once

#include "platform/MainQueue.h"
#include "platform/SerialQueue.h"
#include "status/integrations/AgentIntegrations.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

namespace zorvik {

// The set-up buttons' calls into the agent integrations, with every
// failure turned into the sentence the user sees.
namespace IntegrationRuns {

// The registry of the real integrations.
AgentIntegrations::Lookup registry();

// One install or enable: the integration's own message (or the roots an
// enable changed), or the failure's sentence.
struct Result {
    bool ok = false;
    std::string text; // the install's message, or the failure's sentence
    std::vector<std::string> changedRoots;
};
Result install(const AgentIntegration& integration);
Result enable(const AgentIntegration& integration);

// The one worker that runs the installs and enables users start, one at a
// time: two buttons pressed together never write an agent's files at once.
SerialQueue& queue();

// Runs `work` on that worker, so the outside tools an install runs never
// freeze the window, then hands its result to `done` on the main thread
// while `context` still exists.
template <class Work, class Done>
void inBackground(QObject* context, Work work, Done done) {
    QPointer<QObject> guard(context);
    auto job = std::make_shared<Work>(std::move(work));
    auto finish = std::make_shared<Done>(std::move(done));
    queue().async([guard, job, finish] {
        auto result = std::make_shared<decltype((*job)())>((*job)());
        MainQueue::post([guard, result, finish] {
            if (guard)
                (*finish)(std::move(*result));
        });
    });
}

} // namespace IntegrationRuns
} // namespace zorvik
