// Reading the text values of a bundle's Info.plist.
#include "platform/InfoPlist.h"

#include <gtest/gtest.h>

namespace zorvik {
namespace {

using Values = std::map<std::string, std::string>;

// Each row compares the whole result of InfoPlist::parse, so an extra key fails it just as a
// missing one does.
TEST(InfoPlist, TopLevelTextValues) {
    struct Case {
        const char* name;
        std::string xml;
        // An empty map is a readable dictionary without text values; nullopt is a document that
        // gives no dictionary at all.
        std::optional<Values> values;
    };
    // In the first row the integer and the nested dictionary are left out, Inner included, and the
    // escaped ampersand comes back decoded. The row cut short expects nothing, not even an
    // unfinished value for A.
    const Case cases[] = {
        {"a bundle's",
         R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>CFBundleIdentifier</key><string>com.zorvik.terminal</string>
  <key>CFBundleShortVersionString</key><string>1.4.0</string>
  <key>LSMinimumSystemVersion</key><integer>14</integer>
  <key>Nested</key><dict><key>Inner</key><string>x</string></dict>
  <key>Escaped</key><string>a &amp; b</string>
</dict></plist>)",
         Values{{"CFBundleIdentifier", "com.zorvik.terminal"}, {"CFBundleShortVersionString", "1.4.0"},
                {"Escaped", "a & b"}}},
        {"empty dictionary", "<plist><dict/></plist>", Values{}},
        {"an array at the top", "<plist><array><string>x</string></array></plist>", std::nullopt},
        {"not a property list", "<html><dict/></html>", std::nullopt},
        {"cut short", "<plist><dict><key>A</key><string>b", std::nullopt},
        {"not XML", "{\"CFBundleIdentifier\": \"x\"}", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InfoPlist::parse(c.xml), c.values);
    }
}

} // namespace
} // namespace zorvik
