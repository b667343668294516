#include "catalog/MachineDefaults.h"

#include "catalog/AppVariant.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace zorvik::MachineDefaults {

std::string shellFrom(std::optional<std::string_view> shellVariable,
                      const std::function<bool(const std::string&)>& isExecutable,
                      std::optional<std::string_view> loginShell) {
    if (shellVariable && !shellVariable->empty())
        return std::string(*shellVariable);
    if (isExecutable("/bin/zsh"))
        return "/bin/zsh";
    if (loginShell && !loginShell->empty())
        return std::string(*loginShell);
    return "/bin/sh";
}

std::string shell() {
    std::optional<std::string_view> variable;
    if (const char* v = std::getenv("SHELL"))
        variable = v;
    std::optional<std::string> login;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_shell)
        login = pw->pw_shell;
    return shellFrom(
        variable, [](const std::string& p) { return ::access(p.c_str(), X_OK) == 0; },
        login ? std::optional<std::string_view>(*login) : std::nullopt);
}

std::string homeDirectory() {
    std::string home = AppVariants::homeDirectory().string();
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return home;
}

} // namespace zorvik::MachineDefaults
