#include "ReadOnlyFolder.h"
#include "TempHome.h"
#include "models/ChildEnvironment.h"
#include "models/Session.h"
#include "platform/RuntimePlace.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include "TestFiles.h"

using namespace zorvik;
namespace fs = std::filesystem;

namespace {

ChildEnvironment::Request request(ChildEnvironment::Environment inherited, bool scratch = false,
                                  std::string shell = "/bin/bash", fs::path configDir = "/cfg") {
    ChildEnvironment::Request r;
    r.inherited = std::move(inherited);
    r.sessionID = "SESSION-1";
    r.isScratch = scratch;
    r.shell = std::move(shell);
    r.configDir = std::move(configDir);
    r.preferredLocale = [] { return std::string("xx_YY.UTF-8"); };
    return r;
}

using zorvik::test::readFile;
using zorvik::test::permissionsOf;

} // namespace

TEST(ChildEnvironment, AgentAndOuterSessionVariablesAreDroppedTerminalOnesSet) {
    auto env = ChildEnvironment::build(request({
        {"PATH", "/usr/bin"},
        {"CLAUDECODE", "1"},
        {"CLAUDE_CODE_ENTRYPOINT", "cli"},
        {"CLAUDE_CODE_", "edge"},
        {"CLAUDE_CODEX", "kept"},         // begins with CLAUDE_CODE but not CLAUDE_CODE_
        {"CLAUDECODE_OTHER", "kept"},
        {"ZORVIK_SESSION", "outer"},
        {"ZORVIK_SCRATCH", "1"},
        {"ZORVIK", "kept"},               // no underscore: not ours
        {"TERM", "dumb"},
        {"COLORTERM", "no"},
        {"TERM_PROGRAM", "other"},
        {"LANG", "de_DE.UTF-8"},
    }));
    ChildEnvironment::Environment expected = {
        {"PATH", "/usr/bin"},
        {"CLAUDE_CODEX", "kept"},
        {"CLAUDECODE_OTHER", "kept"},
        {"ZORVIK", "kept"},
        {"TERM", "xterm-256color"},
        {"COLORTERM", "truecolor"},
        {"TERM_PROGRAM", "ZorvikTerminal"},
        {"ZORVIK_SESSION", "SESSION-1"},
        {"ZORVIK_CONTROL_SOCKET", ChildEnvironment::controlSocketPath("/cfg").string()},
        {"LANG", "de_DE.UTF-8"},
    };
    EXPECT_EQ(env, expected);
}

TEST(ChildEnvironment, LangIsAddedOnlyWhenNoLocaleVariableHasAValue) {
    struct Case {
        ChildEnvironment::Environment locale;
        std::optional<std::string> lang; // none: LANG absent
    } cases[] = {
        {{}, "xx_YY.UTF-8"},
        {{{"LANG", ""}}, "xx_YY.UTF-8"},
        {{{"LANG", ""}, {"LC_ALL", ""}, {"LC_CTYPE", ""}}, "xx_YY.UTF-8"},
        {{{"LANG", "fr_FR.ISO-8859-1"}}, "fr_FR.ISO-8859-1"},
        {{{"LC_CTYPE", "C"}}, std::nullopt},          // any LC_CTYPE value is the user's choice
        {{{"LC_ALL", "POSIX"}, {"LANG", ""}}, ""},
        {{{"LC_MESSAGES", "de_DE.UTF-8"}}, "xx_YY.UTF-8"},
    };
    for (const auto& c : cases) {
        auto env = ChildEnvironment::build(request(c.locale));
        auto it = env.find("LANG");
        std::optional<std::string> lang = it == env.end() ? std::nullopt : std::optional(it->second);
        EXPECT_EQ(lang, c.lang) << ChildEnvironment::entries(c.locale).size();
    }
}

TEST(ChildEnvironment, PreferredLocaleTable) {
    auto only = [](std::set<std::string> names) {
        return [names](const std::string& n) { return names.count(n) > 0; };
    };
    using L = std::optional<std::string>;
    struct Case {
        L language, region;
        std::set<std::string> installed;
        std::string expected;
    } cases[] = {
        {"de", "AT", {"de_AT.UTF-8", "de.UTF-8", "en_US.UTF-8"}, "de_AT.UTF-8"},
        {"de", "AT", {"de.UTF-8", "en_US.UTF-8"}, "de.UTF-8"},
        {"de", "AT", {"en_US.UTF-8"}, "en_US.UTF-8"},
        {"de", std::nullopt, {"de.UTF-8"}, "de.UTF-8"},
        {std::nullopt, "AT", {"_AT.UTF-8", "en_US.UTF-8"}, "en_US.UTF-8"},
        {std::nullopt, std::nullopt, {"en_US.UTF-8"}, "en_US.UTF-8"},
        {"de", "AT", {}, "C.UTF-8"},   // not even en_US: the C library's own UTF-8 locale
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8Locale::preferred(c.language, c.region, only(c.installed)), c.expected)
            << c.language.value_or("-") << "_" << c.region.value_or("-");
}

TEST(ChildEnvironment, LocalesAreTestedWithTheCLibrary) {
    EXPECT_TRUE(Utf8Locale::exists("C.UTF-8"));
    EXPECT_FALSE(Utf8Locale::exists("xx_NOPE.UTF-8"));
    // Whatever the machine has, the choice is a locale it can load.
    EXPECT_TRUE(Utf8Locale::exists(Utf8Locale::forUser()));
    EXPECT_EQ(Utf8Locale::ifUnset({{"LANG", "ja_JP.UTF-8"}}, Utf8Locale::forUser), std::nullopt);
    EXPECT_EQ(Utf8Locale::ifUnset({}, Utf8Locale::forUser), Utf8Locale::forUser());
}

TEST(ChildEnvironment, ArgumentsRunACommandThenStayALoginShell) {
    using V = std::vector<std::string>;
    EXPECT_EQ(ChildEnvironment::arguments("/bin/zsh", std::nullopt), V{"-l"});
    EXPECT_EQ(ChildEnvironment::arguments("/bin/zsh", ""), V{"-l"});
    EXPECT_EQ(ChildEnvironment::arguments("/bin/zsh", "claude --resume x"),
              (V{"-l", "-i", "-c", "trap : INT; claude --resume x; exec '/bin/zsh' -l"}));
    EXPECT_EQ(ChildEnvironment::arguments("/bin/bash", "claude"),
              (V{"-l", "-i", "-c", "trap : INT; claude; exec '/bin/bash' -l"}));
    // A shell that is not of the Bourne family gets the command line alone.
    EXPECT_EQ(ChildEnvironment::arguments("/usr/bin/fish", "claude"),
              (V{"-l", "-i", "-c", "claude; exec '/usr/bin/fish' -l"}));
    EXPECT_EQ(ChildEnvironment::arguments("/opt/my shells/it's;zsh", "ls"),
              (V{"-l", "-i", "-c", "ls; exec '/opt/my shells/it'\\''s;zsh' -l"}));
}

TEST(ScratchShell, NonZshGetsHistoryVariablesOnlyAndNothingIsWritten) {
    test::TempHome home;
    auto env = ChildEnvironment::build(request({{"HISTFILE", "/home/u/.bash_history"}}, true, "/bin/bash",
                                               home.path() / "cfg"));
    EXPECT_EQ(env.at("HISTFILE"), "");
    EXPECT_EQ(env.at("HISTSIZE"), "0");
    EXPECT_EQ(env.at("SAVEHIST"), "0");
    EXPECT_EQ(env.at("ZORVIK_SCRATCH"), "1");
    EXPECT_EQ(env.count("ZDOTDIR"), 0u);
    EXPECT_EQ(env.count("ZORVIK_SESSION"), 0u);
    EXPECT_EQ(env.at("ZORVIK_CONTROL_SOCKET"), (home.path() / "cfg" / "control.sock").string());
    EXPECT_FALSE(fs::exists(home.path() / "cfg" / "scratch-shell"));

    // "zsh" must be the whole last component.
    env = ChildEnvironment::build(request({}, true, "/usr/bin/zsh5", home.path() / "cfg"));
    EXPECT_EQ(env.count("ZDOTDIR"), 0u);
}

TEST(ScratchShell, ZshGetsPrivateStartUpFilesThatSourceTheUsersOwn) {
    test::TempHome home;
    const fs::path cfg = home.path() / "cfg";
    auto env = ChildEnvironment::build(request({}, true, "/usr/bin/zsh", cfg));
    const fs::path dir = cfg / "scratch-shell";
    EXPECT_EQ(env.at("ZDOTDIR"), dir.string());
    EXPECT_EQ(permissionsOf(dir), 0700u);
    EXPECT_EQ(readFile(dir / ".zshenv"), "[ -f \"$HOME/.zshenv\" ] && . \"$HOME/.zshenv\"\n");
    EXPECT_EQ(readFile(dir / ".zprofile"), "[ -f \"$HOME/.zprofile\" ] && . \"$HOME/.zprofile\"\n");
    EXPECT_EQ(readFile(dir / ".zshrc"),
              "[ -f \"$HOME/.zshrc\" ] && . \"$HOME/.zshrc\"\n"
              "\n"
              "# Zorvik scratch shell: nothing typed here is written to a history file.\n"
              "unset HISTFILE\n"
              "SAVEHIST=0\n"
              "unset ZDOTDIR\n");
    for (const char* f : {".zshenv", ".zprofile", ".zshrc"})
        EXPECT_EQ(permissionsOf(dir / f), 0600u) << f;
}

TEST(ScratchShell, AFailedStartUpDirectoryDropsOnlyZdotdir) {
    test::TempHome home;
    const fs::path cfg = home.path() / "cfg";
    fs::create_directories(cfg);
    std::ofstream(cfg / "scratch-shell") << "a file in the way";
    auto env = ChildEnvironment::build(request({}, true, "/bin/zsh", cfg));
    EXPECT_EQ(env.count("ZDOTDIR"), 0u);
    EXPECT_EQ(env.at("HISTSIZE"), "0");
    EXPECT_EQ(env.at("ZORVIK_SCRATCH"), "1");
}

// The control socket stays in the settings folder while an agent's client
// can reach it there; a path longer than that, or a folder that cannot be
// written, puts it at the folder's runtime place.
TEST(ChildEnvironment, TheControlSocketIsInTheFolderOnlyWhereItCanBeMadeAndReached) {
    const std::string name = "/control.sock";
    const auto folderOf = [&](std::size_t socketBytes) {
        return fs::path("/home/" + std::string(socketBytes - name.size() - 6, 'a'));
    };
    struct Case {
        fs::path folder;
        bool writable;
        bool inFolder;
    };
    const Case cases[] = {
        {"/home/ann/.config/zorvik-terminal", true, true},
        {folderOf(103), true, true},
        {folderOf(104), true, false},
        {folderOf(150 + name.size()), true, false},
        {"/home/ann/.config/zorvik-terminal", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.string() + (c.writable ? "" : " (read-only)"));
        EXPECT_EQ(ChildEnvironment::controlSocketPathFor(c.folder, c.writable),
                  c.inFolder ? c.folder / "control.sock" : RuntimePlace::of(c.folder, "control.sock"));
    }
}

// On real folders: one not made yet under a home that can be written is
// the folder's, one that cannot be written is not, and the decision holds
// for the life of the process whatever the folder does meanwhile.
TEST(ChildEnvironment, TheControlSocketsPlaceIsDecidedOnTheRealFolderOnce) {
    test::TempHome home;
    const fs::path fresh = home.path() / "not-made-yet" / "zorvik-terminal-local";
    EXPECT_EQ(ChildEnvironment::controlSocketPath(fresh), fresh / "control.sock");
    EXPECT_FALSE(fs::exists(home.path() / "not-made-yet")) << "nothing is made";

    const fs::path folder = home.path() / "read-only";
    std::optional<fs::path> decided;
    {
        test::ReadOnlyFolder readOnly(folder);
        ASSERT_TRUE(readOnly.ok());
        decided = ChildEnvironment::controlSocketPath(folder);
        EXPECT_EQ(*decided, RuntimePlace::of(folder, "control.sock"));
    }
    EXPECT_EQ(ChildEnvironment::controlSocketPath(folder), *decided);
}
