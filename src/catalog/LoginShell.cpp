/*
 * Picks the user's shell and runs commands through it. path gathers the machine's answers and
 * leaves the choice to pathFrom, which touches nothing but the facts it is given; output then
 * starts the chosen shell.
 */
#include "catalog/LoginShell.h"

#include "text/Text.h"
#include "platform/ProgramRunner.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace zorvik::LoginShell {

std::string pathFrom(const Facts& facts) {
    if (facts.shellVariable && !facts.shellVariable->empty())
        return std::string(*facts.shellVariable);
    // The function is tested first because calling an empty std::function throws.
    if (facts.isExecutable && facts.isExecutable("/bin/zsh"))
        return "/bin/zsh";
    if (facts.passwordShell && !facts.passwordShell->empty())
        return std::string(*facts.passwordShell);
    return "/bin/sh";
}

std::string path() {
    Facts facts;
    if (const char* v = std::getenv("SHELL"))
        facts.shellVariable = v;
    facts.isExecutable = [](const std::string& p) { return ::access(p.c_str(), X_OK) == 0; };
    // Facts holds only a view of this string, so it must outlive the pathFrom call.
    std::optional<std::string> login;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_shell)
        login = pw->pw_shell;
    if (login)
        facts.passwordShell = *login;
    return pathFrom(facts);
}

std::string quoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        // Close the quotes, add an escaped quote, reopen: it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

std::optional<std::string> output(std::string_view command, std::chrono::milliseconds limit) {
    const std::string shell = path();
    auto result = ProgramRunner::output(shell, {shell, "-l", "-i", "-c", std::string(command)}, limit);
    if (!result || !text::isValidUtf8(*result))
        return std::nullopt;
    return result;
}

} // namespace zorvik::LoginShell
