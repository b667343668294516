// Running outside programs to their end: status, both output streams in
// one text or apart, input, environment, working folder, the time limit,
// and programs that cannot start.
#include "platform/ProgramRunner.h"

#include "TempHome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>

namespace zorvik {
namespace {

TEST(ProgramRunner, RunGivesStatusAndBothStreams) {
    struct Case {
        const char* name;
        std::string path;
        std::vector<std::string> argv;
        int status;
        std::string output;
    };
    const Case cases[] = {
        {"both streams in order", "/bin/sh", {"sh", "-c", "echo out; echo err >&2; echo end"}, 0, "out\nerr\nend\n"},
        {"exit status", "/bin/sh", {"sh", "-c", "printf x; exit 3"}, 3, "x"},
        {"killed by a signal", "/bin/sh", {"sh", "-c", "kill -TERM $$"}, 128 + 15, ""},
        {"not UTF-8", "/bin/sh", {"sh", "-c", "printf '\\377\\376'"}, 0, ""},
        {"much output", "/bin/sh", {"sh", "-c", "head -c 1000000 /dev/zero | tr '\\0' a"}, 0, std::string(1000000, 'a')},
        {"no input", "/bin/sh", {"sh", "-c", "cat; echo done"}, 0, "done\n"},
        {"missing program", "/nonexistent/tool", {"tool"}, -1,
         "could not run /nonexistent/tool: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = ProgramRunner::run(c.path, c.argv);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.output, c.output);
    }
}

TEST(ProgramRunner, ExecuteGivesWhatEachOptionAsksFor) {
    using Options = ProgramRunner::Options;
    test::TempHome home;
    struct Case {
        const char* name;
        std::string script;
        std::function<void(Options&)> set;
        std::function<void(const ProgramRunner::Run&)> check;
    };
    const Case cases[] = {
        {"errors apart from output", "echo out; echo err >&2; exit 4", [](Options&) {},
         [](const auto& r) {
             EXPECT_EQ(r.out, "out\n");
             EXPECT_EQ(r.err, "err\n");
             EXPECT_EQ(r.exitStatus, 4);
         }},
        {"errors discarded", "echo out; echo err >&2", [](Options& o) { o.errors = Options::Errors::discarded; },
         [](const auto& r) {
             EXPECT_EQ(r.out, "out\n");
             EXPECT_EQ(r.err, "");
         }},
        {"input written, then closed", "cat; echo end", [](Options& o) { o.input = "given\n"; },
         [](const auto& r) { EXPECT_EQ(r.out, "given\nend\n"); }},
        {"input held open until the answer", "read line; echo \"got $line\"; cat; echo left",
         [](Options& o) {
             o.input = "question\n";
             o.doneWhen = [](std::string_view out) { return out.find("got question") != std::string_view::npos; };
         },
         [](const auto& r) {
             EXPECT_EQ(r.out, "got question\nleft\n");
             EXPECT_EQ(r.exitStatus, 0);
             EXPECT_FALSE(r.timedOut);
         }},
        {"its own environment", "echo \"$ONLY_THIS\"; echo \"${HOME:-none}\"",
         [](Options& o) { o.environment = std::vector<std::string>{"ONLY_THIS=yes"}; },
         [](const auto& r) { EXPECT_EQ(r.out, "yes\nnone\n"); }},
        {"working folder", "pwd -P", [&](Options& o) { o.workingDirectory = home.path(); },
         [&](const auto& r) { EXPECT_EQ(r.out, std::filesystem::canonical(home.path()).string() + "\n"); }},
        {"time limit", "exec sleep 60", [](Options& o) { o.limit = std::chrono::milliseconds(300); },
         [](const auto& r) { EXPECT_TRUE(r.timedOut); }},
        {"output cap", "head -c 5000 /dev/zero | tr '\\0' a", [](Options& o) { o.outputCap = 1000; },
         [](const auto& r) { EXPECT_EQ(r.out, std::string(1000, 'a')); }},
        {"a signal", "kill -TERM $$", [](Options&) {},
         [](const auto& r) {
             EXPECT_EQ(r.exitStatus, -1);
             EXPECT_EQ(r.signal, 15);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Options options;
        c.set(options);
        const auto run = ProgramRunner::execute("/bin/sh", {"sh", "-c", c.script}, options);
        ASSERT_TRUE(run.started);
        c.check(run);
    }
    const auto missing = ProgramRunner::execute("/nonexistent/tool", {}, {});
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.startError, ENOENT);
}

} // namespace
} // namespace zorvik
