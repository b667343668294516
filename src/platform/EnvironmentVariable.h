#pragma once

#include <optional>
#include <string>

namespace zorvik {

// The value of `name` in this process's environment; none when it is not
// set. The lookup the readers of overrides (feed addresses, the usage
// endpoint, the rollout bucket) are given outside tests. Any thread, as
// getenv(3): nothing here changes the environment.
std::optional<std::string> environmentVariable(const char* name);

} // namespace zorvik
