// Snapshots come from another process: any document decode accepts must
// replay without harm, and everything else must be refused cleanly.
#include <gtest/gtest.h>

#include <random>

#include "SnapshotTestSupport.h"

namespace zorvik {
namespace {

using nlohmann::json;
using snapshot_test::TestTerminal;

// Replaces one number, string or Boolean somewhere in the document.
void mutate(json& j, std::mt19937& rng) {
    std::vector<json*> leaves;
    std::function<void(json&)> walk = [&](json& v) {
        if (v.is_structured()) {
            for (auto& child : v) walk(child);
        } else {
            leaves.push_back(&v);
        }
    };
    walk(j);
    if (leaves.empty()) return;
    json& leaf = *leaves[rng() % leaves.size()];
    static const int64_t kNumbers[] = {-1, 0, 1, 2, 3, 7, 255, 256, 4096, 100000, INT64_MAX, INT64_MIN, 0x1FFFFFF};
    switch (rng() % 5) {
    case 0: leaf = kNumbers[rng() % std::size(kNumbers)]; break;
    case 1: leaf = int64_t(rng() % 64) - 8; break;
    case 2: leaf = std::string("\x1b[2J\x07\r\n\xc2\x9b" "6n"); break;
    case 3: leaf = rng() % 2 == 0; break;
    default: leaf = std::string(rng() % 3, 'x'); break;
    }
}

TEST(ScreenSnapshotRobustness, MutatedDocumentsDecodeOrFailAndReplayHarmlessly) {
    TestTerminal source(12, 4);
    source.feed("\x1b]2;t\x07\x1b[1;31mred\x1b]8;;u\x1b\\link\x1b]8;;\x1b\\\r\n\x1b[44m\x1b[K\x1b[0m"
                "\xe4\xb8\xad" "e\xcc\x81 0123456789abcdef\x1b[2;3r\x1b[?69h\x1b[2;9s\x1b[>5u\x1b[?1049hAlt\x1b[?25l");
    const json original = snapshot_test::jsonOf(source.capture());

    std::mt19937 rng(20261212);
    int accepted = 0;
    for (int i = 0; i < 4000; ++i) {
        json j = original;
        for (int k = rng() % 4 == 0 ? 2 : 1; k > 0; --k) mutate(j, rng);
        auto d = ScreenSnapshot::decode(snapshot_test::compress(j.dump()));
        if (!d.ok()) {
            EXPECT_FALSE(d.error.empty());
            continue;
        }
        ++accepted;
        TestTerminal t(30, 10);
        replayScreen(t.terminal, *d.snapshot, [&](std::string_view b) { t.terminal.feed(b); });
        ASSERT_EQ(t.terminal.checkInvariants(), "") << j.dump();
        // Nothing in a snapshot makes the emulator answer the child.
        EXPECT_EQ(t.replies.out, "") << j.dump();
    }
    EXPECT_GT(accepted, 400) << accepted;
}

}  // namespace
}  // namespace zorvik
