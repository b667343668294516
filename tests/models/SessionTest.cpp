/*
 * Drives one Session at a time through a scripted terminal, in a temporary home with its own
 * settings, and checks what the session then reports. Input goes in by the terminal's side (a
 * ready signal, typed bytes, key events, a child exit) or as status snapshots given to the
 * session's agent part; results are read from the session, its change signal and what the terminal
 * recorded. The fixture's last terminal is the one of the session made most recently, so a test
 * takes it after making its session. The transcript recognisers are shared by the whole process,
 * so the test that installs them also empties them.
 */
#include "SessionTestSupport.h"

#include "status/integrations/AgentTranscriptRegistry.h"
#include "models/PromptAnswer.h"
#include "models/SessionDirectory.h"
#include "models/SessionTitleText.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <gtest/gtest.h>

using namespace zorvik;
using zorvik::test::SessionFixture;
namespace fs = std::filesystem;

namespace {

using std::chrono::seconds;

// Everything but the state keeps its default. In particular no agent is named, which matters to
// the prompt tests: Escape at a permission prompt then leads to working, while the same key with
// Claude Code named leads to idle.
StatusSnapshot withState(SessionState state) {
    StatusSnapshot s;
    s.state = state;
    return s;
}

} // namespace

// ---- construction ----

TEST(SessionConstruction, StartingDirectoryIsTheProfilesTrustedFolderElseHome) {
    // The profile's folder counts only if it is there when the session is made, which is why it is
    // created first. The tilde stands for the fixture's temporary home, so the expected paths are
    // built from that home and not from the real user's.
    SessionFixture f;
    fs::create_directories(f.home.path() / "work" / "app");
    Profile profile;
    profile.name = "App";
    profile.cwd = "~/work/app";
    profile.command = "make";
    auto s = f.make(3, profile);
    EXPECT_EQ(s->cwd(), (f.home.path() / "work" / "app").string());
    EXPECT_EQ(s->profileName(), "App");
    EXPECT_EQ(s->command(), "make");
    EXPECT_EQ(s->shell(), "/bin/bash");
    EXPECT_TRUE(s->isRunning());
    EXPECT_EQ(s->title(), "");

    // A folder that does not exist and a path that is not absolute both end at the home directory.
    // The session is still made; a bad profile costs it its starting place and nothing else.
    profile.cwd = "~/missing";
    EXPECT_EQ(f.make(4, profile)->cwd(), f.home.path().string());
    profile.cwd = "relative/dir";
    EXPECT_EQ(f.make(5, profile)->cwd(), f.home.path().string());

    // Without a profile the default directory setting is used, under the same tilde rule. The
    // folder "work" exists because creating "work/app" above also made its parent.
    f.config->setDefaultDirectory("~/work");
    EXPECT_EQ(f.make(6)->cwd(), (f.home.path() / "work").string());
}

// An ordinary session takes the setting but not below a floor: 50 comes out as 200, and 100000
// passes unchanged. A session made with the third argument true gets 400 whichever way the setting
// goes, so neither a small nor a huge value reaches it.
TEST(SessionConstruction, ScrollbackIsFixedPerKindOfSession) {
    SessionFixture f;
    f.config->setScrollbackLines(50);
    EXPECT_EQ(f.make(1)->terminalOptions().scrollbackLines, 200);
    EXPECT_EQ(f.make(2, {}, true)->terminalOptions().scrollbackLines, 400);
    f.config->setScrollbackLines(100000);
    EXPECT_EQ(f.make(3)->terminalOptions().scrollbackLines, 100000);
    EXPECT_EQ(f.make(4, {}, true)->terminalOptions().scrollbackLines, 400);
}

TEST(SessionConstruction, CursorStyleFollowsStyleAndBlink) {
    struct Case {
        vt::CursorShape style;
        bool blink;
        vt::CursorShape expected;
    } cases[] = {
        {vt::CursorShape::SteadyBlock, true, vt::CursorShape::BlinkBlock},
        {vt::CursorShape::SteadyBlock, false, vt::CursorShape::SteadyBlock},
        {vt::CursorShape::SteadyUnderline, true, vt::CursorShape::BlinkUnderline},
        {vt::CursorShape::SteadyUnderline, false, vt::CursorShape::SteadyUnderline},
        {vt::CursorShape::SteadyBar, true, vt::CursorShape::BlinkBar},
        {vt::CursorShape::SteadyBar, false, vt::CursorShape::SteadyBar},
        // The setting keeps the shape alone: the blink switch decides.
        {vt::CursorShape::BlinkBar, false, vt::CursorShape::SteadyBar},
        {vt::CursorShape::BlinkUnderline, true, vt::CursorShape::BlinkUnderline},
    };
    // One fixture serves all the cases, so each round sets both the shape and the blink switch; a
    // value left out would carry over from the round before. Cursor options are fixed when a
    // terminal is made, hence a new session for each case.
    SessionFixture f;
    for (const auto& c : cases) {
        f.config->setCursorStyle(c.style);
        f.config->setCursorBlink(c.blink);
        auto s = f.make();
        EXPECT_EQ(f.terminals.last->options.cursorStyle, c.expected) << toString(c.style) << c.blink;
    }
}

TEST(SessionConstruction, LiveSettingsReachTheTerminal) {
    SessionFixture f;
    f.config->setThemeID("solarized-light");
    // The font and theme are compared below with what the configuration returns, not with the text
    // set here. The check therefore holds whether the configuration keeps a font name it cannot
    // find or puts another in its place.
    f.config->setFontName("No Such Font Family 12345");
    f.config->setFontSize(17);
    f.config->setCopyOnSelect(true);
    f.config->setOptionAsMeta(true);
    f.config->setBell(BellMode::visual);
    f.config->setBellSound(NotificationSound::glass);
    auto s = f.make();
    auto* t = f.terminals.last;
    // Nobody has called applyLiveSettings yet, so this one application comes from making the
    // session. It has to happen there, or a new terminal would show default fonts and colours
    // until the next settings change.
    ASSERT_EQ(t->settingsApplied, 1);
    EXPECT_EQ(t->settings.theme.id, f.config->theme().id);
    EXPECT_EQ(s->theme().id, f.config->theme().id);
    EXPECT_EQ(t->settings.fontName, f.config->fontName());
    EXPECT_EQ(t->settings.fontSize, 17);
    EXPECT_TRUE(t->settings.copyOnSelect);
    EXPECT_TRUE(t->settings.optionAsMeta);
    EXPECT_EQ(t->settings.bell, BellMode::visual);
    EXPECT_EQ(t->settings.bellSound, NotificationSound::glass);
    EXPECT_EQ(t->settings.bellFlashColor, Theme::nsColor(f.config->theme().foreground));

    // Changing the configuration does not reach the terminal by itself: the count goes from 1 to
    // 2, one step for the explicit call and none for the setter. Whoever changes a setting must
    // also have it applied to the open sessions.
    f.config->setFontSize(20);
    s->applyLiveSettings(*f.config);
    EXPECT_EQ(t->settingsApplied, 2);
    EXPECT_EQ(t->settings.fontSize, 20);
    // Scrollback and cursor are the terminal's for life.
    EXPECT_EQ(t->options.scrollbackLines, s->terminalOptions().scrollbackLines);
}

TEST(SessionConstruction, TheSessionAnswersItsTerminalsQuestions) {
    SessionFixture f;
    auto s = f.make();
    auto* t = f.terminals.last;
    // The terminal holds the session as its events object and asks it for the directory and the
    // agent's activity at the moment it needs them, so the answers follow the session's present
    // state.
    ASSERT_EQ(t->events, s.get());
    EXPECT_EQ(t->events->currentDirectory(), s->cwd());
    EXPECT_FALSE(t->events->isAgentActive());
    s->agent().setAgentWaiting(true);
    EXPECT_TRUE(t->events->isAgentActive());
    // Waiting is switched off before the status is set, so the second true can come from the
    // status alone. Either sign is enough: an agent in the foreground that has reported nothing,
    // or a reported state, even an idle one.
    s->agent().setAgentWaiting(false);
    s->agent().setStatus(withState(SessionState::idle));
    EXPECT_TRUE(t->events->isAgentActive());
}

TEST(SessionConstruction, AnAdoptingSessionNeverStartsAShell) {
    SessionFixture f;
    // The fourth argument makes the session an adopting one, whose shell comes to it from
    // elsewhere. The ready signal that starts a shell in the next test must start none here, or
    // the session would end up with two.
    auto s = f.make(1, {}, false, true);
    f.terminals.last->ready();
    EXPECT_EQ(f.terminals.last->starts, 0);
}

TEST(SessionConstruction, ReadyStartsTheShellOnceWithTheCurrentDirectoryAndCallsOnStarted) {
    SessionFixture f;
    fs::create_directories(f.home.path() / "later");
    auto s = f.make();
    int started = 0;
    s->onStarted = [&](Session& who) {
        EXPECT_EQ(&who, s.get());
        ++started;
    };
    // The directory changes after the session is made and before its terminal is ready. The shell
    // must start in the later one, which shows that the directory is read when the shell starts
    // and not kept from construction.
    s->updateReportedCwd((f.home.path() / "later").string());
    f.terminals.last->ready();
    EXPECT_EQ(started, 1);
    EXPECT_EQ(f.terminals.last->executable, "/bin/bash");
    EXPECT_EQ(f.terminals.last->arguments, std::vector<std::string>{"-l"});
    EXPECT_EQ(f.terminals.last->cwd, (f.home.path() / "later").string());
}

// ---- names ----

TEST(SessionTitles, MeaningfulTitleTable) {
    // The host name has capitals on purpose, since titles are compared with it in lower case. A
    // title is turned down only when the whole of it is a path, the user, the host, the host's
    // first label or the shell's name. "alice@build-box: ~" contains two of these and still
    // counts, and "zsh-5.9" is not equal to "zsh".
    HostIdentity host{"alice", "Build-Box.example.org"};
    struct Case {
        const char* title;
        bool meaningful;
    } cases[] = {
        {"", false},
        {"~/src/app", false},       // a path
        {"alice", false},           // the user
        {"ALICE", false},           // compared lower-cased
        {"build-box.example.org", false},
        {"build-box", false},       // the host's first label
        {"build", true},            // a prefix that is not a label is a title
        {"zsh", false},             // the shell
        {"-zsh", false},            // a login shell's name
        {"zsh-5.9", true},
        {"alice@build-box: ~", true},
        {"vim notes.txt", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isMeaningfulTitle(c.title, "/usr/bin/zsh", host), c.meaningful) << c.title;
}

TEST(SessionTitles, DisplayTitleFallsBackThroughNames) {
    SessionFixture f;
    auto s = f.make(7);
    EXPECT_EQ(s->displayTitle(), "New Session 7");
    EXPECT_EQ(s->zorvikName(), "New Session 7");

    // The fixture's shell is /bin/bash, so "bash" says nothing about what the session is doing,
    // and neither does the user's name. Both are passed over and the numbered name stays on show.
    test::reports(*s).titleChanged("bash");
    EXPECT_EQ(s->displayTitle(), "New Session 7");
    test::reports(*s).titleChanged(f.host.userName);
    EXPECT_EQ(s->displayTitle(), "New Session 7");

    // The agent's name is not marked as set by the user, so it ranks above the numbered name but
    // below a meaningful terminal title, as the "htop" step shows. Blanks around either are
    // trimmed before use.
    StatusSnapshot st;
    st.claudeName = "  refactor parser ";
    s->agent().setStatus(st);
    EXPECT_EQ(s->displayTitle(), "refactor parser"); // not set by the user: only a fallback

    test::reports(*s).titleChanged("  htop  ");
    EXPECT_EQ(s->title(), "htop");
    EXPECT_EQ(s->displayTitle(), "htop");

    test::reports(*s).titleChanged("   \n ");
    EXPECT_EQ(s->title(), "htop"); // a blank title never replaces one
}

TEST(SessionTitles, TheNewerOfCustomAndAgentNameWins) {
    SessionFixture f;
    auto s = f.make(2);
    s->setCustomName("  Backend \n");
    EXPECT_EQ(s->customTitle(), "Backend");
    ASSERT_TRUE(s->customTitleAt());
    EXPECT_EQ(s->zorvikName(), "Backend");

    // A name the user gave inside the agent competes with the custom name by time. Set 60 s before
    // the custom name it loses, 60 s after it wins, and without a time it loses, since it cannot
    // be shown to be newer.
    StatusSnapshot st;
    st.claudeName = "agent name";
    st.claudeNameUserSet = true;
    st.claudeNameSince = *s->customTitleAt() - seconds(60); // named in the agent before
    s->agent().setStatus(st);
    EXPECT_EQ(s->displayTitle(), "Backend");
    st.claudeNameSince = *s->customTitleAt() + seconds(60); // named in the agent later
    s->agent().setStatus(st);
    EXPECT_EQ(s->displayTitle(), "agent name");
    st.claudeNameSince.reset();
    s->agent().setStatus(st);
    EXPECT_EQ(s->displayTitle(), "Backend");

    // A blank name removes the custom title and its time together; a time left behind would go on
    // competing with the agent's name. The agent's name then shows again, while zorvikName, which
    // leaves the agent out, returns to the numbered name.
    s->setCustomName("   ");
    EXPECT_EQ(s->customTitle(), std::nullopt);
    EXPECT_EQ(s->customTitleAt(), std::nullopt);
    EXPECT_EQ(s->displayTitle(), "agent name");
    EXPECT_EQ(s->zorvikName(), "New Session 2");
}

// ---- directories ----

TEST(SessionDirectories, TrustedDirectoryTable) {
    SessionFixture f;
    const std::string base = f.home.path().string();
    fs::create_directories(f.home.path() / "a b" / "c");
    std::ofstream(f.home.path() / "file.txt") << "x";
    // A link to a directory is accepted under its own path and not replaced by its target. Dots
    // and doubled slashes are still tidied, so "/a b/./c/../c//" comes out as "/a b/c".
    fs::create_directory_symlink(f.home.path() / "a b", f.home.path() / "link");
    // A file URL must name this machine, in any letter case, and the first label is enough:
    // "BUILD-BOX.lan" matches although the domain differs. An empty host and localhost count as
    // this machine too.
    HostIdentity host{"alice", "Build-Box.example.org"};
    struct Case {
        std::string input;
        std::optional<std::string> expected;
    } cases[] = {
        {base, base},
        {base + "/", base},
        {base + "/a b/./c/../c//", base + "/a b/c"},
        {base + "/link", base + "/link"},  // a link to a directory counts
        {"file://" + base + "/a%20b", base + "/a b"},
        {"file://localhost" + base, base},
        {"FILE://LOCALHOST" + base, base},
        {"file://build-box" + base, base},       // this machine's first label
        {"file://BUILD-BOX.lan" + base, base},
        {"file://other-host" + base, std::nullopt},
        {"file:" + base, base},                  // no authority at all
        {"http://localhost" + base, std::nullopt},
        {"relative/path", std::nullopt},
        {"", std::nullopt},
        {base + "/missing", std::nullopt},
        {base + "/file.txt", std::nullopt},
        {"file://" + base + "/a%2", std::nullopt}, // broken escape
        {"file://" + base + "%00/x", std::nullopt},
    };
    // The case with %00 matters because a C string ends at the decoded zero byte: cut there, the
    // path would be the existing home directory and would pass. The whole input has to be refused
    // instead.
    for (const auto& c : cases)
        EXPECT_EQ(trustedDirectory(c.input, host), c.expected) << c.input;
}

TEST(SessionDirectories, ReportedDirectoriesAreAdoptedOnlyWhenTrusted) {
    SessionFixture f;
    fs::create_directories(f.home.path() / "p");
    auto s = f.make();
    int changes = 0;
    QObject::connect(s.get(), &Session::changed, [&] { ++changes; });
    test::reports(*s).workingDirectoryChanged("file://" + f.host.hostName + (f.home.path() / "p").string());
    EXPECT_EQ(s->cwd(), (f.home.path() / "p").string());
    EXPECT_EQ(changes, 1);
    // Each of these fails for its own reason: empty, another host, a folder that is not there. The
    // last check of the test covers them as well, for a count still at 1 means that the refused
    // reports sent no change signal either.
    for (std::string_view bad : {"", "file://elsewhere.example/tmp", "/definitely/not/here"})
        test::reports(*s).workingDirectoryChanged(bad);
    EXPECT_EQ(s->cwd(), (f.home.path() / "p").string());
    test::reports(*s).workingDirectoryChanged((f.home.path() / "p").string());
    EXPECT_EQ(changes, 1); // unchanged: no notice
}

TEST(SessionDirectories, ChangeDirectoryTypesAQuotedCd) {
    SessionFixture f;
    fs::create_directories(f.home.path() / "it's here");
    // This folder and the next really exist, so when no cd is typed for them below, the control
    // characters in their names are the reason and not a missing folder. A newline typed into a
    // shell would submit the line halfway, and an escape byte would be taken as an editing key.
    fs::create_directories(f.home.path() / "line\nbreak");
    fs::create_directories(f.home.path() / "esc\x1b[2Jdir");
    auto s = f.make();
    auto* t = f.terminals.last;

    // The tilde is expanded before quoting, because a shell does not expand it inside single
    // quotes. An apostrophe cannot stand inside such quotes either: the quote is closed, an
    // escaped apostrophe added and the quote opened again, so "it's" is typed as it'\''s.
    s->changeDirectory("~/it's here");
    EXPECT_EQ(t->typed, "cd '" + f.home.path().string() + "/it'\\''s here'\n");
    t->typed.clear();

    s->changeDirectory(s->cwd()); // already there
    s->changeDirectory("~/nowhere");
    s->changeDirectory("~/line\nbreak");
    s->changeDirectory("~/esc\x1b[2Jdir");
    EXPECT_EQ(t->typed, "");
    EXPECT_EQ(s->cwd(), f.home.path().string()); // follows the shell's report, not the request
}

// ---- answered prompts and status bookkeeping ----

TEST(SessionPrompts, OnlyALoneAnswerKeyWhileAPromptIsShownTurnsToWorking) {
    struct Case {
        SessionState state;
        std::string input;
        bool answers;
    } cases[] = {
        {SessionState::perm, "\r", true},  {SessionState::perm, "\n", true},
        {SessionState::perm, "\x1b", true}, {SessionState::ask, "2", true},
        {SessionState::plan, "9", true},   {SessionState::perm, "0", false},
        {SessionState::perm, "y", false},  {SessionState::perm, "1\r", false},
        {SessionState::idle, "\r", false}, {SessionState::working, "\r", false},
        {SessionState::wait, "1", false},
    };
    // An answer changes the session's state and its answer time, so each case gets a session of
    // its own. The keys that answer are Return, line feed, Escape and the digits 1 to 9, each sent
    // alone: "1\r" holds two bytes and is no answer.
    for (const auto& c : cases) {
        SessionFixture f;
        auto s = f.make();
        StatusSnapshot st = withState(c.state);
        st.activity = "Bash";
        s->agent().setStatus(st);
        // Taken from the session's own clock before the key is sent, so an answer's time cannot
        // lie before it. Cases that do not answer must leave the time at its zero value, which
        // stands for no answer yet.
        const WallTime before = Session::Clock::now();
        f.terminals.last->sendAsTyped(c.input);
        if (c.answers) {
            EXPECT_EQ(s->agent().status().state, SessionState::working) << c.input;
            EXPECT_EQ(s->agent().status().activity, "Bash"); // the rest of the snapshot stays
            EXPECT_GE(s->agent().record().promptAnsweredAt(), before);
        } else {
            EXPECT_EQ(s->agent().status().state, c.state) << toString(c.state) << " " << c.input;
            EXPECT_EQ(s->agent().record().promptAnsweredAt(), WallTime{});
        }
    }
    EXPECT_FALSE(resolvesPrompt(""));
}

TEST(SessionPrompts, ADismissedDialogLeavesTheAgentWaitingForTheUser) {
    // Claude Code ends its turn when a dialog is dismissed and reports
    // nothing then; Codex offers its plan after its turn has ended: Return
    // (the highlighted first choice), 1 and 2 implement it at once, Escape
    // and 3 keep it waiting; every other answer, and other agents, carry on
    // working.
    struct Case {
        std::optional<AgentKind> agent;
        SessionState state;
        std::string input;
        SessionState after;
    } cases[] = {
        {AgentKind::claude, SessionState::perm, "\x1b", SessionState::idle},
        {AgentKind::claude, SessionState::ask, "\x1b", SessionState::idle},
        {AgentKind::claude, SessionState::plan, "\x1b", SessionState::idle},
        {AgentKind::claude, SessionState::perm, "\r", SessionState::working},
        {AgentKind::claude, SessionState::ask, "1", SessionState::working},
        {AgentKind::codex, SessionState::perm, "\x1b", SessionState::working},
        {AgentKind::codex, SessionState::plan, "\x1b", SessionState::idle},
        {AgentKind::codex, SessionState::plan, "3", SessionState::idle},
        {AgentKind::codex, SessionState::plan, "\r", SessionState::working},
        {AgentKind::codex, SessionState::plan, "1", SessionState::working},
        {AgentKind::codex, SessionState::plan, "2", SessionState::working},
        {std::nullopt, SessionState::perm, "\x1b", SessionState::working},
    };
    for (const auto& c : cases) {
        SessionFixture f;
        auto s = f.make();
        // No record time is set here, and the Claude Code cases still take the key. The delay
        // after a dialog opens has its own test below.
        StatusSnapshot st = withState(c.state);
        st.agent = c.agent;
        s->agent().setStatus(st);
        f.terminals.last->sendAsTyped(c.input);
        EXPECT_EQ(s->agent().status().state, c.after) << toString(c.state) << " " << c.input;
        // The state an answer led to is also kept apart from the status, and the two must agree
        // for idle as well as for working.
        EXPECT_EQ(s->agent().promptAnswerState(), c.after);
    }
}

TEST(SessionPrompts, APressedKeyAnswersByTheKeyWhateverItsEncoding) {
    // A program using the progressive keyboard protocol gets Escape as
    // ESC [ 2 7 u; the key, not its bytes, says whether the prompt is answered.
    auto key = [](vt::Key k, std::string text = "", vt::KeyModifiers mods = 0,
                  vt::KeyEventType type = vt::KeyEventType::Press) {
        vt::KeyEvent e;
        e.key = k;
        e.text = std::move(text);
        e.modifiers = mods;
        e.type = type;
        // The code point is taken from the first byte of the text, which is right for the ASCII
        // characters used here but not for longer UTF-8 sequences. Ctrl+1 carries no text, so its
        // event has no code point filled in.
        if (k == vt::Key::Character && !e.text.empty())
            e.codepoint = static_cast<char32_t>(e.text[0]);
        return e;
    };
    struct Case {
        const char* name;
        vt::KeyEvent key;
        std::string bytes;
        SessionState after;
    } cases[] = {
        {"Escape, encoded", key(vt::Key::Escape), "\x1b[27u", SessionState::idle},
        {"Escape, legacy", key(vt::Key::Escape), "\x1b", SessionState::idle},
        {"Return, encoded", key(vt::Key::Enter, "\r"), "\x1b[13u", SessionState::working},
        {"keypad Enter", key(vt::Key::KpEnter, "\r"), "\x1b[57414u", SessionState::working},
        {"digit 2, encoded", key(vt::Key::Character, "2"), "\x1b[50u", SessionState::working},
        {"keypad 3", key(vt::Key::Kp3, "3"), "\x1b[57402u", SessionState::working},
        {"digit 0", key(vt::Key::Character, "0"), "0", SessionState::perm},
        {"a letter", key(vt::Key::Character, "y"), "y", SessionState::perm},
        {"Shift+1 types !", key(vt::Key::Character, "!", vt::ModShift), "!", SessionState::perm},
        {"Ctrl+1", key(vt::Key::Character, "", vt::ModCtrl), "\x1b[49;5u", SessionState::perm},
        {"Alt+1, whose bytes end in a digit", key(vt::Key::Character, "1", vt::ModAlt), "\x1b" "1", SessionState::perm},
        {"Shift+Return", key(vt::Key::Enter, "\r", vt::ModShift), "\x1b\r", SessionState::perm},
        {"Escape released", key(vt::Key::Escape, "", 0, vt::KeyEventType::Release), "\x1b[27;1:3u",
         SessionState::perm},
        {"Return held down", key(vt::Key::Enter, "\r", 0, vt::KeyEventType::Repeat), "\r", SessionState::perm},
    };
    for (const auto& c : cases) {
        SessionFixture f;
        auto s = f.make();
        StatusSnapshot st = withState(SessionState::perm);
        st.agent = AgentKind::claude;
        // The prompt must have been open for a while, as Claude Code takes no key just after its
        // dialog opens. With a fresh time the answering cases would fail for that reason and say
        // nothing about the encoding.
        st.writtenAt = Session::Clock::now() - seconds(100);
        s->agent().setStatus(st);
        // The bytes and the key event go in together, and the event decides. A held Return sends
        // "\r", which would answer if it were typed alone, but as a repeat it does not; Escape
        // sent as "\x1b[27u" does answer, though its bytes are no answer by themselves.
        f.terminals.last->pressKey(c.bytes, c.key);
        EXPECT_EQ(s->agent().status().state, c.after) << c.name;
        EXPECT_EQ(s->agent().record().promptAnsweredAt() > WallTime{}, c.after != SessionState::perm) << c.name;
    }
}

TEST(SessionPrompts, AKeyBeforeAClaudeCodeDialogCanTakeItIsNoAnswer) {
    // Claude Code drops keys for a moment after its dialog opens; the opening
    // is the record of the first prompt state, and a later record of the
    // same prompt (its notification) does not move it.
    const WallTime now = Session::Clock::now();
    struct Case {
        const char* name;
        std::optional<AgentKind> agent;
        // A time of +100 puts the dialog's opening in the future, so the key surely comes before
        // the dialog can take it, and -100 puts it well past; neither needs the test to sleep.
        std::vector<int> recordsAt; // the prompt's records, seconds from now
        bool answers;
    } cases[] = {
        {"a Claude dialog that has just opened", AgentKind::claude, {+100}, false},
        {"a Claude dialog open for a while", AgentKind::claude, {-100}, true},
        {"its notification record comes later", AgentKind::claude, {-100, +100}, true},
        {"a Codex dialog takes keys at once", AgentKind::codex, {+100}, true},
        {"an unknown agent's prompt takes keys at once", std::nullopt, {+100}, true},
    };
    for (const auto& c : cases) {
        SessionFixture f;
        auto s = f.make();
        // The records arrive in order, as an agent would write them. With -100 then +100 the
        // opening stays at the first, so the key counts; if the second record moved it, this case
        // would end like the dialog that has just opened.
        for (int at : c.recordsAt) {
            StatusSnapshot st = withState(SessionState::perm);
            st.agent = c.agent;
            st.writtenAt = now + seconds(at);
            s->agent().setStatus(st);
        }
        f.terminals.last->sendAsTyped("1");
        EXPECT_EQ(s->agent().status().state, c.answers ? SessionState::working : SessionState::perm) << c.name;
        EXPECT_EQ(s->agent().record().promptAnsweredAt() > WallTime{}, c.answers) << c.name;
    }
}

TEST(SessionStatus, ObserverRecordsReportsAgentAndConversation) {
    // Each recogniser pairs a test for its agent's transcript paths with a function that takes the
    // conversation's name from the path. The prefixes do not overlap, so a path belongs to one
    // agent at most; the "c-" shows which function produced a name.
    AgentTranscriptRegistry::install({
        {AgentKind::codex, [](const std::string& p) { return p.rfind("/codex/", 0) == 0; },
         [](const std::string& p) { return std::optional<std::string>(p.substr(7)); }},
        {AgentKind::claude, [](const std::string& p) { return p.rfind("/claude/", 0) == 0; },
         [](const std::string& p) { return std::optional<std::string>("c-" + p.substr(8)); }},
    });
    SessionFixture f;
    auto s = f.make();
    EXPECT_FALSE(s->agent().record().everReported());
    EXPECT_FALSE(s->agent().isAgentSession());

    StatusSnapshot st;
    st.agent = AgentKind::claude;
    // No recogniser claims this path, so the agent stays unverified and the reported one, Claude,
    // names the conversation. Its function drops the first 8 characters, "/elsewhe", and puts "c-"
    // before the rest, which gives "c-re/x.jsonl". No state is set, so nothing counts as reported
    // yet.
    st.transcriptPath = "/elsewhere/x.jsonl"; // nobody's: the reported agent names the conversation
    s->agent().setStatus(st);
    EXPECT_TRUE(s->agent().isAgentSession());
    EXPECT_EQ(s->agent().record().verifiedAgent(), std::nullopt);
    EXPECT_FALSE(s->agent().record().everReported());
    EXPECT_EQ(s->agent().conversationID(), "c-re/x.jsonl");

    // The snapshot still names Claude, but the path is one of Codex's, and the path wins: it
    // verifies the agent as Codex and names the conversation "abc", what follows the 7 characters
    // of "/codex/".
    st.transcriptPath = "/codex/abc";
    st.state = SessionState::working;
    s->agent().setStatus(st);
    EXPECT_EQ(s->agent().record().verifiedAgent(), AgentKind::codex);
    EXPECT_TRUE(s->agent().record().everReported());
    EXPECT_EQ(s->agent().conversationID(), "abc");
    EXPECT_EQ(s->agent().record().lastConversation(), (SavedConversation{"abc", AgentKind::codex}));

    st.transcriptPath = "/claude/zzz"; // once verified, the agent stays
    s->agent().setStatus(st);
    EXPECT_EQ(s->agent().record().verifiedAgent(), AgentKind::codex);

    s->agent().setStatus(StatusSnapshot{}); // a plain shell again: the conversation is remembered
    EXPECT_EQ(s->agent().record().lastConversation()->agent, AgentKind::codex);
    EXPECT_EQ(s->agent().statusDetail(), std::nullopt);
    EXPECT_TRUE(s->agent().record().everReported());
    AgentTranscriptRegistry::install({});
}

TEST(SessionStatus, AgentWaitingStampsItsStart) {
    SessionFixture f;
    auto s = f.make();
    s->agent().setAgentWaiting(true);
    ASSERT_TRUE(s->agent().agentWaitingSince());
    auto since = *s->agent().agentWaitingSince();
    // Saying again that the agent waits must not move the start, or a caller that repeats the call
    // would keep the waiting time near zero. Switching it off clears the start, so the next wait
    // begins afresh.
    s->agent().setAgentWaiting(true);
    EXPECT_EQ(s->agent().agentWaitingSince(), since);
    EXPECT_TRUE(s->agent().isAgentSession());
    s->agent().setAgentWaiting(false);
    EXPECT_EQ(s->agent().agentWaitingSince(), std::nullopt);
}

TEST(SessionLifecycle, ChildExitMarksNotRunningThenReports) {
    SessionFixture f;
    auto s = f.make();
    bool runningWhenReported = true;
    int reports = 0;
    s->onTerminated = [&](Session& who) {
        // Read inside the callback, since the order is what counts: a handler that looks at the
        // session must already find it not running.
        runningWhenReported = who.isRunning();
        ++reports;
    };
    f.terminals.last->events->childExited();
    EXPECT_FALSE(s->isRunning());
    EXPECT_FALSE(runningWhenReported);
    EXPECT_EQ(reports, 1);

    // Ending the session still reaches the terminal after the child has gone. The count of 1 also
    // shows that the exit itself asked for no termination.
    s->terminate();
    EXPECT_EQ(f.terminals.last->terminations, 1);
}

TEST(SessionHandoff, RecordCarriesTheSessionAndApplyingItRestoresIt) {
    SessionFixture f;
    fs::create_directories(f.home.path() / "proj");
    Profile p;
    p.name = "P";
    p.cwd = (f.home.path() / "proj").string();
    p.command = "claude";
    auto a = f.make(9, p, false, false, "S-1");
    test::reports(*a).titleChanged("claude");
    a->setCustomName("Mine");
    a->setGroupID("G");
    a->setColor("#ff0000");
    a->setMuted(true);
    a->agent().record().setVerifiedAgent(AgentKind::claude);
    a->agent().record().setEverReported(true);
    a->agent().record().setLastConversation(SavedConversation{"conv", AgentKind::claude});
    a->agent().record().setPromptAnsweredAt(WallTime(seconds(50)));
    // The owner and the notified mark are passed in by the caller and copied to the record; the
    // rest comes from the session itself.
    HandoffSessionRecord r = a->handoffRecord("OWNER", true);
    EXPECT_EQ(r.id, "S-1");
    EXPECT_EQ(r.number, 9);
    EXPECT_EQ(r.ownerID, "OWNER");
    EXPECT_TRUE(r.notified);
    EXPECT_EQ(r.profileName, "P");
    EXPECT_EQ(r.command, "claude");
    EXPECT_EQ(r.cwd, p.cwd);

    // The receiving session has the same number, profile and id but is made as an adopting one, so
    // it starts no shell. The title, names, group, colour and mute mark are not given to it here
    // and must arrive through the record.
    auto b = f.make(9, p, false, true, "S-1");
    // The receiver already holds an answer at 80 s when the record brings one from 50 s. A plain
    // copy would put the time back to 50; the later one stays and is also what the receiver hands
    // on in a record of its own.
    b->agent().record().setPromptAnsweredAt(WallTime(seconds(80)));
    b->applyHandoff(r);
    EXPECT_EQ(b->title(), "claude");
    EXPECT_EQ(b->customTitle(), "Mine");
    EXPECT_EQ(b->customTitleAt(), a->customTitleAt());
    EXPECT_EQ(b->groupID(), "G");
    EXPECT_EQ(b->color(), "#ff0000");
    EXPECT_TRUE(b->muted());
    EXPECT_EQ(b->agent().record().verifiedAgent(), AgentKind::claude);
    EXPECT_TRUE(b->agent().record().everReported());
    EXPECT_EQ(b->agent().record().lastConversation(), a->agent().record().lastConversation());
    EXPECT_EQ(b->agent().record().promptAnsweredAt(), WallTime(seconds(80))); // the later answer is kept
    EXPECT_EQ(b->cwd(), p.cwd);
    EXPECT_EQ(b->handoffRecord("OWNER", true).promptAnsweredAt, WallTime(seconds(80)));
}

// ---- screen excerpt ----

TEST(SessionExcerpts, LastLinesSkipsTrailingBlankRows) {
    SessionFixture f;
    auto s = f.make();
    auto* t = f.terminals.last;
    // The two blank rows at the end are dropped before lines are counted, so the last 3 are "ok",
    // the empty row and "$". A blank row between others stays as an empty line and counts as one,
    // and blanks at the end of a row are cut. Asking for 10 gives the 4 there are, without
    // padding.
    t->rows = {std::string("$ make   "), std::string("ok"), std::nullopt, std::string("$ \t "),
               std::string(""), std::nullopt};
    EXPECT_EQ(s->lastLines(3), "ok\n\n$");
    EXPECT_EQ(s->lastLines(10), "$ make\nok\n\n$");
    t->rows = {std::nullopt, std::string("   "), std::string("")};
    EXPECT_EQ(s->lastLines(5), "");
    t->rows.clear();
    EXPECT_EQ(s->lastLines(5), "");
}

// ---- the missing agent ----

// A session marked as lacking its agent loses the mark once that agent
// shows itself, by a status of its own or as the shell's foreground
// program; another agent, or a shell alone, leaves the mark.
TEST(SessionMissingAgent, TheMarkGoesOnceTheAgentShowsItself) {
    struct Case {
        const char* what;
        std::function<void(SessionAgent&)> shows;
        bool cleared;
    };
    // What keeps the mark is a sign of a different agent, or no sign of an agent at all, such as a
    // summary. A status that names no agent clears it, just as the missing agent's own status
    // does.
    const Case cases[] = {
        {"its own status", [](SessionAgent& a) {
             StatusSnapshot st = withState(SessionState::working);
             st.agent = AgentKind::claude;
             a.setStatus(st);
         }, true},
        {"a status naming no agent", [](SessionAgent& a) { a.setStatus(withState(SessionState::idle)); }, true},
        {"the shell runs it", [](SessionAgent& a) {
             a.setAgentWaiting(true);
             a.setWaitingAgent(AgentKind::claude);
         }, true},
        {"another agent's status", [](SessionAgent& a) {
             StatusSnapshot st = withState(SessionState::working);
             st.agent = AgentKind::codex;
             a.setStatus(st);
         }, false},
        {"the shell runs another agent", [](SessionAgent& a) {
             a.setAgentWaiting(true);
             a.setWaitingAgent(AgentKind::codex);
         }, false},
        {"a summary alone", [](SessionAgent& a) { a.setAiSummary("reading files"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessionFixture f;
        auto s = f.make(1);
        // The mark is set before the signal is connected, so the count holds only what the agent
        // part sets off.
        s->setMissingAgent(AgentKind::claude);
        int changes = 0;
        QObject::connect(s.get(), &Session::changed, [&] { ++changes; });
        c.shows(s->agent());
        EXPECT_EQ(s->missingAgent().has_value(), !c.cleared);
        // A change is expected in every case, also where the mark stays. The exact number is left
        // open, because some cases make two calls and each may send a signal.
        EXPECT_GT(changes, 0) << "the row hears of it";
    }
}
