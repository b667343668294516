/*
 * Checks a layout that spreads a fixed set of row parts over one to five lines and a hidden list.
 * The constructor and the stored JSON form repair what they are given, while the control form
 * refuses bad input with an exact sentence. Moves work on an already normal layout and clamp their
 * targets instead of normalising again, so lines they empty remain. The drop functions turn
 * pointer positions into insertion indexes. Many tests finish with a shared check that each part
 * sits in exactly one place.
 */
#include "catalog/RowLayout.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <unordered_set>

using namespace zorvik;
using json = nlohmann::json;
using T = RowToken;
using Lines = std::vector<RowLayout::Line>;

namespace {

// The JSON library sorts object keys by default, so "hidden" comes before "lines" in the dump; the
// expected strings below depend on that.
std::string describe(const RowLayout& l) { return l.toJson().dump(); }

// Every part exactly once, the title on a line, one to five lines.
void expectNormal(const RowLayout& l) {
    ASSERT_GE(l.lines().size(), 1u);
    ASSERT_LE(l.lines().size(), 5u);
    // Counts are indexed by the token's enum value, so the values must run from 0 without gaps up
    // to the number of tokens. A part that is both placed and hidden would count 2, a lost one 0.
    std::vector<int> count(allRowTokens().size(), 0);
    for (const auto& line : l.lines())
        for (T t : line)
            ++count[static_cast<size_t>(t)];
    for (T t : l.hidden())
        ++count[static_cast<size_t>(t)];
    for (T t : allRowTokens())
        EXPECT_EQ(count[static_cast<size_t>(t)], 1) << toString(t) << " in " << describe(l);
    EXPECT_TRUE(l.showsInLines(T::title));
}

// Listed in the order of allRowTokens(), because that is the order in which left-off parts reach
// the hidden list.
const RowLayout::Line kAllButTitle{T::agent,  T::status, T::detail,  T::waited,   T::branch,
                                   T::model, T::context, T::mode, T::subagents};

} // namespace

TEST(RowToken, ValuesTextsAndOrder) {
    // These texts are what the encoded layouts contain, so renaming one would change how saved
    // layouts read. Matching is case-sensitive in both directions.
    const char* values[] = {"title", "agent", "status", "detail", "waited",
                            "branch", "model", "context", "mode", "subagents"};
    ASSERT_EQ(allRowTokens().size(), 10u);
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(toString(allRowTokens()[i]), values[i]);
        EXPECT_EQ(rowTokenFromString(values[i]), allRowTokens()[i]);
        EXPECT_FALSE(explanation(allRowTokens()[i]).empty());
    }
    EXPECT_EQ(rowTokenFromString("Title"), std::nullopt);
    EXPECT_EQ(displayName(T::waited), "Time Waiting");
    EXPECT_EQ(displayName(T::context), "Context %");
    EXPECT_EQ(systemImage(T::context), "gauge.with.dots.needle.33percent");
    EXPECT_EQ(explanation(T::context),
              "How much of the model's context window the conversation has used — amber from 70%, red from 90%.");
}

TEST(RowLayout, Normalisation) {
    // No lines, no wanted hidden list: the title alone, the rest hidden.
    RowLayout empty(Lines{}, std::nullopt);
    EXPECT_EQ(empty.lines(), (Lines{{T::title}}));
    EXPECT_EQ(empty.hidden(), kAllButTitle);

    // Lines past the fifth fold into it, in order.
    RowLayout seven(Lines{{T::title}, {T::agent}, {T::status}, {T::detail}, {T::waited}, {T::branch, T::model},
                          {T::context}},
                    RowLayout::Line{});
    EXPECT_EQ(seven.lines().size(), 5u);
    EXPECT_EQ(seven.lines()[4], (RowLayout::Line{T::waited, T::branch, T::model, T::context}));
    // Parts on no line return to their home lines.
    EXPECT_EQ(seven.lines()[3], (RowLayout::Line{T::detail, T::mode, T::subagents}));

    // First placement wins; a placed part is not hidden; the title is
    // never hidden and goes in front of line 0 when no line holds it.
    RowLayout twice(Lines{{T::agent, T::status}, {T::status, T::mode}}, RowLayout::Line{T::title, T::mode, T::branch});
    EXPECT_EQ(twice.lines()[0], (RowLayout::Line{T::title, T::agent, T::status}));
    // Home lines past the last line clamp to it.
    EXPECT_EQ(twice.lines()[1], (RowLayout::Line{T::mode, T::detail, T::waited, T::model, T::context, T::subagents}));
    EXPECT_EQ(twice.hidden(), (RowLayout::Line{T::branch}));

    for (const RowLayout& l : {empty, seven, twice, RowLayout::defaultLayout()})
        expectNormal(l);

    // A part's line here is also its home when a layout leaves it out, so changing this default
    // changes the repaired results above and below.
    EXPECT_EQ(RowLayout::defaultLayout().lines(),
              (Lines{{T::agent, T::title}, {T::status, T::detail, T::waited}, {T::branch},
                     {T::model, T::context, T::mode, T::subagents}}));
    EXPECT_TRUE(RowLayout::defaultLayout().hidden().empty());
}

TEST(RowLayout, DecodingNeverFails) {
    struct Case {
        const char* stored;
        std::string expected; // encoded form
    };
    const std::string def = describe(RowLayout::defaultLayout());
    const Case cases[] = {
        {"null", def},
        {"[]", def},
        {"\"title\"", def},
        {"{}", def},
        {R"({"lines": "title"})", def},
        {R"({"lines": [["title", 3]]})", def},
        {R"({"lines": ["title"]})", def},
        // The former defaults, with and without "hidden".
        {R"({"lines": [["title"], ["agent", "status"], ["branch"], ["model", "context", "mode", "subagents"]]})", def},
        {R"({"lines": [["title"], ["agent", "status"], ["branch"], ["model", "context", "mode", "subagents"]],
             "hidden": []})", def},
        {R"({"lines": [["title"], ["agent", "status", "detail", "waited"], ["branch"],
                       ["model", "context", "mode", "subagents"]], "hidden": "junk"})", def},
        // Parts that appear nowhere return home; one line takes them all.
        {R"({"lines": [["status"]]})",
         R"({"hidden":[],"lines":[["title","status","agent","detail","waited","branch","model","context","mode","subagents"]]})"},
        {R"({"lines": [["title"], [], ["branch"]], "hidden": ["model", "Nope", "title"]})",
         R"({"hidden":["model"],"lines":[["title","agent"],["status","detail","waited"],["branch","context","mode","subagents"]]})"},
        {R"({"lines": [], "hidden": ["agent"]})",
         R"({"hidden":["agent"],"lines":[["title","status","detail","waited","branch","model","context","mode","subagents"]]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        RowLayout l = RowLayout::fromJson(json::parse(c.stored));
        EXPECT_EQ(describe(l), c.expected);
        expectNormal(l);
    }
}

TEST(RowLayout, EncodingRoundTrips) {
    // All ten parts are given exactly once, so normalising has nothing to add and the empty middle
    // line must survive the round trip.
    RowLayout l(Lines{{T::title, T::mode}, {}, {T::status}},
                RowLayout::Line{T::branch, T::agent, T::detail, T::waited, T::model, T::context, T::subagents});
    json j = l.toJson();
    EXPECT_EQ(j["hidden"], json({"branch", "agent", "detail", "waited", "model", "context", "subagents"}));
    EXPECT_EQ(j["lines"][1], json::array());
    EXPECT_EQ(RowLayout::fromJson(j), l);
    EXPECT_EQ(RowLayout::fromJson(RowLayout::defaultLayout().toJson()), RowLayout::defaultLayout());
    EXPECT_EQ(l.controlValue(), j);
}

TEST(RowLayout, MigratingLegacyFlags) {
    using B = std::optional<bool>;
    EXPECT_EQ(RowLayout::migrating({}, {}, {}, {}, {}), RowLayout::defaultLayout());
    EXPECT_EQ(RowLayout::migrating(true, true, true, true, true), RowLayout::defaultLayout());

    RowLayout l = RowLayout::migrating(false, B{}, true, B{}, false);
    EXPECT_EQ(l.hidden(), (RowLayout::Line{T::model, T::branch}));
    EXPECT_EQ(l.lines(), (Lines{{T::agent, T::title}, {T::status, T::detail, T::waited}, {},
                                {T::context, T::mode, T::subagents}}));

    RowLayout all = RowLayout::migrating(false, false, false, false, false);
    EXPECT_EQ(all.hidden(), (RowLayout::Line{T::model, T::context, T::mode, T::subagents, T::branch}));
    EXPECT_FALSE(all.showsInLines(T::subagents));
    EXPECT_TRUE(all.showsInLines(T::status));
}

TEST(RowLayout, SlotsAndMoves) {
    RowLayout l = RowLayout::defaultLayout();
    EXPECT_EQ(l.slot(T::branch), RowLayout::Slot::line(2));
    // Hiding the title is ignored, which keeps the rule that it is on a line.
    l.move(T::title, RowLayout::Slot::hidden(), 0);
    EXPECT_EQ(l, RowLayout::defaultLayout());

    l.move(T::mode, RowLayout::Slot::line(9), 99);
    EXPECT_EQ(l.lines()[3], (RowLayout::Line{T::model, T::context, T::subagents, T::mode}));

    l.move(T::branch, RowLayout::Slot::hidden(), -4);
    EXPECT_EQ(l.slot(T::branch), RowLayout::Slot::hidden());
    EXPECT_TRUE(l.lines()[2].empty()); // not normalised again
    l.move(T::agent, RowLayout::Slot::hidden(), 0);
    EXPECT_EQ(l.hidden(), (RowLayout::Line{T::agent, T::branch}));
    // Line -3 clamps to 0. With agent hidden that line holds only the title, so index 1 puts agent
    // behind it, reversing their default order.
    l.move(T::agent, RowLayout::Slot::line(-3), 1);
    EXPECT_EQ(l.lines()[0], (RowLayout::Line{T::title, T::agent}));
    expectNormal(l);

    std::unordered_set<RowLayout::Slot> slotSet{RowLayout::Slot::line(1), RowLayout::Slot::line(1),
                                              RowLayout::Slot::hidden()};
    EXPECT_EQ(slotSet.size(), 2u);
    EXPECT_NE(RowLayout::Slot::line(0), RowLayout::Slot::hidden());
}

TEST(RowLayout, MovingLines) {
    const RowLayout& d = RowLayout::defaultLayout();
    // The destination is clamped but the source is not: 10 means the end and -5 the front, while a
    // source of 4 or -1 names no line and leaves the layout as it was.
    RowLayout moved = d.movingLine(0, 10);
    EXPECT_EQ(moved.lines(), (Lines{d.lines()[1], d.lines()[2], d.lines()[3], d.lines()[0]}));
    EXPECT_EQ(d.movingLine(3, 0).lines(), (Lines{d.lines()[3], d.lines()[0], d.lines()[1], d.lines()[2]}));
    EXPECT_EQ(d.movingLine(4, 0), d);
    EXPECT_EQ(d.movingLine(-1, 0), d);
    EXPECT_EQ(d.movingLine(2, -5).lines()[0], d.lines()[2]);
}

TEST(RowLayout, DropPositions) {
    // Two rows of chips: [0,10)x[0,10) and [20,30)x[0,10) on top, [0,10)x[20,30) below.
    const std::vector<QRectF> chips{QRectF(0, 0, 10, 10), QRectF(20, 0, 10, 10), QRectF(0, 20, 10, 10)};
    struct Case {
        QPointF p;
        int index;
    };
    // The index counts across both rows. At (26, 5) the pointer is past the midpoints 5 and 25,
    // giving 2. At (2, 25) both top chips count but the lower one's midpoint, 5, is not passed, so
    // it is 2 again; x = 8 passes it and gives 3.
    const Case cases[] = {
        {{0, 5}, 0},  {{6, 5}, 1},   {{26, 5}, 2},  {{26, -50}, 2}, // y clamped to the top row
        {{2, 25}, 2}, {{8, 25}, 3},  {{8, 99}, 3},  {{50, 15}, 2},  // between rows: right of both tops
    };
    for (const auto& c : cases)
        EXPECT_EQ(RowLayout::insertionIndex(c.p, chips), c.index) << c.p.x() << "," << c.p.y();
    EXPECT_EQ(RowLayout::insertionIndex({5, 5}, {}), 0);

    // The midpoints are 10, 30 and 50, and the index is how many of them lie strictly above y.
    // Exactly 10 still inserts before the first line, 11 after it, and 45 has passed two.
    const std::vector<QRectF> lines{QRectF(0, 0, 100, 20), QRectF(0, 20, 100, 20), QRectF(0, 40, 100, 20)};
    EXPECT_EQ(RowLayout::lineInsertionIndex(-5, lines), 0);
    EXPECT_EQ(RowLayout::lineInsertionIndex(10, lines), 0);
    EXPECT_EQ(RowLayout::lineInsertionIndex(11, lines), 1);
    EXPECT_EQ(RowLayout::lineInsertionIndex(45, lines), 2);
    EXPECT_EQ(RowLayout::lineInsertionIndex(500, lines), 3);
}

TEST(RowLayout, ControlFormErrorsAreExactSentences) {
    const std::string parts = "title, agent, status, detail, waited, branch, model, context, mode, subagents";
    const std::string shape =
        "rowLayout is {\"lines\": [[part, …], [part, …], …]}, one to 5 lines of: " + parts +
        ". Anything left off is hidden.";
    struct Case {
        const char* value;
        std::string message;
    };
    // Shape is checked before the parts, and an empty list is reported for its line count, not its
    // missing title. Names and repeats are checked part by part in reading order, so swapping
    // "Mode" and "mode" changes which error comes first. The missing title is reported only once
    // the parts are in order.
    const Case cases[] = {
        {R"({"hidden": []})", shape},
        {"3", shape},
        {R"("title")", shape},
        {R"({"lines": 3})", shape},
        {R"([["title"], "agent"])", shape},
        {R"([["title", 1]])", shape},
        {R"({"lines": [["title"], [null]]})", shape},
        {R"([["title"], [], [], [], [], []])", "rowLayout has one to 5 lines; got 6."},
        {"[]", "rowLayout has one to 5 lines; got 0."},
        {R"({"lines": []})", "rowLayout has one to 5 lines; got 0."},
        {R"([["title", "title"]])", "“title” is on the row twice."},
        {R"([["title", "mode"], ["Mode", "mode"]])", "No row part “Mode”. Parts: " + parts + "."},
        {R"([["title", "mode"], ["mode", "Mode"]])", "“mode” is on the row twice."},
        {R"([["Title"]])", "No row part “Title”. Parts: " + parts + "."},
        {R"([["status"]])", "The title can't be hidden — put \"title\" on one of the lines."},
        {R"([[]])", "The title can't be hidden — put \"title\" on one of the lines."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        try {
            RowLayout::fromControl(json::parse(c.value));
            // Reached only if nothing was thrown; without it, accepted bad input would pass
            // unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const RowLayout::Invalid& e) {
            EXPECT_EQ(e.message, c.message);
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(RowLayout, ControlFormHidesWhatIsLeftOff) {
    RowLayout onlyTitle = RowLayout::fromControl(json::parse(R"([["title"]])"));
    EXPECT_EQ(onlyTitle.lines(), (Lines{{T::title}}));
    EXPECT_EQ(onlyTitle.hidden(), kAllButTitle);

    // Here "hidden" and unknown keys have no effect: status stays on its line though listed as
    // hidden. The hidden list is worked out from what the lines omit, and the empty line is kept.
    RowLayout l = RowLayout::fromControl(
        json::parse(R"({"lines": [["status", "title"], [], ["branch"]], "hidden": ["status"], "x": 1})"));
    EXPECT_EQ(l.lines(), (Lines{{T::status, T::title}, {}, {T::branch}}));
    EXPECT_EQ(l.hidden(), (RowLayout::Line{T::agent, T::detail, T::waited, T::model, T::context, T::mode,
                                           T::subagents}));
}
