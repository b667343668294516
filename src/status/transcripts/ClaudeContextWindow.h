#pragma once

// How large a Claude model's context window is, from what its identifier or
// display name states, a table of known models, and the tokens in use.

#include <cstdint>
#include <optional>
#include <string_view>

namespace zorvik::ClaudeContextWindow {

// The window a text states: "[1m]", "(1M context)", "200k context". Only
// values from 100,000 to 100,000,000 tokens count.
[[nodiscard]] std::optional<std::int64_t> stated(std::string_view text);

// The window of the longest known identifier prefix.
[[nodiscard]] std::optional<std::int64_t> known(std::string_view id);

// The window to measure `used` tokens against: stated or known, else
// 200,000; never smaller than `used`, so use never shows above 100 percent.
[[nodiscard]] std::int64_t contextWindow(std::string_view id, std::string_view name, std::int64_t used);

} // namespace zorvik::ClaudeContextWindow
