/*
 * Checks what can be learnt about a session from outside: the newest tool call in its transcript,
 * the branch and HEAD state of its folder, and the command its shell is running. The early tests
 * call the static readers directly, on strings, on files and repositories in a temporary home, and
 * on a spawned shell. The last one drives a whole Summarizer: consider() starts a probe for a
 * session, and the result reaches the session's summary once the event loop has turned. Tests
 * therefore wait for a summary, but can read the count of probes straight after consider().
 */
#include "models/Summarizer.h"
#include "status/transcripts/ConversationPreview.h"
#include "SessionTestSupport.h"
#include "EventLoop.h"
#include "ProgramRuns.h"
#include "TempHome.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using namespace zorvik;
namespace fs = std::filesystem;

// POSIX leaves it to the program to declare this; posix_spawn below is handed it so that the shell
// inherits the tests' environment.
extern char** environ;

namespace {
// Builds one transcript line holding a tool call. The arguments are pasted in unescaped, so the
// input must itself be valid JSON and the id and tool must need no escaping.
std::string useLine(const char* id, const char* tool, const char* input = "{}") {
    return std::string(R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"tool_use","id":")") + id +
           R"(","name":")" + tool + R"(","input":)" + input + "}]}}\n";
}
// Resolves the call made by useLine with the same id; the two are matched by that id, not by their
// position.
std::string resultLine(const char* id) {
    return std::string(R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":")") + id +
           R"(","content":"ok"}]}})" + "\n";
}
// The content is a plain string rather than a list with a tool_result, which is what makes this
// line a new prompt and so the start of a turn.
const std::string prompt = R"({"type":"user","message":{"role":"user","content":"now fix the tests"}})" "\n";
} // namespace

TEST(Summarizer, NewestUnresolvedCallOfTheCurrentTurn) {
    struct Case { std::string tail; std::optional<std::string> tool; };
    // An open call wins over a later resolved one: with a open and b resolved, the answer is a's
    // Read. When all are resolved, the newest is given, here Grep. A prompt ends the turn and
    // leaves nothing. A user line marked isMeta does not end it, a sidechain call is not counted,
    // and a line that is not JSON is skipped.
    const Case cases[] = {
        {useLine("a", "Read") + useLine("b", "Bash") + resultLine("b"), "Read"},
        {useLine("a", "Read") + resultLine("a") + useLine("b", "Grep") + resultLine("b"), "Grep"},
        {useLine("a", "Read") + prompt, std::nullopt},
        {useLine("a", "Read") + resultLine("a") + useLine("b", "Edit"), "Edit"},
        {useLine("a", "Read") +
             R"({"type":"user","isMeta":true,"message":{"role":"user","content":"caveat"}})" "\n",
         "Read"},
        {useLine("a", "Read") +
             R"({"type":"assistant","isSidechain":true,"message":{"content":[{"type":"tool_use","id":"z","name":"Bash","input":{}}]}})" "\n",
         "Read"},
        {"not json\n" + useLine("a", "Write"), "Write"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto call = Summarizer::newestCall(c.tail);
        // Asserted, so that c.tool is known to hold a value whenever the call does.
        ASSERT_EQ(call.has_value(), c.tool.has_value()) << c.tail;
        if (call)
            EXPECT_EQ(call->tool, *c.tool) << c.tail;
    }
}

TEST(Summarizer, TailCutInsideACharacterStillGivesTheCall) {
    test::TempHome home;
    const fs::path t = home.path() / "t.jsonl";
    std::string first = R"({"type":"assistant","message":{"content":[{"type":"text","text":")" + std::string(100, 'x') +
                        "\xc3\xa9\xc3\xa9\"}]}}\n";
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // when its size is taken below.
    std::ofstream(t) << first << useLine("a", "Bash", R"({"command":"make test","description":"Run the tests"})");
    const size_t total = fs::file_size(t);
    // Start the window one byte into the two-byte character.
    const size_t window = total - (first.size() - 7);
    // The first line ends in six bytes after the last two-byte character, so offset size - 7 is
    // that character's second byte. The window opens on a broken character in a broken line, and
    // the whole line after it must still be read.
    auto tail = ConversationPreview::transcriptTail(t.string(), window);
    ASSERT_TRUE(tail.has_value());
    auto call = Summarizer::newestCall(*tail);
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->tool, "Bash");
}

// Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a plain
// open would hang the test.
TEST(Summarizer, TailOfAFifoIsNothingAndDoesNotBlock) {
    test::TempHome home;
    const fs::path fifo = home.path() / "pipe.jsonl";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(ConversationPreview::transcriptTail(fifo.string(), 1024).has_value());
    // A missing file has a signature too, the fixed text "0", rather than an error.
    EXPECT_EQ(Summarizer::fileSignature((home.path() / "missing").string()), "0");
}

TEST(Summarizer, GitBranchNamedDetachedOrNone) {
    test::TempHome home;
    const std::string repo = (home.path() / "repo").string();
    fs::create_directories(repo);
    auto sh = [&](const std::string& cmd) { return test::runShell("cd '" + repo + "' && " + cmd).status; };
    // The identity is given on the command line so that the commit needs no git configuration. The
    // commit itself is needed because HEAD cannot be detached from a branch without one.
    ASSERT_EQ(sh("git init -q -b feature/x && git -c user.email=a@b -c user.name=n commit -q --allow-empty -m one"), 0);
    // The slash belongs to the branch name, which must come back whole.
    EXPECT_EQ(Summarizer::gitBranch(repo), "feature/x");
    ASSERT_EQ(sh("git checkout -q --detach"), 0);
    auto detached = Summarizer::gitBranch(repo);
    ASSERT_TRUE(detached.has_value());
    // Detached, there is no branch to name; a short commit hash of at least seven digits is
    // accepted, but not the bare word HEAD.
    EXPECT_GE(detached->size(), 7u);
    EXPECT_NE(*detached, "HEAD");
    // The home folder contains the repository but is not inside it: the search goes up from a
    // folder, not down.
    EXPECT_FALSE(Summarizer::gitBranch((home.path()).string()).has_value());
}

TEST(Summarizer, HeadSignatureChangesWithEveryCheckoutAndFindsLinkedWorktrees) {
    test::TempHome home;
    const std::string repo = (home.path() / "repo").string();
    const std::string sub = repo + "/src/deep";
    fs::create_directories(sub);
    auto sh = [&](const std::string& cmd) { return test::runShell("cd '" + repo + "' && " + cmd).status; };
    ASSERT_EQ(sh("git init -q -b aaa && git -c user.email=a@b -c user.name=n commit -q --allow-empty -m one"), 0);
    const auto first = Summarizer::headSignature(sub);
    ASSERT_TRUE(first && !first->empty());
    // A folder deep in the repository and its root share one HEAD, so they must give one
    // signature.
    EXPECT_EQ(Summarizer::headSignature(repo), first);
    EXPECT_EQ(Summarizer::headSignature(sub), first) << "reading changes nothing";
    // Same length of HEAD, within the same second: still a new signature.
    ASSERT_EQ(sh("git checkout -q -b bbb"), 0);
    const auto second = Summarizer::headSignature(sub);
    EXPECT_NE(second, first);
    ASSERT_EQ(sh("git checkout -q --detach"), 0);
    EXPECT_NE(Summarizer::headSignature(sub), second);

    const std::string linked = (home.path() / "linked").string();
    // Git refuses to check out a branch that another worktree is using. The main repository is
    // detached by now, so aaa is free.
    ASSERT_EQ(sh("git worktree add -q '" + linked + "' aaa"), 0);
    const auto worktree = Summarizer::headSignature(linked);
    EXPECT_TRUE(worktree && !worktree->empty());
    EXPECT_NE(worktree, Summarizer::headSignature(repo));
    // The checkout is made inside the linked worktree, whose HEAD is separate from the main
    // repository's, so it is the linked folder's signature that must change.
    ASSERT_EQ(test::runShell("git -C '" + linked + "' checkout -q -b ccc").status, 0);
    EXPECT_NE(Summarizer::headSignature(linked), worktree);

    // No repository holds the home folder: nothing for git to find.
    EXPECT_EQ(Summarizer::headSignature(home.path().string()), std::nullopt);
}

TEST(Summarizer, ForegroundCommandOfAShellRunningAnAgent) {
    test::TempHome home;
    const fs::path bin = home.path() / "bin";
    fs::create_directories(bin);
    // A link named claude to sleep gives a harmless process whose command line begins like the
    // agent's.
    fs::create_symlink("/bin/sleep", bin / "claude");
    // The trailing "true" keeps the shell from replacing itself with its last command, so there is
    // a child to find.
    const std::string script = "'" + (bin / "claude").string() + "' 30; true";
    char* args[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(script.c_str()), nullptr};
    pid_t shell = 0;
    // In a session of its own, whatever terminal the tests run on: a shell
    // without a terminal is read by its newest child.
    posix_spawnattr_t own;
    ::posix_spawnattr_init(&own);
    ::posix_spawnattr_setflags(&own, POSIX_SPAWN_SETSID);
    ASSERT_EQ(::posix_spawn(&shell, "/bin/sh", nullptr, &own, args, environ), 0);
    ::posix_spawnattr_destroy(&own);
    // Until the shell has started its child, the shell itself is the
    // foreground command, and a child caught inside its exec goes by its
    // name alone until its arguments are in place: wait for the whole
    // command line, however slow the machine.
    std::optional<std::string> command;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        command = Summarizer::foregroundCommand(shell);
        // Two early answers are passed over: "sh ..." while the shell has no child, and a bare
        // "claude" while the arguments are missing.
        if (command && command->rfind("sh ", 0) != 0 && *command != "claude")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(shell, SIGKILL);
    ::waitpid(shell, nullptr, 0);
    ASSERT_TRUE(command.has_value());
    // The program was started by its full path, but is reported by its file name with its
    // arguments.
    EXPECT_EQ(*command, "claude 30");
    EXPECT_TRUE(Summarizer::isAgent(command));
    EXPECT_FALSE(Summarizer::foregroundCommand(0).has_value());
}

TEST(Summarizer, AWorkingClaudeSessionGetsItsNewestCallAndANewPromptClearsIt) {
    test::SessionFixture f;
    auto session = f.make();
    const fs::path t = f.home.path() / "t.jsonl";
    const std::string call = useLine("a", "Bash", R"({"command":"make test","description":"Run the tests"})");
    std::ofstream(t) << call;
    StatusSnapshot status;
    status.state = SessionState::working;
    status.agent = AgentKind::claude;
    status.transcriptPath = t.string();
    session->agent().setStatus(status);
    Summarizer summarizer("/bin/bash");

    summarizer.consider({session.get()}, /*aiEnabled=*/false);
    EXPECT_EQ(summarizer.probesInFlight(), 0) << "summaries off: nothing is read";
    test::drainMainQueue();
    EXPECT_FALSE(session->agent().aiSummary().has_value());

    summarizer.consider({session.get()}, true);
    // The label is worked out from the same line with the same functions, so this test does not
    // depend on the label's wording.
    const auto expected = ActivityLabel::label(*Summarizer::newestCall(call));
    ASSERT_TRUE(test::spinUntil([&] { return session->agent().aiSummary() == expected; }))
        << session->agent().aiSummary().value_or("(none)");

    // Unchanged transcript: not read again.
    summarizer.consider({session.get()}, true);
    EXPECT_EQ(summarizer.probesInFlight(), 0);

    // Appending changes the file, so it is read again, and the prompt leaves no current call to
    // summarise.
    std::ofstream(t, std::ios::app) << prompt;
    summarizer.consider({session.get()}, true);
    EXPECT_TRUE(test::spinUntil([&] { return !session->agent().aiSummary().has_value(); }));

    // Another agent's session is never summarised from a transcript.
    std::ofstream(t, std::ios::app) << useLine("b", "Read");
    // The transcript has just grown by an open call, so a probe would be due if the agent were
    // still claude. The changed kind alone accounts for there being none.
    status.agent = AgentKind::codex;
    session->agent().setStatus(status);
    summarizer.consider({session.get()}, true);
    EXPECT_EQ(summarizer.probesInFlight(), 0);
}
