#include "catalog/LoginShell.h"

#include "text/Text.h"
#include "platform/ProgramRunner.h"

#include <cstdlib>

namespace zorvik::LoginShell {

std::string path() {
    const char* shell = std::getenv("SHELL");
    return shell && *shell ? std::string(shell) : std::string("/bin/zsh");
}

std::optional<std::string> output(std::string_view command, std::chrono::milliseconds limit) {
    const std::string shell = path();
    auto result = ProgramRunner::output(shell, {shell, "-l", "-i", "-c", std::string(command)}, limit);
    if (!result || !text::isValidUtf8(*result))
        return std::nullopt;
    return result;
}

} // namespace zorvik::LoginShell
