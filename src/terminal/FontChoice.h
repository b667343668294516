#pragma once

#include <functional>
#include <optional>
#include <string>

namespace zorvik::FontChoice {

// The family given to every terminal when the configured one is missing.
inline constexpr const char* fallbackFamily = "MesloLGS NF";

// The family a terminal draws with: `wanted` when it exists, else the
// fallback family, else none (the system's monospaced font). `exists`
// answers whether a family is installed; the default asks the font
// database, after the bundled fonts have been registered.
std::optional<std::string> chooseFamily(const std::string& wanted,
                                        const std::function<bool(const std::string&)>& exists = {});

// Registers the fonts that ship with the program, once per process; set
// by whoever owns the bundled fonts, run before the first choice.
void setBundledFontRegistrar(std::function<void()> registrar);

} // namespace zorvik::FontChoice
