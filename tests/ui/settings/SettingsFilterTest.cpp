/*
 * Pins down the two halves of the settings search: how typed text is normalized, and whether a
 * keyword string then holds the result. Both tests walk a table of cases. The second passes each
 * raw query through normalized() before shows(), so its cases cover the two working together.
 */
#include "ui/settings/SettingsFilter.h"

#include <gtest/gtest.h>

namespace zorvik {
namespace {

TEST(SettingsFilter, QueryIsTrimmedOfHorizontalSpaceAndLowerCased) {
    struct Case {
        const char* query;
        const char* normalized;
    };
    // The ideographic-space literal is split before "Font" because a hex escape takes in each hex
    // digit that follows it, and F is one. The two inner spaces of "Two  Words" are kept.
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {" THEME ", "theme"},
        {"\tTheme\xc2\xa0", "theme"},             // tab and no-break space
        {"\xe3\x80\x80" "Font Size\xe2\x80\x83", "font size"}, // ideographic and em space
        {"bell\n", "bell\n"},                       // a line end is not trimmed
        {"  Two  Words ", "two  words"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SettingsFilter::normalized(c.query), c.normalized) << '"' << c.query << '"';
}

TEST(SettingsFilter, ShowsWhereTheKeywordsHoldTheQuery) {
    const char* appearance = "appearance theme font typeface family size cursor style blink block bar underline row "
                             "density compact comfortable colour color";
    const char* privacy = "privacy telemetry analytics usage crash report diagnostics anonymous opt in out data "
                          "sharing do not track donottrack environment policy terms of use legal";
    struct Case {
        const char* keywords;
        const char* query;
        bool shown;
    };
    // Matching is by substring, and an empty query matches. "bell\n" keeps its line end through
    // normalized(), so it misses keywords that do hold "bell".
    const Case cases[] = {
        {appearance, "", true},
        {appearance, "theme", true},
        {"theme colour color", "olo", true},         // inside a word
        {appearance, "font size", false},            // not side by side
        {"font size", "font size", true},
        {appearance, "xyz", false},
        {privacy, "report", true},
        {privacy, "share", false},                   // "sharing" holds it only from the other side
        {privacy, "reset", false},
        {privacy, "do not track", true},
        {"bell sound visual audible flash", "bell\n", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SettingsFilter::shows(c.keywords, SettingsFilter::normalized(c.query)), c.shown)
            << '"' << c.query << "\" in \"" << c.keywords << '"';
}

} // namespace
} // namespace zorvik
