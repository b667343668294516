// The snapshot's JSON form, its compressed bytes and what decode refuses.
#include <gtest/gtest.h>

#include "SnapshotTestSupport.h"

namespace zorvik {
namespace {

using nlohmann::json;
using snapshot_test::compress;
using snapshot_test::jsonOf;
using snapshot_test::TestTerminal;

// A fresh terminal is made for every call, so no state passes from one test to the next. The
// default size of 10 by 3 is also that of validDocument, which lets both kinds of snapshot be
// compared against the same limits.
ScreenSnapshot captured(std::string_view bytes, int cols = 10, int rows = 3) {
    TestTerminal t(cols, rows);
    t.feed(bytes);
    return t.capture();
}

// A small, valid version 1 document to break in one place at a time.
json validDocument() {
    // The refusal cases lean on these numbers. Four styles make 0 to 3 the valid indexes, and one
    // link makes 1 the highest link id, with 0 for a run without a link. The first line takes 2 +
    // 2 + 1 = 5 of the 10 columns, and the three lines just fill the three rows. Changing any of
    // them moves the limits that the edits below step over.
    return json::parse(R"({
      "version": 1, "cols": 10, "rows": 3,
      "styles": [[-1,-1,0,0],[-1,-2,0,0],[1,-1,1,0],[-1,1,0,0,5]],
      "links": ["id=x;https://example.com/"],
      "normal": {"l": [[0,[1,0,"ab"],[3,0,2],[2,1,"c"]],[1],[0]], "x": 3, "y": 0,
                 "sx": 0, "sy": 0, "ss": 1, "st": 0, "sb": 2, "ml": 0, "mr": 9, "k": 0},
      "modes": {"applicationCursor": false, "bracketedPaste": true, "alternateScroll": false,
                "mouseTracking": "off"},
      "attribute": 1, "droppedLines": 0
    })");
}

// dump() throws on text that is not valid UTF-8, so a document passed here must hold valid text;
// invalid bytes are tested through encoded() instead.
ScreenSnapshot::Decoded decodeJson(const json& j) { return ScreenSnapshot::decode(compress(j.dump())); }

// The document as this program writes it: the normal screen's lines first,
// which decode reads on its quick path (the sorted keys of dump() put
// "attribute" first and take the general one).
std::string programOrder(const json& j) {
    // The document must still hold "normal" with its "l", since both are read without a check.
    // They are taken out and written by hand because dump() sorts keys: "k" would come before "l"
    // in the normal screen, and "attribute" before "normal".
    json normal = j["normal"];
    json rest = j;
    rest.erase("normal");
    std::string text = R"({"normal":{"l":)" + normal["l"].dump();
    normal.erase("l");
    // substr(1) drops the opening brace of the dumped remainder, so its members carry on the
    // object already begun and its closing brace ends it: {"k":0,"x":3} adds ,"k":0,"x":3}. With
    // nothing left but "l", the same step would give ",}", which is not JSON, hence the plain
    // brace in the other branch.
    if (!normal.empty()) text += "," + normal.dump().substr(1);
    else text += "}";
    // The closing brace of the remainder ends the whole document. This needs at least one key
    // besides "normal", which every caller's document has.
    return text + "," + rest.dump().substr(1);
}

ScreenSnapshot::Decoded decodeInProgramOrder(const json& j) { return ScreenSnapshot::decode(compress(programOrder(j))); }

TEST(ScreenSnapshotFormat, UntouchedLineIsOnlyItsWrapCode) {
    json j = jsonOf(captured("ab"));
    EXPECT_EQ(j["styles"], json::parse("[[-1,-1,0,0],[-1,-2,0,0]]"));
    EXPECT_EQ(j["normal"]["l"][0], json::parse(R"([0,[1,0,"ab"]])"));
    EXPECT_EQ(j["normal"]["l"][1], json::parse("[0]"));
}

TEST(ScreenSnapshotFormat, ErasedCellsInAColourAreABlankRun) {
    // ESC[3X erases three cells in the background set by ESC[41m but leaves the cursor where it
    // is, so ESC[3C has to step over them before "b" is written. That gives three runs: "a", three
    // coloured blanks and "b".
    ScreenSnapshot s = captured("a\x1b[41m\x1b[3X\x1b[3C\x1b[0mb");
    const auto& runs = s.normal.lines[0].runs;
    ASSERT_EQ(runs.size(), 3u);
    ASSERT_FALSE(runs[1].isText());
    EXPECT_EQ(runs[1].blankCount(), 3);
    EXPECT_EQ(runs[1].link, 0);
    EXPECT_EQ(s.styles[size_t(runs[1].style)].bg, 1);
    // Index 2 is the second run, since element 0 of a line is its wrap code. A number in the third
    // place means blanks, where a string would mean text.
    EXPECT_EQ(jsonOf(s)["normal"]["l"][0][2], json::array({runs[1].style, 0, 3}));
}

TEST(ScreenSnapshotFormat, DirectColourCode) {
    ScreenSnapshot s = captured("\x1b[38;2;255;128;0mX");
    // A direct colour is its RGB value with bit 24 set: 0x1000000 + 0xFF8000 is 16777216 +
    // 16744448 = 33521664. The added bit keeps it apart from palette numbers such as the 1 of the
    // test above, even for black.
    EXPECT_EQ(s.styles[size_t(s.normal.lines[0].runs[0].style)].fg, 33521664);
    EXPECT_EQ(33521664, 0x1FF8000);
}

TEST(ScreenSnapshotFormat, AbsentOptionalsHaveNoKey) {
    json j = jsonOf(captured("plain"));
    // An absent value is left out rather than written as null. The "p" checked below belongs to a
    // character waiting to wrap, and a style gets a fifth element when it has an underline colour
    // of its own.
    for (const char* key : {"alternate", "title", "directory", "view"}) EXPECT_FALSE(j.contains(key)) << key;
    EXPECT_FALSE(j["normal"].contains("p"));
    EXPECT_EQ(j["styles"][0].size(), 4u);
}

TEST(ScreenSnapshotFormat, OtherVersionIsRefusedByNumber) {
    json j = validDocument();
    j["version"] = 2;
    auto d = decodeJson(j);
    EXPECT_FALSE(d.ok());
    // The whole message is compared here, not a part of it, so both numbers and the wording are
    // fixed.
    EXPECT_EQ(d.error, "snapshot format 2, expected 1");
}

TEST(ScreenSnapshotFormat, RunContentIsTextOrBlankCount) {
    auto d = decodeJson(validDocument());
    ASSERT_TRUE(d.ok()) << d.error;
    const auto& runs = d.snapshot->normal.lines[0].runs;
    EXPECT_TRUE(runs[0].isText());
    EXPECT_EQ(runs[0].text(), "ab");
    ASSERT_FALSE(runs[1].isText());
    EXPECT_EQ(runs[1].blankCount(), 2);
    EXPECT_EQ(d.snapshot->normal.lines[1].wrap, ScreenSnapshot::Line::Wrap::Joined);
    // Entry 3 has a fifth element and entry 2 has four, so one gets a colour and the other none.
    // In the same way, a mode missing from the document stays unset instead of taking a default,
    // so a reader can tell "off" from "not said".
    EXPECT_EQ(d.snapshot->styles[3].underlineColor, 5);
    EXPECT_FALSE(d.snapshot->styles[2].underlineColor.has_value());
    EXPECT_FALSE(d.snapshot->modes.cursorVisible.has_value());
}

TEST(ScreenSnapshotFormat, EncodeThenDecodeGivesAnEqualSnapshot) {
    TestTerminal t(12, 4);
    // One feed touches the optional parts together: title, directory, a curly underline with its
    // own colour, a link, a wide character, quotes and a backslash that need escapes, a line of 23
    // characters that wraps at 12 columns, and the alternate screen.
    t.feed("\x1b]2;title\x07\x1b]7;file:///tmp\x07\x1b[1;4:3;58;2;1;2;3mab\x1b]8;;u\x1b\\c\x1b]8;;\x1b\\"
           "\xe4\xb8\xad\r\nsay \"hi\" \\ 0123456789ab\x1b[?1049hx");
    t.terminal.setCursorShape(vt::CursorShape::BlinkBar);
    ScreenSnapshot s = t.capture();
    // The view is set by hand, with a selection that starts and ends on different lines, so that
    // each of its numbers differs from its neighbour and a swapped pair would show.
    s.view = ScreenSnapshot::View{2, ScreenSnapshot::View::Selection{1, 0, 3, 1}};
    auto e = s.encoded();
    ASSERT_TRUE(e.ok()) << e.error;
    // LZFSE blocks begin with "bvx" and a fourth byte that tells the kind of block. The kind
    // depends on the data, so the last byte is left out of the comparison.
    EXPECT_EQ(std::string(e.bytes.begin(), e.bytes.begin() + 4).substr(0, 3), "bvx");
    auto d = ScreenSnapshot::decode(e.bytes);
    ASSERT_TRUE(d.ok()) << d.error;
    EXPECT_TRUE(*d.snapshot == s);
}

// Documents written by earlier versions of the program, byte for byte, for
// one screen: the receiving side of a live update may be older or newer than
// the giving side, so what is written and what is read must not drift.
struct WrittenCase {
    const char* name;
    std::string feedAfter;  // after the common screen below
    // How many lines above the screen the capture may keep. The common screen fills 15 lines; with
    // a limit of 2 and 4 rows, 6 of them stay and droppedLines is 9. With 100, all 15 stay.
    int64_t scrollback;
    std::string document;
};

// The text is compared byte for byte, so neither key order nor spacing may be tidied. Raw literals
// do not read \x escapes, which is why each string is broken off wherever a character outside
// ASCII has to be put in as ordinary literal bytes.
const WrittenCase kWritten[] = {
    {"colours, links, wide and combining characters, wraps, scroll position and selection", "", 100,
     R"({"normal":{"l":[[0,[1,0,"plain"]],[0,[2,0,"red"],[1,0," "],[3,0,"p"],[4,0,"d"],[1,0," "],[5,0,"c"]],)"
     R"([0,[1,0,"wide )" "\xe4\xb8\xad\xe6\x96\x87 e\xcc\x81" R"("]],[0,[1,1,"link"],[1,0," \"q\" \\ "]],[0,[1,0,"a"],[6,0,3],[1,0,"b "],[7,0,6]],)"
     R"([0,[1,0,"abcdefghijkl"]],[1,[1,0,"mnopq wraps"]],[0,[1,0,"abcdefghijk"]],[1,[1,0,)" "\"\xe4\xb8\xadz\"" R"(]],[0,[1,0,"1"]],)"
     R"([0,[1,0,"2"]],[0,[1,0,"3"]],[0,[1,0,"4"]],[0,[1,0,"5"]],[0,[1,0,"last"]]],"k":0,"ml":0,"mr":11,"sb":3,)"
     R"("ss":1,"st":0,"sx":0,"sy":0,"x":4,"y":3},"attribute":8,"cols":12,"directory":"file:///home/u",)"
     R"("droppedLines":0,"links":[";https://a.example/\"q\""],"modes":{"allow80To132":false,)"
     R"("alternateScroll":false,"applicationCursor":false,"applicationKeypad":false,"autowrap":true,)"
     R"("bidiArrowSwap":false,"bidiAutodetect":false,"bidiBoxMirroring":false,"bidiImplicit":false,)"
     R"("bracketedPaste":false,"cursorBlink":false,"cursorStyle":"steadyBlock","cursorVisible":true,)"
     R"("focusReports":false,"insertMode":false,"leftRightMargins":false,"mouseEncoding":"normal",)"
     R"("mouseTracking":"off","newLineMode":false,"originMode":false,"reverseVideo":false,)"
     R"("reverseWraparound":false,"smoothScroll":false},"rows":4,"styles":[[-1,-1,0,0],[-1,-2,0,0],)"
     R"([1,-2,1,0],[100,-2,0,0],[100,17437726,0,0],[-1,-2,2,3,9],[-1,1,0,0],[-1,4,0,0],[3,-2,0,0]],)"
     R"("title":"title","version":1,"view":{"selection":{"endCol":3,"endLine":5,"startCol":1,"startLine":2},)"
     R"("top":3}})"},
    {"the alternate screen with a character waiting to wrap, scrollback dropped",
     "\x1b[?1049h\x1b[Halt \x1b[7mscreen\x1b[0m\xe4\xb8\xad", 2,
     R"({"normal":{"l":[[0,[3,0,"1"]],[0,[3,0,"2"]],[0,[3,0,"3"]],[0,[3,0,"4"]],[0,[3,0,"5"]],[0,[3,0,"last"]]],)"
     R"("k":0,"ml":0,"mr":11,"sb":3,"ss":1,"st":0,"sx":4,"sy":3,"x":11,"y":0},"alternate":{"l":[[0,[1,0,"alt "],)"
     R"([2,0,"screen"],[3,0,)" "\"\xe4\xb8\xad\"" R"(]],[0],[0],[0]],"k":0,"ml":0,"mr":11,"sb":3,"ss":3,"st":0,"sx":0,"sy":0,"x":10,)"
     R"("y":0,"p":[3,0,)" "\"\xe4\xb8\xad\"" R"(]},"attribute":3,"cols":12,"directory":"file:///home/u","droppedLines":9,"links":[],)"
     R"("modes":{"allow80To132":false,"alternateScroll":false,"applicationCursor":false,"applicationKeypad":false,)"
     R"("autowrap":true,"bidiArrowSwap":false,"bidiAutodetect":false,"bidiBoxMirroring":false,"bidiImplicit":false,)"
     R"("bracketedPaste":false,"cursorBlink":false,"cursorStyle":"steadyBlock","cursorVisible":true,)"
     R"("focusReports":false,"insertMode":false,"leftRightMargins":false,"mouseEncoding":"normal",)"
     R"("mouseTracking":"off","newLineMode":false,"originMode":false,"reverseVideo":false,)"
     R"("reverseWraparound":false,"smoothScroll":false},"rows":4,"styles":[[-1,-1,0,0],[3,-2,0,0],[3,-2,8,0],)"
     R"([-1,-2,0,0]],"version":1})"},
};

TEST(ScreenSnapshotFormat, ScreensAreWrittenAndReadAsEarlierVersionsDid) {
    for (const WrittenCase& c : kWritten) {
        SCOPED_TRACE(c.name);
        TestTerminal t(12, 4, 100);
        // Thirteen lines are fed and fifteen come out, as two wrap at 12 columns. After
        // "abcdefghijk" one column is left, too few for the wide character, so it moves down
        // whole. The delete byte after the backslash leaves nothing in the document. The last
        // colour change colours no cell, yet it must be kept as the current attribute: style 8 in
        // the first document.
        t.feed("plain\r\n"
               "\x1b[1;31mred\x1b[0m \x1b[38;5;100mp\x1b[48;2;10;20;30md\x1b[0m \x1b[4:3;58;5;9mc\x1b[0m\r\n"
               "wide \xe4\xb8\xad\xe6\x96\x87 e\xcc\x81\r\n"
               "\x1b]8;;https://a.example/\"q\"\x1b\\link\x1b]8;;\x1b\\ \"q\" \\ \x7f\r\n"
               "a\x1b[41m\x1b[3X\x1b[3C\x1b[0mb \x1b[44m\x1b[K\x1b[0m\r\n"
               "abcdefghijklmnopq wraps\r\n"
               "abcdefghijk\xe4\xb8\xadz\r\n"
               "\x1b]2;the title\x1b\\\x1b]7;file:///home/u\x1b\\"
               "1\r\n2\r\n3\r\n4\r\n5\r\nlast\x1b[33m");
        // Points are given column first: {1, 2} to {3, 5} is written as startCol 1, startLine 2,
        // endCol 3, endLine 5. Once the second case has switched to the alternate screen, its
        // document has no view at all.
        t.terminal.setSelection({1, 2}, {3, 5});
        t.terminal.setDisplayTop(vt::AbsoluteLine(3));
        t.feed(c.feedAfter);
        std::optional<std::string> title;
        // The snapshot's title is the one handed to captureScreen. The terminal was told "the
        // title" through its escape sequence, yet the first document holds "title" and the second
        // has none.
        if (c.feedAfter.empty()) title = "title";
        const ScreenSnapshot s = captureScreen(t.terminal, c.scrollback, title, t.exchange());

        const auto e = s.encoded();
        ASSERT_TRUE(e.ok()) << e.error;
        // The comparison is made on the decompressed text, so the compressed bytes themselves are
        // free to differ. The limit of 1 GiB is far above what these small documents need.
        const auto raw = lzfse::decode(e.bytes, size_t(1) << 30);
        ASSERT_TRUE(raw.ok()) << raw.error;
        EXPECT_EQ(std::string(raw.bytes.begin(), raw.bytes.end()), c.document);

        // The fixed text is read, not the bytes just written, so reading is still checked by
        // itself when the comparison above has failed.
        const auto d = ScreenSnapshot::decode(compress(c.document));
        ASSERT_TRUE(d.ok()) << d.error;
        EXPECT_TRUE(*d.snapshot == s);
    }
}

TEST(ScreenSnapshotFormat, LinesAreWrittenAsTheJsonWriterWouldWriteThem) {
    // The lines are written without the JSON writer: each text and number
    // must come out exactly as it would have written them. Texts of 1 to 17
    // bytes put the character to escape in every lane of the eight- and
    // four-byte checks and of the overlapping last word.
    using Run = ScreenSnapshot::Run;
    std::vector<std::string> texts = {"", "plain words", "say \"hi\"", "back\\slash", "esc\x1b[0m", "del\x7f",
                                      "\xe4\xb8\xad e\xcc\x81", "bad \xff byte", "tab\there", "~ }{"};
    // Every position in every length gives 153 places, and five characters for each make 765
    // texts. The five differ in treatment: the quote, the backslash and \x01 need an escape, \x7f
    // is written as it is, and a lone \x80 is invalid UTF-8 and gets replaced.
    for (size_t length = 1; length <= 17; ++length)
        for (size_t at = 0; at < length; ++at)
            for (const char odd : {'"', '\\', '\x01', '\x7f', '\x80'}) {
                std::string t(length, 'a');
                t[at] = odd;
                texts.push_back(t);
            }
    // The lines put in below could not be read back: their style numbers run past the table, and
    // the first has an empty text and a blank count of zero, all of which decode refuses.
    // encoded() must write them all the same, so the test compares the written text and does not
    // decode it.
    ScreenSnapshot s = captured("x");
    s.normal.lines.clear();
    json expected = json::array();
    int64_t number = 0;
    for (const std::string& t : texts) {
        ScreenSnapshot::Line line;
        line.wrap = ScreenSnapshot::Line::Wrap(number % 3);
        line.runs.push_back(Run{number, number % 2, t});
        line.runs.push_back(Run{0, 0, int64_t(number * 1000)});
        s.normal.lines.push_back(std::move(line));
        expected.push_back(json::array({number % 3, json::array({number, number % 2, t}),
                                        json::array({0, 0, number * 1000})}));
        ++number;
    }
    // The two ends of the 64-bit range. INT64_MIN has no positive counterpart in the type, so a
    // number writer that merely flips the sign would get it wrong.
    s.normal.lines.push_back(ScreenSnapshot::Line{ScreenSnapshot::Line::Wrap::None,
                                                  {Run{INT64_MAX, INT64_MIN, int64_t(-1)}}});
    expected.push_back(json::array({0, json::array({INT64_MAX, INT64_MIN, -1})}));
    s.normal.lines.push_back(ScreenSnapshot::Line{});
    expected.push_back(json::array({0}));

    auto e = s.encoded();
    ASSERT_TRUE(e.ok()) << e.error;
    auto raw = lzfse::decode(e.bytes, size_t(1) << 30);
    ASSERT_TRUE(raw.ok()) << raw.error;
    const std::string text(raw.bytes.begin(), raw.bytes.end());
    const std::string lines = expected.dump(-1, ' ', false, json::error_handler_t::replace);
    // The 15 is the length of the opening {"normal":{"l": that stands before the lines. What
    // follows them, the rest of the screen and the document, is left out of the comparison.
    EXPECT_EQ(text.substr(0, 15 + lines.size()), R"({"normal":{"l":)" + lines);
}

TEST(ScreenSnapshotFormat, InvalidTextIsReplacedRatherThanLosingTheScreen) {
    ScreenSnapshot s = captured("x");
    s.title = std::string("bad \xff byte");
    auto e = s.encoded();
    ASSERT_TRUE(e.ok()) << e.error;
    auto d = ScreenSnapshot::decode(e.bytes);
    ASSERT_TRUE(d.ok());
    // The single bad byte becomes the three bytes of U+FFFD, the replacement character, and the
    // text on both sides of it is kept.
    EXPECT_EQ(*d.snapshot->title, "bad \xef\xbf\xbd byte");
}

// Every document here is refused as a whole; the error names the fault.
struct Refusal {
    const char* name;
    // Changes a fresh valid document in place. It must leave "normal" and its "l" there, as
    // programOrder reads both.
    std::function<void(json&)> edit;
    const char* error;  // a part of the message
};

const Refusal kRefusals[] = {
    {"missing required key", [](json& j) { j.erase("cols"); }, "\"cols\" is missing"},
    {"wrong type", [](json& j) { j["rows"] = "3"; }, "rows is not an integer"},
    {"unknown mouse tracking", [](json& j) { j["modes"]["mouseTracking"] = "all"; }, "mouseTracking \"all\""},
    {"unknown mouse encoding", [](json& j) { j["modes"]["mouseEncoding"] = "x"; }, "mouseEncoding \"x\""},
    {"wrap code out of range", [](json& j) { j["normal"]["l"][1] = json::array({3}); }, "wrap code is 3"},
    {"line without wrap code", [](json& j) { j["normal"]["l"][1] = json::array(); }, "no wrap code"},
    {"style flags above 255", [](json& j) { j["styles"][2][2] = 256; }, "flags is not within 0 to 255"},
    {"short run", [](json& j) { j["normal"]["l"][0][1] = json::array({1, 0}); }, "fewer than three"},
    {"run content of another type", [](json& j) { j["normal"]["l"][0][1][2] = true; }, "content is not an integer"},
    {"no columns", [](json& j) { j["cols"] = 0; }, "not supported"},
    {"too many columns", [](json& j) { j["cols"] = vt::Terminal::kMaxCols + 1; }, "not supported"},
    {"too many rows", [](json& j) { j["rows"] = vt::Terminal::kMaxRows + 1; }, "not supported"},
    {"style index outside the table", [](json& j) { j["normal"]["l"][0][1][0] = 4; }, "style 4"},
    {"negative style index", [](json& j) { j["normal"]["l"][0][1][0] = -1; }, "style -1"},
    {"link id outside the table", [](json& j) { j["normal"]["l"][0][1][1] = 2; }, "link 2"},
    {"attribute outside the table", [](json& j) { j["attribute"] = 9; }, "drawing attribute"},
    {"saved style outside the table", [](json& j) { j["normal"]["ss"] = 4; }, "saved cursor's style"},
    {"blank count of zero", [](json& j) { j["normal"]["l"][0][2][2] = 0; }, "is empty"},
    {"empty text run", [](json& j) { j["normal"]["l"][0][1][2] = ""; }, "is empty"},
    {"line wider than the screen", [](json& j) { j["normal"]["l"][0][2][2] = 8; }, "wider than 10"},
    {"huge blank count", [](json& j) { j["normal"]["l"][0][2][2] = int64_t(1) << 60; }, "wider than 10"},
    {"text wider than the screen", [](json& j) { j["normal"]["l"][2] = json::parse(R"([0,[1,0,"01234567890"]])"); },
     "wider than 10"},
    {"alternate screen with more lines than rows",
     [](json& j) {
         // The copied normal screen has three lines, just as many as there are rows. The one added
         // makes four, which a normal screen could hold as scrollback but the alternate one may
         // not.
         j["alternate"] = j["normal"];
         j["alternate"]["l"].push_back(json::array({0}));
     },
     "alternate screen holds 4 lines"},
    {"more runs than any screen is wide",
     [](json& j) {
         json line = json::array({0});
         // The <= makes one run more than the widest screen has columns. The line is then also
         // wider than this document's 10 columns, but the error has to name the number of runs.
         for (int i = 0; i <= vt::Terminal::kMaxCols; ++i) line.push_back(json::array({1, 0, 1}));
         j["normal"]["l"][2] = line;
     },
     "too many runs"},
    {"cursor outside the screen", [](json& j) { j["normal"]["x"] = 10; }, "cursor column 10"},
    {"scroll region upside down", [](json& j) { j["normal"]["st"] = 2, j["normal"]["sb"] = 1; }, "scroll region"},
    {"selection beyond the lines", [](json& j) { j["view"] = json::parse(R"({"selection":{"startCol":0,"startLine":0,"endCol":1,"endLine":3}})"); },
     "selection"},
};

class DecodeRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(DecodeRefuses, TheWholeDocument) {
    json j = validDocument();
    GetParam().edit(j);
    // The same broken document goes through both ways of reading, which must refuse it for the
    // same reason; a check present in one reader alone would fail here.
    for (const auto& d : {decodeJson(j), decodeInProgramOrder(j)}) {
        EXPECT_FALSE(d.ok());
        EXPECT_NE(d.error.find(GetParam().error), std::string::npos) << d.error;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DecodeRefuses, ::testing::ValuesIn(kRefusals), snapshot_test::caseName);

// The style becomes [1,-1,1,0,7,8]: the fifth element is read as the underline colour and the
// sixth is passed over. An unknown cursorStyle is kept as it came, whereas an unknown
// mouseTracking or mouseEncoding refuses the document.
TEST(ScreenSnapshotFormat, UnknownKeysAndExtraElementsAreIgnored) {
    json j = validDocument();
    j["future"] = {1, 2};
    j["styles"][2].push_back(7);
    j["styles"][2].push_back(8);
    j["normal"]["l"][0][1].push_back("extra");
    j["normal"]["future"] = true;
    j["modes"]["cursorStyle"] = "sparkle";
    auto d = decodeJson(j);
    ASSERT_TRUE(d.ok()) << d.error;
    EXPECT_EQ(d.snapshot->styles[2].underlineColor, 7);
    EXPECT_EQ(d.snapshot->modes.cursorStyle, "sparkle");
}

// Lines in the program's own order are read on a quick path; everything it
// does not take on (spaces, escapes, other bytes, long numbers, a second
// list) reads as the general reader reads it.
TEST(ScreenSnapshotFormat, QuickAndGeneralReadingAgree) {
    struct Case {
        const char* name;
        const char* lines;
    };
    const Case cases[] = {
        {"plain text and blanks", R"([[0,[1,0,"ab"],[3,0,2],[2,1,"c"]],[1],[2]])"},
        {"no lines", "[]"},
        {"quote and backslash", R"([[0,[1,0,"say \"hi\" \\"]],[0],[0]])"},
        {"control escape", R"([[0,[1,0,"a\u001bb"]],[0],[0]])"},
        {"wide and combining text", "[[0,[1,0,\"\u4e2d\xe4\xb8\xad e\xcc\x81\"]],[0],[0]]"},
        {"delete character", "[[0,[1,0,\"a\x7f\"]],[0],[0]]"},
        {"spaces between elements", R"([ [0, [1,0,"ab"]] ,[0],[0]])"},
        {"negative and zero", R"([[0,[0,0,"x"],[-0,0,1]],[0],[0]])"},
        {"extra run element", R"([[0,[1,0,"ab","extra"]],[0],[0]])"},
        // Texts are scanned eight bytes at a time (the document is 10 columns wide).
        {"quote after eight plain bytes", R"([[0,[1,0,"abcdefgh\"i"]],[0],[0]])"},
        {"backslash after nine", R"([[0,[1,0,"abcdefghi\\"]],[0],[0]])"},
        {"control after eight", R"([[0,[1,0,"abcdefgh\u0007i"]],[0],[0]])"},
        {"non-ASCII after eight", "[[0,[1,0,\"abcdefgh\xc3\xa9i\"]],[0],[0]]"},
        {"ten plain bytes", R"([[0,[1,0,"abcdefghij"]],[0],[0]])"},
    };
    std::vector<std::pair<std::string, std::string>> all;
    for (const Case& c : cases) all.emplace_back(c.name, c.lines);
    // A character the eight-byte scan stops at, in every lane of its first
    // and second word.
    for (size_t at = 0; at < 10; ++at)
        for (const char* odd : {"\"", "\\", "\x01", "\x7f", "\xc3\xa9"}) {
            // Nine letters and one more character come to at most ten columns, the full width of
            // the document. A longer text would be refused as too wide before the two readers
            // could be compared.
            std::string text(9, 'a');
            text.insert(at, odd);
            all.emplace_back("odd byte at " + std::to_string(at),
                             json::array({json::array({0, json::array({1, 0, text})}), json::array({0}), json::array({0})}).dump());
        }
    for (const auto& [name, linesText] : all) {
        SCOPED_TRACE(name);
        json j = validDocument();
        j["normal"]["l"] = json::parse(linesText);
        // Both readers get the same value and differ just in the order of the keys, so any
        // difference between the snapshots comes from the way the lines were read.
        auto general = decodeJson(j);
        auto quick = decodeInProgramOrder(j);
        ASSERT_TRUE(general.ok()) << general.error;
        ASSERT_TRUE(quick.ok()) << quick.error;
        EXPECT_TRUE(*general.snapshot == *quick.snapshot);
        // Equal snapshots alone would not show lines lost by both readers, so the count is checked
        // against the document itself.
        EXPECT_EQ(quick.snapshot->normal.lines.size(), j["normal"]["l"].size());
        // Replay trusts a run said to be printable ASCII without a look.
        for (size_t i = 0; i < quick.snapshot->normal.lines.size(); ++i)
            for (const auto run : quick.snapshot->normal.lines[i].runs)
                if (run.knownAscii())
                    for (char c : run.text()) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << int(c);
    }
    // A second list of lines in the normal screen: the last one counts, as
    // in the general reader.
    json j = validDocument();
    std::string text = programOrder(j);
    // The search finds the cursor's key in the normal screen: the quote in front of the x rules
    // out "sx", and the links come later in the text. The new list, with its trailing comma, thus
    // lands inside the same object after the first "l". Its one line must replace the three read
    // before, not be added to them.
    text.insert(text.find(R"("x":)"), R"("l":[[0,[2,0,"z"]]],)");
    auto twice = ScreenSnapshot::decode(compress(text));
    ASSERT_TRUE(twice.ok()) << twice.error;
    ASSERT_EQ(twice.snapshot->normal.lines.size(), 1u);
    EXPECT_EQ(twice.snapshot->normal.lines[0].runs[0].text(), "z");
}

// The style table of a document in the program's order is read on a quick
// path too; a table in any other form (spaces, extra or missing elements,
// numbers it does not take on) reads as the general reader reads it or is
// refused with the general reader's words, and neither a second table nor
// text that looks like one changes which table counts.
TEST(ScreenSnapshotFormat, QuickAndGeneralStyleReadingAgree) {
    struct Case {
        const char* name;
        const char* styles;  // the table's text as it stands in the document
        const char* error;   // a part of the refusal, or none
    };
    // The lines of the base document use styles up to 3, so a table needs four entries to be
    // accepted, and the one with two is refused for style 3. The large colour code has 18 digits;
    // the next case has 19, which still fits in 64 bits and must be read exactly.
    const Case cases[] = {
        {"as written", "[[-1,-1,0,0],[-1,-2,0,0],[1,-1,1,0],[-1,1,0,0,5]]", nullptr},
        {"spaces", "[ [-1,-1,0,0], [-1,-2,0,0],[1,-1,1,0] ,[-1,1,0,0,5]]", nullptr},
        {"extra elements", R"([[-1,-1,0,0,7,8],[-1,-2,0,0,3,"x"],[1,-1,1,0],[-1,1,0,0,5]])", nullptr},
        {"direct colours and big codes", "[[16777216,33554431,255,5,999999999999999999],[-0,-2,0,0],[1,-1,1,0],[-1,1,0,0,5]]",
         nullptr},
        {"nineteen digits", "[[1000000000000000000,-1,0,0],[-1,-2,0,0],[1,-1,1,0],[-1,1,0,0,5]]", nullptr},
        {"flags above a byte", "[[-1,-1,0,0],[-1,-2,256,0],[1,-1,1,0],[-1,1,0,0,5]]", "flags is not within 0 to 255"},
        {"negative underline", "[[-1,-1,0,0],[-1,-2,0,-1],[1,-1,1,0],[-1,1,0,0,5]]", "underline is not within 0 to 255"},
        {"three elements", "[[-1,-1,0,0],[-1,-2,0],[1,-1,1,0],[-1,1,0,0,5]]", "fewer than four"},
        {"a fraction", "[[-1,-1,0,0],[-1,-2.5,0,0],[1,-1,1,0],[-1,1,0,0,5]]", "background is not an integer"},
        {"a leading zero", "[[-1,-1,0,0],[-1,-2,00,0],[1,-1,1,0],[-1,1,0,0,5]]", "not valid JSON"},
        {"not an array", R"({"a":1})", "styles is not an array"},
        {"too short a table", "[[-1,-1,0,0],[-1,-2,0,0]]", "style 3"},
        {"unclosed", "[[-1,-1,0,0],[-1,-2,0,0],[1,-1,1,0],[-1,1,0,0,5]", "not valid JSON"},
    };
    const json base = validDocument();
    // Both this text and programOrder come from a compact dump(), so the table is spelled the same
    // in each and can be found by plain search.
    const std::string table = "\"styles\":" + base["styles"].dump();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = programOrder(base);
        ASSERT_NE(text.find(table), std::string::npos);
        // The table is swapped in as text, not as a JSON value, so that its spaces, the "00" and
        // the missing bracket reach decode just as they are written in the case.
        text.replace(text.find(table), table.size(), std::string("\"styles\":") + c.styles);
        auto quick = ScreenSnapshot::decode(compress(text));
        if (c.error) {
            EXPECT_FALSE(quick.ok());
            EXPECT_NE(quick.error.find(c.error), std::string::npos) << quick.error;
            // The general reader is not asked here, since the test could not even build its
            // document from some of these tables: json::parse would throw on the leading zero and
            // on the unclosed one.
            continue;
        }
        json j = base;
        j["styles"] = json::parse(c.styles);
        auto general = decodeJson(j);
        ASSERT_TRUE(general.ok()) << general.error;
        ASSERT_TRUE(quick.ok()) << quick.error;
        EXPECT_TRUE(*general.snapshot == *quick.snapshot);
    }
    // A second table: the last one counts, as in the general reader; one in
    // a string or in an object before the table is not the table.
    const char* const kOther = "[[-1,-1,0,0],[2,-2,0,0],[3,-1,1,0],[4,1,0,0,6]]";
    for (bool second : {true, false}) {
        SCOPED_TRACE(second ? "second table" : "table in a string and an object");
        json j = base;
        // When there is no second table, the directory holds text that reads like the end of a
        // string followed by a style table, with its quotes escaped by dump(). "directory" and
        // "modes" both sort before "styles", so both look-alikes come before the real table, where
        // a careless search would meet them first.
        j["directory"] = std::string(second ? "/tmp" : "/a\",\"styles\":") + kOther;
        if (!second) j["modes"]["styles"] = json::parse(kOther);
        std::string text = programOrder(j);
        // The last character is the brace that closes the document, so the second table goes in
        // front of it, at the top level and after the first.
        if (second) text.insert(text.size() - 1, std::string(",\"styles\":") + kOther);
        auto d = ScreenSnapshot::decode(compress(text));
        ASSERT_TRUE(d.ok()) << d.error;
        // The other table has 2 and 6 in the places where the base document has -1 and 5, so these
        // two values tell which table was used.
        EXPECT_EQ(d.snapshot->styles[1].fg, second ? 2 : -1);
        EXPECT_EQ(d.snapshot->styles[3].underlineColor, second ? 6 : 5);
    }
}

// A document of megabytes is read in stretches on several threads, split
// where a line looks as if it began; text that looks the same must not
// change what is read.
TEST(ScreenSnapshotFormat, LongDocumentsReadInStretchesAgreeWithTheGeneralReader) {
    struct Case {
        const char* name;
        std::string text;  // of every line's first run
    };
    const Case cases[] = {
        {"plain lines", "error: expected a value"},
        {"text that looks like where lines begin", "a],[0,[1,0,b],[2],[1,[2,0,3]],[0]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json j = validDocument();
        // The longer texts need more room than 10 columns: 33 for the one full of brackets and up
        // to 5 more for the number. The right margin is moved along to stay the last column.
        j["cols"] = 100;
        j["normal"]["mr"] = 99;
        json lines = json::array();
        for (int i = 0; i < 40000; ++i) {
            json line = json::array({i % 7 == 0 ? 1 : 0, json::array({1, 0, c.text})});
            if (i % 3 == 0) line.push_back(json::array({2, 1, std::to_string(i)}));
            if (i % 11 == 0) line = json::array({0});
            lines.push_back(std::move(line));
        }
        j["normal"]["l"] = std::move(lines);
        auto general = decodeJson(j);
        auto quick = decodeInProgramOrder(j);
        ASSERT_TRUE(general.ok()) << general.error;
        ASSERT_TRUE(quick.ok()) << quick.error;
        EXPECT_TRUE(*general.snapshot == *quick.snapshot);
        EXPECT_EQ(quick.snapshot->normal.lines.size(), 40000u);
    }
}

TEST(ScreenSnapshotFormat, BytesThatAreNotLzfseFailBeforeAnyJsonIsRead) {
    // The JSON itself is valid, so the missing compression is all that can make this fail.
    std::string text = validDocument().dump();
    auto d = ScreenSnapshot::decode({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    EXPECT_FALSE(d.ok());
    EXPECT_NE(d.error.find("decompressed"), std::string::npos) << d.error;
}

TEST(ScreenSnapshotFormat, MalformedJsonFailsWithTheReadersError) {
    // The text is properly compressed but stops before the value of "cols", so it gets past
    // decompression and fails in the JSON reader.
    auto d = ScreenSnapshot::decode(compress("{\"version\": 1, \"cols\": "));
    EXPECT_FALSE(d.ok());
    EXPECT_NE(d.error.find("not valid JSON"), std::string::npos) << d.error;
}

// A small stream that expands past the cap is refused without holding it all.
TEST(ScreenSnapshotFormat, DecompressedSizeIsCapped) {
    std::string huge = validDocument().dump();
    // Spaces after the opening brace are allowed in JSON, so size is the document's one fault: it
    // exceeds the cap by its own length. The check on the compressed size shows that the input
    // alone gives no hint of how far it expands.
    huge.insert(1, ScreenSnapshot::kMaxDecodedBytes, ' ');
    auto bytes = compress(huge);
    EXPECT_LT(bytes.size(), huge.size() / 100);
    auto d = ScreenSnapshot::decode(bytes);
    EXPECT_FALSE(d.ok());
    EXPECT_NE(d.error.find("decompressed"), std::string::npos) << d.error;
}

TEST(ScreenSnapshotFormat, DenseDocumentIsRefusedByItsValueCount) {
    std::string dense = R"({"l":[)";
    // Each "[0]," counts as two values, the array and the number in it, so half the limit plus ten
    // of them goes at least 19 past it. The document also lacks every required key, yet the error
    // must be about the count, which shows that the limit is applied before the contents are
    // judged.
    for (size_t i = 0; i < ScreenSnapshot::kMaxJsonValues / 2 + 10; ++i) dense += "[0],";
    dense += "[0]]}";
    auto d = ScreenSnapshot::decode(compress(dense));
    EXPECT_FALSE(d.ok());
    EXPECT_NE(d.error.find("too many values"), std::string::npos) << d.error;
}

}  // namespace
}  // namespace zorvik
