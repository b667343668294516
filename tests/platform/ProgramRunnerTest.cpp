// Running outside programs to their end: status, both output streams in
// one text, and programs that cannot start.
#include "platform/ProgramRunner.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace zorvik
