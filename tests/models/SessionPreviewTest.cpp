// A session's conversation preview: read off the main thread, answered on it.
#include "EventLoop.h"
#include "SessionTestSupport.h"
#include "platform/MainQueue.h"
#include "status/transcripts/ConversationPreview.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace zorvik;

namespace {

TEST(SessionPreview, IsReadOffTheMainThreadAndDeliveredOnIt) {
    test::SessionFixture f;
    auto s = f.make();
    const auto transcript = f.home.path() / "t.jsonl";
    std::ofstream(transcript, std::ios::binary)
        << R"({"type":"user","message":{"role":"user","content":"hello"}})" "\n"
        << R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"hi there"}]}})" "\n";
    StatusSnapshot st;
    st.transcriptPath = transcript.string();
    s->agent().setStatus(st);

    std::optional<std::vector<ConversationEntry>> got;
    bool delivered = false, onMain = false;
    s->conversationPreview(4, [&](auto entries) {
        got = std::move(entries);
        delivered = true;
        onMain = MainQueue::isMainThread();
    });
    EXPECT_FALSE(delivered); // never answered inline
    ASSERT_TRUE(test::spinUntil([&] { return delivered; }));
    EXPECT_TRUE(onMain);
    ASSERT_TRUE(got && got->size() == 2);
    EXPECT_EQ((*got)[0].kind, ConversationKind::user);
    EXPECT_EQ((*got)[0].text, "hello");
    EXPECT_EQ((*got)[1].kind, ConversationKind::assistant);
    EXPECT_EQ((*got)[1].text, "hi there");

    // A session that goes away before the read ends gets no answer. Reads
    // run and answer in request order: once a later one has answered, the
    // gone session's read has ended too.
    bool late = false;
    s->conversationPreview(4, [&](auto) { late = true; });
    auto after = f.make();
    after->agent().setStatus(st);
    s.reset();
    bool afterAnswered = false;
    after->conversationPreview(4, [&](auto) { afterAnswered = true; });
    ASSERT_TRUE(test::spinUntil([&] { return afterAnswered; }));
    EXPECT_FALSE(late);

    auto plain = f.make();
    bool none = false;
    plain->conversationPreview(4, [&](auto entries) { none = !entries.has_value(); });
    EXPECT_TRUE(test::spinUntil([&] { return none; }));
}

} // namespace
