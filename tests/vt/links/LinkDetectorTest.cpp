#include "vt/links/LinkDetector.h"

#include <gtest/gtest.h>

#include <vector>

namespace zorvik::vt {
namespace {

// A row marks the link's cells in a second string under the text: '^' under
// every cell the link covers; every other cell must have no link at all.
struct LinkRow {
    const char* text;
    const char* marks;
    const char* expected;  // the link text
};

std::string markCells(const DetectedLink& link, int cells) {
    std::string marks(static_cast<std::size_t>(cells), ' ');
    for (int c = link.firstCell; c <= link.lastCell; ++c) marks[static_cast<std::size_t>(c)] = '^';
    while (!marks.empty() && marks.back() == ' ') marks.pop_back();
    return marks;
}

void runLinkTable(const std::vector<LinkRow>& rows, DetectedLinkKind kind) {
    for (const LinkRow& row : rows) {
        const LineText line = LineText::fromUtf8(row.text);
        const std::string marks = row.marks;
        for (int cell = 0; cell < line.cellCount(); ++cell) {
            const auto link = detectLinkAt(line, cell);
            const bool inside = cell < static_cast<int>(marks.size()) && marks[static_cast<std::size_t>(cell)] == '^';
            if (!inside) {
                EXPECT_FALSE(link.has_value()) << row.text << " at cell " << cell << ": " << link->text;
                continue;
            }
            ASSERT_TRUE(link.has_value()) << row.text << " at cell " << cell;
            EXPECT_EQ(link->kind, kind) << row.text;
            EXPECT_EQ(link->text, row.expected) << row.text << " at cell " << cell;
            EXPECT_EQ(markCells(*link, line.cellCount()), marks) << row.text << " at cell " << cell;
        }
    }
}

TEST(LinkDetector, Urls) {
    runLinkTable({
        {"see https://example.com/docs for more",
         "    ^^^^^^^^^^^^^^^^^^^^^^^^",
         "https://example.com/docs"},
        {"https://example.com.",
         "^^^^^^^^^^^^^^^^^^^",
         "https://example.com"},
        {"Visit http://a.b/c?d=1&e=2, then",
         "      ^^^^^^^^^^^^^^^^^^^^",
         "http://a.b/c?d=1&e=2"},
        {"(see https://example.com/x)",
         "     ^^^^^^^^^^^^^^^^^^^^^",
         "https://example.com/x"},
        {"https://en.wikipedia.org/wiki/Foo_(bar)",
         "^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^",
         "https://en.wikipedia.org/wiki/Foo_(bar)"},
        {"(https://en.wikipedia.org/wiki/Foo_(bar)).",
         " ^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^",
         "https://en.wikipedia.org/wiki/Foo_(bar)"},
        {"[docs](https://x.io/a) here",
         "       ^^^^^^^^^^^^^^",
         "https://x.io/a"},
        {"<https://x.io/a>",
         " ^^^^^^^^^^^^^^",
         "https://x.io/a"},
        {"url='https://x.io/a?b';",
         "     ^^^^^^^^^^^^^^^^",
         "https://x.io/a?b"},
        {"redirect https://a.io/?next=https://b.io/ ok",
         "         ^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^",
         "https://a.io/?next=https://b.io/"},
        {"HTTPS://EXAMPLE.COM",
         "^^^^^^^^^^^^^^^^^^^",
         "HTTPS://EXAMPLE.COM"},
        {"mail mailto:me@example.com!",
         "     ^^^^^^^^^^^^^^^^^^^^^",
         "mailto:me@example.com"},
        {"ssh://git@host:22/repo.git",
         "^^^^^^^^^^^^^^^^^^^^^^^^^^",
         "ssh://git@host:22/repo.git"},
        {"ftp://files.example.org/pub/",
         "^^^^^^^^^^^^^^^^^^^^^^^^^^^^",
         "ftp://files.example.org/pub/"},
        {"file:///etc/hosts:",
         "^^^^^^^^^^^^^^^^^",
         "file:///etc/hosts"},
        {"│ https://x.io/a │",
         "  ^^^^^^^^^^^^^^",
         "https://x.io/a"},
        {"日本語 https://x.io/日本",
         "       ^^^^^^^^^^^^^^^^^",
         "https://x.io/日本"},
        {"bare https:// is not a link", "", ""},
        {"notes: xhttps://no.io", "", ""},
        {"C:\\Windows is not a URL", "", ""},
    }, DetectedLinkKind::Url);
}

TEST(LinkDetector, Paths) {
    runLinkTable({
        {"error in src/app.c:42:7: expected ';'",
         "         ^^^^^^^^^^^^^^",
         "src/app.c:42:7"},
        {"/usr/local/bin/tool",
         "^^^^^^^^^^^^^^^^^^^",
         "/usr/local/bin/tool"},
        {"open ~/notes/todo.md.",
         "     ^^^^^^^^^^^^^^^",
         "~/notes/todo.md"},
        {"run ./build.sh now",
         "    ^^^^^^^^^^",
         "./build.sh"},
        {"up ../lib/x.h:3 there",
         "   ^^^^^^^^^^^^",
         "../lib/x.h:3"},
        {"cd ../..",
         "   ^^^^^",
         "../.."},
        {"(see tests/a_test.py:10)",
         "     ^^^^^^^^^^^^^^^^^^",
         "tests/a_test.py:10"},
        {"'/tmp/a file' quoted",
         " ^^^^^^",
         "/tmp/a"},
        {"中文 /tmp/x.txt",
         "     ^^^^^^^^^^",
         "/tmp/x.txt"},
        {"plain words only", "", ""},
        {"time 12:30 is not a path", "", ""},
        {"a lone / slash", "", ""},
    }, DetectedLinkKind::Path);
}

TEST(LinkDetector, PathLineAndColumnAreSplitOff) {
    struct LinkRow {
        const char* text;
        const char* path;
        int line;
        int column;
    };
    for (const LinkRow& row : std::vector<LinkRow>{
             {"src/app.c:42:7", "src/app.c", 42, 7},
             {"src/app.c:42:7:", "src/app.c", 42, 7},
             {"src/app.c:42", "src/app.c", 42, 0},
             {"src/app.c", "src/app.c", 0, 0},
             {"/a/b.rs:1:", "/a/b.rs", 1, 0},
             {"/a/b:c.txt", "/a/b:c.txt", 0, 0},
             {"~/x/y:99999999999", "~/x/y:99999999999", 0, 0},
         }) {
        const auto link = detectLinkAt(LineText::fromUtf8(row.text), 1);
        ASSERT_TRUE(link.has_value()) << row.text;
        EXPECT_EQ(link->kind, DetectedLinkKind::Path) << row.text;
        EXPECT_EQ(link->path, row.path) << row.text;
        EXPECT_EQ(link->line, row.line) << row.text;
        EXPECT_EQ(link->column, row.column) << row.text;
    }
}

TEST(LinkDetector, CellsOutsideTheLineOrOnBlanksHaveNoLink) {
    const LineText line = LineText::fromUtf8("x https://a.io");
    EXPECT_FALSE(detectLinkAt(line, -1));
    EXPECT_FALSE(detectLinkAt(line, 1));
    EXPECT_FALSE(detectLinkAt(line, line.cellCount()));
    EXPECT_FALSE(detectLinkAt(LineText{}, 0));
}

TEST(LinkDetector, WideCharacterCellsMapBothHalves) {
    // "日" takes cells 0-1; the link starts at cell 3.
    const LineText line = LineText::fromUtf8("日 /tmp/日x");
    ASSERT_EQ(line.cellCount(), 11);
    const auto link = detectLinkAt(line, 9);  // the second half of the wide char in the path
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->text, "/tmp/日x");
    EXPECT_EQ(link->firstCell, 3);
    EXPECT_EQ(link->lastCell, 10);
}

TEST(LinkDetector, WorksOnAJoinedLogicalLine) {
    // A URL that wrapped from one 20-column row into the next: the caller
    // joins the rows and asks with the cell offset in the joined line.
    LineText line;
    const std::string row1 = "xxxxxx https://examp";
    const std::string row2 = "le.com/path done    ";
    for (char c : row1 + row2) line.appendCell(std::string(1, c));
    const auto link = detectLinkAt(line, 20 + 3);
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->text, "https://example.com/path");
    EXPECT_EQ(link->firstCell, 7);
    EXPECT_EQ(link->lastCell, 30);
}

} // namespace
} // namespace zorvik::vt
