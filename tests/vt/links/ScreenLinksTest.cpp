#include "vt/Terminal.h"
#include "vt/links/ScreenLinks.h"

#include <gtest/gtest.h>

#include <memory>

namespace zorvik::vt {
namespace {

std::unique_ptr<Terminal> terminalWith(int cols, std::string_view output) {
    TerminalOptions options;
    options.cols = cols;
    options.rows = 6;
    auto t = std::make_unique<Terminal>(options);
    t->feed(output);
    return t;
}

TEST(ScreenLinks, ExplicitHyperlinkComesFirst) {
    // The shown text looks like a path, but the cell carries an OSC 8 link.
    auto tp = terminalWith(40, "see \x1b]8;id=7;https://example.com/x\x1b\\src/a.c\x1b]8;;\x1b\\ ok");
    const Terminal& t = *tp;
    const auto link = linkAtCell(t, t.screenTop(), 6);
    ASSERT_TRUE(link.has_value());
    EXPECT_TRUE(link->explicitHyperlink);
    EXPECT_EQ(link->text, "https://example.com/x");
    EXPECT_EQ(link->parameters, "id=7");
    EXPECT_EQ(link->firstColumn, 4);
    EXPECT_EQ(link->lastColumn, 10);
    EXPECT_FALSE(linkAtCell(t, t.screenTop(), 12).has_value());
}

TEST(ScreenLinks, DetectsAUrlAcrossSoftWrappedRows) {
    auto tp = terminalWith(20, "xxxxxx https://example.com/path done");
    const Terminal& t = *tp;
    const int top = t.screenTop().value;
    for (const auto& [line, column] : {std::pair{top, 7}, std::pair{top, 19}, std::pair{top + 1, 0}, std::pair{top + 1, 10}}) {
        const auto link = linkAtCell(t, AbsoluteLine(line), column);
        ASSERT_TRUE(link.has_value()) << line << ":" << column;
        EXPECT_FALSE(link->explicitHyperlink);
        EXPECT_EQ(link->text, "https://example.com/path");
        EXPECT_EQ(link->firstLine, top);
        EXPECT_EQ(link->firstColumn, 7);
        EXPECT_EQ(link->lastLine, top + 1);
        EXPECT_EQ(link->lastColumn, 10);
    }
    EXPECT_FALSE(linkAtCell(t, AbsoluteLine(top + 1), 12).has_value());
}

TEST(ScreenLinks, HardLineBreaksEndALink) {
    auto tp = terminalWith(40, "/tmp/abc\r\ndef/x");
    const Terminal& t = *tp;
    const auto link = linkAtCell(t, t.screenTop(), 2);
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->text, "/tmp/abc");
    EXPECT_EQ(link->lastLine, t.screenTop().value);
}

TEST(ScreenLinks, WideCharactersBeforeAPathWithLineAndColumn) {
    auto tp = terminalWith(40, "日本 src/app.c:42:7: error");
    const Terminal& t = *tp;
    const auto link = linkAtCell(t, t.screenTop(), 6);
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->text, "src/app.c:42:7");
    EXPECT_EQ(link->kind, DetectedLinkKind::Path);
    EXPECT_EQ(link->path, "src/app.c");
    EXPECT_EQ(link->line, 42);
    EXPECT_EQ(link->column, 7);
    EXPECT_EQ(link->firstColumn, 5);
    EXPECT_EQ(link->lastColumn, 18);
}

TEST(ScreenLinks, AWideCharacterPushedToTheNextRowLeavesNoGapInTheLink) {
    // 10 columns: "/tmp/abcd" fills 9, the wide character does not fit in the
    // last column and moves to the next row.
    auto tp = terminalWith(10, "/tmp/abcd日x");
    const Terminal& t = *tp;
    const auto link = linkAtCell(t, t.screenTop() + 1, 2);
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->text, "/tmp/abcd日x");
}

TEST(ScreenLinks, OutsideTheScreenOrOnBlanks) {
    auto tp = terminalWith(20, "https://a.io");
    const Terminal& t = *tp;
    EXPECT_FALSE(linkAtCell(t, AbsoluteLine(-1), 0).has_value());
    EXPECT_FALSE(linkAtCell(t, AbsoluteLine(t.lineCount()), 0).has_value());
    EXPECT_FALSE(linkAtCell(t, t.screenTop(), 20).has_value());
    EXPECT_FALSE(linkAtCell(t, t.screenTop(), 15).has_value());
    EXPECT_TRUE(linkAtViewCell(t, ViewRow(0), 3).has_value());
    EXPECT_FALSE(linkAtViewCell(t, ViewRow(6), 3).has_value());
}

} // namespace
} // namespace zorvik::vt
