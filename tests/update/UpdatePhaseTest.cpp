// What a download's progress report does to each phase: only a download
// moves, its fraction kept within 0…1; a report that comes after the
// download ended changes nothing.
#include "update/UpdatePhase.h"

#include <gtest/gtest.h>

namespace zorvik {
namespace {

TEST(UpdatePhase, AProgressReportMovesOnlyADownload) {
    Appcast::Release release;
    release.version = "1.5.0";
    struct Case {
        const char* name;
        UpdatePhase phase;
        double done;
        UpdatePhase expected;
    };
    const Case cases[] = {
        {"downloading, half", UpdatePhase::downloading(0.25), 0.5, UpdatePhase::downloading(0.5)},
        {"downloading, past the end", UpdatePhase::downloading(0.9), 1.7, UpdatePhase::downloading(1)},
        {"downloading, below nothing", UpdatePhase::downloading(0), -0.3, UpdatePhase::downloading(0)},
        {"ready", UpdatePhase::ready(release), 0.5, UpdatePhase::ready(release)},
        {"checking", UpdatePhase::checking(), 0.5, UpdatePhase::checking()},
        {"failed", UpdatePhase::failed("The update was stopped before it was staged."), 0.5,
         UpdatePhase::failed("The update was stopped before it was staged.")},
        {"idle", UpdatePhase::idle(), 1, UpdatePhase::idle()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.phase.withProgress(c.done), c.expected);
    }
}

} // namespace
} // namespace zorvik
