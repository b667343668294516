#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::MachineDefaults {

// The shell new sessions run when none is chosen: $SHELL when set and not
// empty, else /bin/zsh when it is there, else the login shell from the
// password database, else /bin/sh. Many Linux machines lack zsh, and an
// empty SHELL names no program.
std::string shell();

// The rule behind shell(), with the machine's answers passed in.
std::string shellFrom(std::optional<std::string_view> shellVariable,
                      const std::function<bool(const std::string&)>& isExecutable,
                      std::optional<std::string_view> loginShell);

// The user's home directory as a path without a trailing slash.
std::string homeDirectory();

} // namespace zorvik::MachineDefaults
