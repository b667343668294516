// The prefilled issue link that reports a rollback.
#include "update/RollbackReport.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace zorvik {
namespace {

using Items = std::vector<std::pair<std::string, std::string>>;

// The query's items, names and values decoded, in order.
Items items(const QUrl& url) {
    // A vector of pairs keeps the order and any repeated name, which a map would hide. Decoding
    // happens after the query is split, so an encoded ampersand stays inside its value. The list
    // is returned by value and lives through the loop, although the QUrlQuery it came from does
    // not.
    Items out;
    for (const auto& [name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
        out.emplace_back(name.toStdString(), value.toStdString());
    return out;
}

TEST(RollbackReport, TheExample) {
    const auto url = RollbackReport::issueURL(QUrl("https://issues.zorvik.invalid/new?template=rollback.yml"), "1.3.2",
                                              "1.4.0", RollbackReason::mainThreadHung, TrialElapsed::underTwoMinutes,
                                              "6.1", "x86_64");
    ASSERT_TRUE(url);
    // The base's own template item stays in front and the report's six items follow in a fixed
    // order.
    EXPECT_EQ(items(*url), (Items{{"template", "rollback.yml"},
                                  {"title", "Update to 1.4.0 was rolled back (stopped responding)"},
                                  {"zorvik-version", "1.3.2"},
                                  {"target-version", "1.4.0"},
                                  {"reason", "stopped responding (mainThreadHung)"},
                                  {"trial", "under 2 minutes"},
                                  {"macos", "6.1, x86_64"}}));
    // The decoded items cannot show how the link is written, so the text is compared too: spaces
    // become %20, while parentheses and the comma stay as they are.
    EXPECT_EQ(url->toString(QUrl::FullyEncoded).toStdString(),
              "https://issues.zorvik.invalid/new?template=rollback.yml"
              "&title=Update%20to%201.4.0%20was%20rolled%20back%20(stopped%20responding)"
              "&zorvik-version=1.3.2&target-version=1.4.0"
              "&reason=stopped%20responding%20(mainThreadHung)&trial=under%202%20minutes&macos=6.1,%20x86_64");
}

TEST(RollbackReport, BaseItemsAndEdges) {
    // The base already carries title and macos, which the report sets itself. The old values must
    // go, or the link would hold each name twice. The labels item goes as well, while foo survives
    // with its encoded ampersand intact. The version 01.3.2 comes out as 1.3.2, and an
    // architecture without a label of its own becomes other.
    const auto url = RollbackReport::issueURL(
        QUrl("https://issues.zorvik.invalid/new?labels=bug&title=old&foo=a%26b&macos=14.5#top"), "01.3.2", "1.4.0",
        RollbackReason::handoffFailed, TrialElapsed::longer, "6.1", "riscv64");
    ASSERT_TRUE(url);
    EXPECT_EQ(items(*url), (Items{{"foo", "a&b"},
                                  {"title", "Update to 1.4.0 was rolled back (handoff failed)"},
                                  {"zorvik-version", "1.3.2"},
                                  {"target-version", "1.4.0"},
                                  {"reason", "handoff failed (handoffFailed)"},
                                  {"trial", "an hour or more"},
                                  {"macos", "6.1, other"}}));
    // The fragment stays behind the rebuilt query.
    EXPECT_EQ(url->fragment(), "top");

    struct Case {
        const char* name;
        std::optional<QUrl> base;
        const char* from;
        const char* to;
    };
    // Each row spoils one input and gets no link at all, not a partial one: a missing base, a
    // version without three numbers on either side, or a base that is not a web address.
    const Case none[] = {
        {"no base", std::nullopt, "1.3.2", "1.4.0"},
        {"to 1.4", QUrl("https://issues.zorvik.invalid/new"), "1.3.2", "1.4"},
        {"from dev", QUrl("https://issues.zorvik.invalid/new"), "dev", "1.4.0"},
        {"file: base", QUrl("file:///tmp/report"), "1.3.2", "1.4.0"},
        {"javascript: base", QUrl("javascript:alert(1)"), "1.3.2", "1.4.0"},
    };
    for (const auto& c : none) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(RollbackReport::issueURL(c.base, c.from, c.to, RollbackReason::crashed,
                                              TrialElapsed::underFiveSeconds, "6.1", "x86_64"));
    }
}

TEST(RollbackReport, ValuesThatWouldSplitTheQueryAreEncoded) {
    // The target version contains an ampersand and an equals sign. Left raw, it would end at
    // 1.4.0-rc and add an item x with the value 1, giving seven items instead of six.
    const auto url = RollbackReport::issueURL(QUrl("https://issues.zorvik.invalid/new"), "1.3.2", "1.4.0-rc&x=1",
                                              RollbackReason::crashed, TrialElapsed::underHour, "6.1", "arm64");
    ASSERT_TRUE(url);
    const auto got = items(*url);
    // Stops the test on a wrong count, because the lines below index up to 5. The base has no
    // query here, so the title is item 0 and the target version item 2.
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[2], (std::pair<std::string, std::string>{"target-version", "1.4.0-rc&x=1"}));
    EXPECT_EQ(got[4].second, "under an hour");
    EXPECT_EQ(got[5].second, "6.1, arm64");
}

TEST(RollbackReport, Phrases) {
    const std::pair<TrialElapsed, const char*> trials[] = {
        {TrialElapsed::underFiveSeconds, "under 5 seconds"}, {TrialElapsed::underThirtySeconds, "under 30 seconds"},
        {TrialElapsed::underTwoMinutes, "under 2 minutes"},  {TrialElapsed::underTenMinutes, "under 10 minutes"},
        {TrialElapsed::underHour, "under an hour"},          {TrialElapsed::longer, "an hour or more"},
    };
    for (const auto& [elapsed, phrase] : trials)
        EXPECT_EQ(RollbackReport::trialPhrase(elapsed), phrase);
    EXPECT_EQ(RollbackReport::architectureLabel("x86_64"), "x86_64");
    EXPECT_EQ(RollbackReport::architectureLabel("arm64"), "arm64");
    // Names other than the known ones collapse into one word instead of being passed on.
    EXPECT_EQ(RollbackReport::architectureLabel("i386"), "other");
}

} // namespace
} // namespace zorvik
