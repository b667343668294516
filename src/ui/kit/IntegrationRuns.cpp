/*
 * Wraps calls into an integration so that no exception escapes, and supplies the queue and the
 * lookup that go with them.
 */
#include "ui/kit/IntegrationRuns.h"

#include "status/integrations/AgentIntegrations.h"

#include <exception>

namespace zorvik::IntegrationRuns {
namespace {

// The call fills the Result in place, and `ok` is set only once it has returned. A throw therefore
// leaves `ok` false, and the handler puts the failure's sentence in `text`.
template <class Call>
Result guarded(Call&& call) {
    Result r;
    try {
        call(r);
        r.ok = true;
    } catch (const InstallError& e) {
        r.text = e.message();
    } catch (const std::exception& e) {
        r.text = e.what();
    } catch (...) {
        r.text = "The set-up stopped with an unexpected error.";
    }
    return r;
}

} // namespace

SerialQueue& queue() {
    // Lives for the whole process; an install under way at exit is cut off.
    static auto* q = new SerialQueue("com.zorvik.agentintegrations.setup");
    return *q;
}

AgentIntegrations::Lookup registry() {
    return [](AgentKind kind) { return AgentIntegrations::integration(kind); };
}

Result install(const AgentIntegration& integration) {
    return guarded([&](Result& r) { r.text = integration.install(); });
}

Result enable(const AgentIntegration& integration) {
    return guarded([&](Result& r) { r.changedRoots = integration.enablePlugin(); });
}

} // namespace zorvik::IntegrationRuns
