// Typed fields of parsed JSON under the two policies: the lenient one takes
// a value of another type as absent; the strict one takes a missing key or
// a null as absent and refuses another type, naming where it was.
#include "platform/JsonField.h"

#include <gtest/gtest.h>

#include <functional>

namespace zorvik {
namespace {

using nlohmann::json;

TEST(JsonField, LenientTakesAnotherTypeAsAbsent) {
    // The value of big is 2^64 - 1, which fits an unsigned 64-bit integer but not a signed one.
    const json j = json::parse(R"({"s": "text", "n": 3, "big": 18446744073709551615, "f": 2.0,
                                   "t": true, "no": false, "o": {}, "a": [], "null": null})");
    // Text, objects, arrays and members come back as pointers, null when absent, while numbers
    // come back as optionals. The dereference here relies on s being there as text.
    EXPECT_EQ(*JsonField::string(j, "s"), "text");
    EXPECT_EQ(JsonField::string(j, "n"), nullptr);
    EXPECT_EQ(JsonField::string(j, "missing"), nullptr);
    EXPECT_EQ(JsonField::integer(j, "n"), 3);
    EXPECT_EQ(JsonField::integer(j, "big"), std::nullopt);
    // The lenient integer does not convert: 2.0 is stored as floating point and counts as absent.
    // The other direction is allowed, as number reads the integer 3 as 3.0.
    EXPECT_EQ(JsonField::integer(j, "f"), std::nullopt);
    EXPECT_EQ(JsonField::integer(j, "s"), std::nullopt);
    EXPECT_EQ(JsonField::number(j, "n"), 3.0);
    EXPECT_EQ(JsonField::number(j, "f"), 2.0);
    EXPECT_EQ(JsonField::number(j, "s"), std::nullopt);
    EXPECT_EQ(JsonField::number(j, "null"), std::nullopt);
    EXPECT_TRUE(JsonField::isTrue(j, "t"));
    EXPECT_FALSE(JsonField::isTrue(j, "no"));
    // With just two answers, isTrue cannot tell a false from a text or another type.
    EXPECT_FALSE(JsonField::isTrue(j, "s"));
    EXPECT_NE(JsonField::object(j, "o"), nullptr);
    EXPECT_EQ(JsonField::object(j, "a"), nullptr);
    EXPECT_NE(JsonField::array(j, "a"), nullptr);
    // member looks at the key and not at the type, so a key holding null gives a pointer to that
    // null, where a missing key gives a null pointer.
    EXPECT_EQ(JsonField::member(j, "null")->is_null(), true);
    // Asking something other than an object for a key is no error; it finds nothing.
    EXPECT_EQ(JsonField::member(json::array(), "s"), nullptr);
}

TEST(JsonField, StrictTakesNullAsAbsentAndNamesWhatItRefused) {
    const json j = json::parse(R"({"s": "text", "n": 3, "whole": 4.0, "half": 4.5, "big": 18446744073709551615,
                                   "t": true, "names": ["a", "b", 7], "list": ["a", "b"], "null": null})");
    EXPECT_EQ(JsonField::strictText(j, "s"), "text");
    EXPECT_EQ(JsonField::strictText(j, "null"), std::nullopt);
    EXPECT_EQ(JsonField::strictText(j, "missing"), std::nullopt);
    EXPECT_EQ(JsonField::strictFlag(j, "t"), true);
    EXPECT_EQ(JsonField::strictInteger(j, "n"), 3);
    // Unlike the lenient reader, the strict one takes a floating-point value that is whole: 4.0
    // reads as 4, while 4.5 is refused below.
    EXPECT_EQ(JsonField::strictInteger(j, "whole"), 4);
    EXPECT_EQ(JsonField::strictNumber(j, "half"), 4.5);
    EXPECT_EQ(JsonField::strictTexts(j, "list"), (std::vector<std::string>{"a", "b"}));
    // strictArray checks the container alone, so names passes with its 7 among the texts.
    // strictTexts checks the elements as well and refuses the same list below.
    EXPECT_EQ(JsonField::strictArray(j, "names")->size(), 3u);
    EXPECT_EQ(JsonField::strictArray(j, "null"), nullptr);
    EXPECT_EQ(JsonField::strictArray(j, "missing"), nullptr);

    struct Case {
        const char* name;
        std::function<void()> read;
        const char* path;
    };
    // The path is the key, with a zero-based index added when an element is at fault: the 7 is the
    // third entry of names, hence names[2]. The big integer, merely absent to the lenient reader,
    // is a refusal here.
    const Case refusals[] = {
        {"text of a number", [&] { (void)JsonField::strictText(j, "n"); }, "n"},
        {"flag of a text", [&] { (void)JsonField::strictFlag(j, "s"); }, "s"},
        {"integer with a fraction", [&] { (void)JsonField::strictInteger(j, "half"); }, "half"},
        {"integer too large", [&] { (void)JsonField::strictInteger(j, "big"); }, "big"},
        {"number of a text", [&] { (void)JsonField::strictNumber(j, "s"); }, "s"},
        {"texts of a text", [&] { (void)JsonField::strictTexts(j, "s"); }, "s"},
        {"texts with a number", [&] { (void)JsonField::strictTexts(j, "names"); }, "names[2]"},
        {"array of a text", [&] { (void)JsonField::strictArray(j, "s"); }, "s"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        // Each read has to throw Refused; an exception of another type is not caught here and
        // fails the test. The path must match exactly, while the message need only contain it.
        try {
            c.read();
            ADD_FAILURE() << "not refused";
        } catch (const JsonField::Refused& refused) {
            EXPECT_EQ(refused.path(), c.path);
            EXPECT_NE(std::string(refused.what()).find(c.path), std::string::npos) << refused.what();
        }
    }
}

TEST(JsonField, AStrictRecordIsWholeOrNone) {
    // A null or missing name becomes a dash, so the reader still yields a record; a name of
    // another type makes strictText throw.
    auto named = [](const json& v) { return JsonField::strictText(v, "name").value_or("-"); };
    EXPECT_EQ(JsonField::strictRecord(json::parse(R"({"name": "a"})"), named), "a");
    EXPECT_EQ(JsonField::strictRecord(json::parse(R"({"name": null})"), named), "-");
    // The refusal thrown inside the reader does not leave strictRecord: it turns into nullopt, so
    // one bad field costs the whole record.
    EXPECT_EQ(JsonField::strictRecord(json::parse(R"({"name": 1})"), named), std::nullopt);
    EXPECT_EQ(JsonField::strictRecord(json::parse(R"(["name"])"), named), std::nullopt);
    // Text that does not parse raises nothing in parseObject, and what it returns is not accepted
    // as a record.
    EXPECT_EQ(JsonField::strictRecord(JsonField::parseObject("not json"), named), std::nullopt);
}

TEST(JsonField, RequiredTextsAreAllThereOrNone) {
    using Texts = std::array<std::string, 2>;
    // The texts come back in the order of the keys asked for, one array slot for each key.
    EXPECT_EQ(JsonField::strictRequiredTexts(json::parse(R"({"a": "1", "b": "2"})"), {"a", "b"}), (Texts{"1", "2"}));
    EXPECT_EQ(JsonField::strictRequiredTexts(json::parse(R"({"a": "1", "b": null})"), {"a", "b"}), std::nullopt);
    EXPECT_EQ(JsonField::strictRequiredTexts(json::parse(R"({"b": "2"})"), {"a", "b"}), std::nullopt);
    // A wrong type after a missing key is still refused.
    try {
        (void)JsonField::strictRequiredTexts(json::parse(R"({"b": 2})"), {"a", "b"});
        ADD_FAILURE() << "a number where a text belongs was taken";
    } catch (const JsonField::Refused& refused) {
        // The missing a alone would give nullopt, so b must still be read after it for this
        // refusal to arise.
        EXPECT_EQ(refused.path(), "b");
    }
}

} // namespace
} // namespace zorvik
