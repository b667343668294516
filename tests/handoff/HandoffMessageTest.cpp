// The JSON form of the handoff messages: shapes, exact numbers, dates with
// fractions, and what decoding refuses.
#include "handoff/HandoffMessage.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

namespace zorvik {
namespace {

using namespace HandoffMessages;
using json = nlohmann::json;
using Time = HandoffMessages::Time;

// Counts from the epoch of Time, the same count the JSON carries: millis(1700000000000) is written
// as 1700000000000.
Time millis(std::int64_t ms) { return Time(std::chrono::milliseconds(ms)); }

// Sets the optional members that bareRecord() leaves out, so that between them the two records
// cover both the present and the absent form.
HandoffSessionRecord fullRecord() {
    HandoffSessionRecord r;
    r.id = "S-1";
    // 2^53 + 1, or 9007199254740993, is the first whole number a double cannot hold. Were it
    // passed through one on the way, it would come back as a neighbour.
    r.number = (std::int64_t(1) << 53) + 1;
    // The microseconds become the fraction of a millisecond count: 1700000000123.456 in the JSON.
    r.createdAt = millis(1700000000123) + std::chrono::microseconds(456);
    r.isScratch = true;
    r.ownerID = "S-0";
    r.profileName = "Work";
    r.command = "claude";
    r.title = "build “café”";
    r.customTitle = "mine";
    r.customTitleAt = millis(1700000001000);
    r.cwd = "/home/u/src";
    r.groupID = "G-1";
    r.color = "#ff8800";
    r.muted = true;
    r.verifiedAgent = AgentKind::codex;
    r.everReported = true;
    r.lastConversation = SavedConversation{"conv-1", AgentKind::claude};
    // A quarter of a second is an exact binary fraction, so the round trip can be compared for
    // equality without a tolerance.
    r.promptAnsweredAt = Time(std::chrono::seconds(1700000000) + std::chrono::milliseconds(250));
    r.claudeExitedAt = millis(1700000002000);
    r.notified = true;
    r.waitingToStart = true;
    return r;
}

// What is not set here keeps its default. Several cases build on this record by editing its JSON,
// so a new value here changes what they expect.
HandoffSessionRecord bareRecord() {
    HandoffSessionRecord r;
    r.id = "S-2";
    r.number = 2;
    r.createdAt = millis(1700000000000);
    r.title = "zsh";
    r.cwd = "/";
    return r;
}

// One group has a colour and the other has none, so both forms are written. The values are given
// by position: a member added or moved in the struct shifts those after it.
HandoffStoreRecord storeRecord() {
    return {{"S-1", "S-2"}, {{"G-1", "Agents", "#00ff00"}, {"G-2", "Other", std::nullopt}}, {"G-2"}, "S-1", {"S-1"},
            7, "{{10, 20}, {800, 600}}", true};
}

// One message of each kind, in the order of the names in the first test, which pairs the two lists
// by index. The binary strings carry their length because a literal would otherwise end at its
// first zero byte: the snapshot's 12 bytes are three odd ones, a blank and the eight of
// "snapshot". The Heartbeat holds the largest 64-bit count next to zero, to catch a detour through
// a signed or floating type.
const HandoffMessage every[] = {
    Hello{1, std::string(64, 'a'), "2.0.0", ScreenSnapshot::Bounds{1000000, 82000000, 600000000}},
    Welcome{storeRecord(), {fullRecord(), bareRecord()}, true, false, false, true, ScreenSnapshot::Bounds{200, 300, 400}},
    Refused{"badToken"},
    Prepared{std::vector<std::string>{"S-2", "S-1"}, true, true},
    Terminals{{{"S-1", 4242}, {"S-2", 4343}}, millis(1700000003000)},
    Snapshot{"S-1", std::string("\0\x01\xff snapshot", 12)},
    SnapshotsDone{},
    Ready{2, 35, true, true},
    Released{"{{1, 2}, {3, 4}}", std::nullopt},
    Heartbeat{9, {{"S-1", std::numeric_limits<std::uint64_t>::max()}, {"S-2", 0}}},
    Created{bareRecord(), 5151},
    Closed{"S-2"},
    Updated{HandoffStoreRecord{}, {}},
    Failed{"the sessions could not be rebuilt"},
    Commit{},
    Quitting{},
    TakeBack{{{"S-1", 1000}, {"S-2", 400}}},
    ScreenInPlace{"S-2"},
    ScreenTail{"S-2", std::string("\x1b[31mred\0\xff tail", 15)},
};

// Each message is an object with a single key, the name of its kind, whose value is itself an
// object even when the kind has no members.
TEST(HandoffMessage, EveryKindSurvivesTheRoundTripExactly) {
    const char* names[] = {"hello", "welcome", "refused", "prepared", "terminals", "snapshot", "snapshotsDone", "ready",
                           "released", "heartbeat", "created", "closed", "updated", "failed", "commit", "quitting",
                           "takeBack", "screenInPlace", "screenTail"};
    // Guards the pairing by index: a new kind needs an entry in both lists and a new count here.
    ASSERT_EQ(std::size(every), 19u);
    for (std::size_t i = 0; i < std::size(every); ++i) {
        const HandoffMessage& m = every[i];
        EXPECT_EQ(HandoffMessageJson::name(m), names[i]);
        const std::string text = HandoffMessageJson::encode(m);
        const json parsed = json::parse(text);
        ASSERT_EQ(parsed.size(), 1u) << text;
        EXPECT_TRUE(parsed.contains(names[i])) << text;
        EXPECT_TRUE(parsed[names[i]].is_object()) << text;
        EXPECT_EQ(HandoffMessageJson::decode(text), m) << text;
    }
}

TEST(HandoffMessage, WritesTheDocumentedShapes) {
    struct Case {
        HandoffMessage message;
        std::string text;
    };
    // A flag that is false is left out, but for the store's wasActive, which is written either
    // way. For firstScreens absence and emptiness differ: no list omits the key, an empty list
    // writes []. Members are filled by position, so Bounds{5, 6, 7} means 5 scrollback lines, 6
    // values and 7 bytes. Screen data travels as Base64, "ab" as "YWI=", and the list of terminals
    // goes under the key "_0".
    const Case cases[] = {
        // Without later screens both stay as a version that knows none of
        // them writes them; its reader ignores the members it does not know.
        {Prepared{}, R"({"prepared":{}})"},
        {Prepared{std::vector<std::string>{}}, R"({"prepared":{"firstScreens":[]}})"},
        {Prepared{std::nullopt, true, true}, R"({"prepared":{"givesScreensBack":true,"talliesReads":true}})"},
        {Prepared{std::vector<std::string>{"S-1"}, false, false, true},
         R"({"prepared":{"firstScreens":["S-1"],"screenTails":true}})"},
        {Welcome{{}, {}, true, true}, R"({"welcome":{"laterScreens":true,"screenTails":true,"sessions":[],"store":{)"
                                      R"("collapsedGroups":[],"groups":[],"order":[],"quickTerminalOpenFor":[],)"
                                      R"("sessionCounter":0,"wasActive":false}}})"},
        {ScreenInPlace{"S-1"}, R"({"screenInPlace":{"id":"S-1"}})"},
        {ScreenTail{"S-1", "ab"}, R"({"screenTail":{"data":"YWI=","id":"S-1"}})"},
        {ScreenTail{"S-1", ""}, R"({"screenTail":{"data":"","id":"S-1"}})"},
        {Welcome{}, R"({"welcome":{"sessions":[],"store":{"collapsedGroups":[],"groups":[],"order":[],)"
                    R"("quickTerminalOpenFor":[],"sessionCounter":0,"wasActive":false}}})"},
        {Welcome{{}, {}, true}, R"({"welcome":{"laterScreens":true,"sessions":[],"store":{"collapsedGroups":[],)"
                                R"("groups":[],"order":[],"quickTerminalOpenFor":[],"sessionCounter":0,"wasActive":false}}})"},
        {Closed{"S-9"}, R"({"closed":{"id":"S-9"}})"},
        {Released{}, R"({"released":{}})"},
        {Released{"{{1, 2}, {3, 4}}", "{{5, 6}, {7, 8}}"},
         R"({"released":{"windowClientArea":"{{5, 6}, {7, 8}}","windowFrame":"{{1, 2}, {3, 4}}"}})"},
        {Welcome{{}, {}, false, false, false, true},
         R"({"welcome":{"closedBeforeTrial":true,"sessions":[],"store":{"collapsedGroups":[],"groups":[],)"
         R"("order":[],"quickTerminalOpenFor":[],"sessionCounter":0,"wasActive":false}}})"},
        // Likewise a `ready` that does not offer the screens back.
        {Ready{1, 2}, R"({"ready":{"attached":1,"gapMilliseconds":2}})"},
        {Ready{1, 2, true}, R"({"ready":{"attached":1,"gapMilliseconds":2,"givesScreensBack":true}})"},
        {Ready{1, 2, false, true}, R"({"ready":{"attached":1,"gapMilliseconds":2,"takesControlSocket":true}})"},
        {TakeBack{{{"S-1", 400}}}, R"({"takeBack":{"scrollback":{"S-1":400}}})"},
        {Terminals{{{"S-1", 42}}, millis(1700000000000)},
         R"({"terminals":{"_0":[{"id":"S-1","pid":42}],"detachedAt":1700000000000}})"},
        {Hello{1, "tok", "2.0"}, R"({"hello":{"protocolVersion":1,"token":"tok","version":"2.0"}})"},
        // What a side reads of a screen; a version that names none reads
        // the fixed bounds.
        {Hello{1, "tok", "2.0", ScreenSnapshot::Bounds{5, 6, 7}},
         R"({"hello":{"protocolVersion":1,"screenBounds":{"bytes":7,"scrollbackLines":5,"values":6},)"
         R"("token":"tok","version":"2.0"}})"},
        {Snapshot{"S-1", "ab"}, R"({"snapshot":{"data":"YWI=","id":"S-1"}})"},
        {Heartbeat{3, {{"S-1", 18446744073709551615u}}},
         R"({"heartbeat":{"bytesRead":{"S-1":18446744073709551615},"sequence":3}})"},
    };
    // Both sides are parsed first, so the order of keys does not matter here. How a number is
    // spelled is not seen either; the text searches below look at that.
    for (const Case& c : cases)
        EXPECT_EQ(json::parse(HandoffMessageJson::encode(c.message)), json::parse(c.text)) << c.text;

    // Absent optionals are left out, never null; numbers keep every digit.
    const json bare = json::parse(HandoffMessageJson::encode(Created{bareRecord(), 1}))["created"]["record"];
    for (const char* key : {"ownerID", "profileName", "command", "customTitle", "customTitleAt", "groupID", "color",
                            "verifiedAgent", "lastConversation", "claudeExitedAt", "waitingToStart"})
        EXPECT_FALSE(bare.contains(key)) << key;
    // The exception to leaving things out: a time that was never set is still written, as 0.
    EXPECT_EQ(bare["promptAnsweredAt"], 0);
    const std::string full = HandoffMessageJson::encode(Created{fullRecord(), 1});
    // Searched for in the raw text, because a parsed number no longer shows with which digits it
    // was written.
    EXPECT_NE(full.find("\"number\":9007199254740993"), std::string::npos) << full;
    EXPECT_NE(full.find("\"createdAt\":1700000000123.456"), std::string::npos) << full;
}

// Unknown members are skipped at every level tried here, so another version may add some. Known
// ones must have the right type and range, and exactly one known kind must be present: "quitting"
// beside "x" decodes, beside "commit" it is refused.
TEST(HandoffMessage, DecodingRefusesWhatIsNotExactlyOneMessage) {
    struct Case {
        const char* text;
        std::optional<HandoffMessage> expected; // none: refused
        // Empty means that any HandoffMessageError will do; otherwise its text must match exactly.
        std::string failure = {};
    };
    const std::string bareJson = json::parse(HandoffMessageJson::encode(Created{bareRecord(), 1})).dump();
    // "notified" is required even when false, so taking it out must make the whole message fail.
    json withoutNotified = json::parse(bareJson);
    withoutNotified["created"]["record"].erase("notified");
    json withNulls = json::parse(bareJson);
    // For an optional member null reads the same as absent, and the unknown "extra" is passed
    // over, so the result still equals the bare record.
    withNulls["created"]["record"]["ownerID"] = nullptr;
    withNulls["created"]["record"]["extra"] = 1;
    json codexAgent = json::parse(bareJson);
    codexAgent["created"]["record"]["verifiedAgent"] = "codex";
    // Agent names are matched with their case: "codex" is known, "Codex" is refused rather than
    // read as no agent.
    json codexInCase = codexAgent;
    codexInCase["created"]["record"]["verifiedAgent"] = "Codex";
    // Kept in named strings because the table holds bare pointers into them; the c_str() of a
    // temporary would dangle by the time the loop reads it.
    const std::string withoutNotifiedText = withoutNotified.dump(), withNullsText = withNulls.dump(),
                      codexText = codexAgent.dump(), codexInCaseText = codexInCase.dump();
    HandoffSessionRecord codexRecord = bareRecord();
    codexRecord.verifiedAgent = AgentKind::codex;
    const std::string oneKey = "Invalid number of keys found, expected one.";

    // Null is accepted for an optional member such as firstScreens, but not for the body of a
    // message. Numbers are never bent to fit: a pid of 2147483648 is one past 32 bits, 1.5 is no
    // count and -1 no number of bytes read, and each refuses the message. Screen bounds may be
    // missing, but once given they must be complete and not zero, since a partial set does not
    // fall back to the fixed ones.
    const Case cases[] = {
        {R"({"quitting":{}})", Quitting{}},
        {R"({"quitting":{"x":1}})", Quitting{}},
        {R"({"quitting":{},"x":{}})", Quitting{}},
        {R"({"quitting":{},"commit":{}})", std::nullopt, oneKey},
        {R"({})", std::nullopt, oneKey},
        {R"({"prepared":null})", std::nullopt},
        {R"([{"prepared":{}}])", std::nullopt},
        {R"({"prepared":{})", std::nullopt},
        {R"({"prepared":{"firstScreens":["S-1"]}})", Prepared{std::vector<std::string>{"S-1"}}},
        {R"({"prepared":{"firstScreens":null}})", Prepared{}},
        {R"({"prepared":{"talliesReads":true}})", Prepared{std::nullopt, false, true}},
        {R"({"prepared":{"givesScreensBack":"yes"}})", std::nullopt},
        {R"({"prepared":{"firstScreens":"S-1"}})", std::nullopt},
        {R"({"prepared":{"firstScreens":[1]}})", std::nullopt},
        {R"({"terminals":{"_0":[],"detachedAt":5}})", Terminals{{}, millis(5)}},
        {R"({"terminals":{"_0":[{"id":"S","pid":2147483648}],"detachedAt":5}})", std::nullopt},
        {R"({"closed":{}})", std::nullopt},
        {R"({"closed":{"id":7}})", std::nullopt},
        {R"({"ready":{"attached":1.5,"gapMilliseconds":0}})", std::nullopt},
        {R"({"heartbeat":{"sequence":1,"bytesRead":{"S":-1}}})", std::nullopt},
        {R"({"snapshot":{"id":"S","data":"not base64!"}})", std::nullopt},
        {R"({"screenTail":{"id":"S","data":"not base64!"}})", std::nullopt},
        {R"({"screenTail":{"id":"S"}})", std::nullopt},
        {R"({"screenInPlace":{}})", std::nullopt},
        {R"({"hello":{"protocolVersion":1,"token":"t","version":"2"}})", Hello{1, "t", "2"}},
        {R"({"hello":{"protocolVersion":1,"token":"t","version":"2","screenBounds":null}})", Hello{1, "t", "2"}},
        {R"({"hello":{"protocolVersion":1,"token":"t","version":"2","screenBounds":{"scrollbackLines":0,)"
         R"("values":1,"bytes":1}}})",
         std::nullopt},
        {R"({"hello":{"protocolVersion":1,"token":"t","version":"2","screenBounds":{"values":1,"bytes":1}}})",
         std::nullopt},
        {R"({"hello":{"protocolVersion":1,"token":"t","version":"2","screenBounds":[1,2,3]}})", std::nullopt},
        // A welcome from a version that sends no tails offers none.
        {R"({"welcome":{"laterScreens":true,"sessions":[],"store":{"collapsedGroups":[],"groups":[],"order":[],)"
         R"("quickTerminalOpenFor":[],"sessionCounter":0,"wasActive":false}}})",
         Welcome{{}, {}, true, false}},
        {withNullsText.c_str(), Created{bareRecord(), 1}},
        {withoutNotifiedText.c_str(), std::nullopt},
        {codexText.c_str(), Created{codexRecord, 1}},
        {codexInCaseText.c_str(), std::nullopt},
    };
    for (const Case& c : cases) {
        if (c.expected) {
            EXPECT_EQ(HandoffMessageJson::decode(c.text), *c.expected) << c.text;
            continue;
        }
        // An exception of another type is not caught here and fails the test, so decoding has to
        // turn the errors of the JSON library into its own.
        try {
            HandoffMessageJson::decode(c.text);
            // Records the failure without throwing, so the remaining cases still run.
            ADD_FAILURE() << "decoded: " << c.text;
        } catch (const HandoffMessageError& e) {
            if (!c.failure.empty()) {
                EXPECT_EQ(std::string(e.what()), c.failure) << c.text;
            }
        }
    }
}

// The lines the running version asks to be given back come from its own
// scrollback setting, which a hand edit may have left past its range: they
// are held to this version's range, so no screen is captured beyond it.
TEST(HandoffMessage, ScrollbackAskedBackIsHeldToTheSettingsRange) {
    // Values out of range are moved to the nearest end instead of refusing the message: 5200000
    // becomes 200000, while 199 and -5 become 200. The ends themselves and 400 between them pass
    // unchanged.
    const HandoffMessage decoded = HandoffMessageJson::decode(
        R"({"takeBack":{"scrollback":{"huge":5200000,"top":200000,"quick":400,"low":199,"negative":-5}}})");
    // Must hold before std::get below, which throws when the variant contains another kind.
    ASSERT_TRUE(std::holds_alternative<TakeBack>(decoded));
    EXPECT_EQ(std::get<TakeBack>(decoded).scrollback,
              (std::map<std::string, std::int64_t>{
                  {"huge", 200000}, {"top", 200000}, {"quick", 400}, {"low", 200}, {"negative", 200}}));
}

TEST(HandoffMessage, LongTextsAndSnapshotsSurviveWhateverTheyHold) {
    std::string snapshot(300000, '\0');
    // 131 is odd, so any 256 bytes in a row take each byte value once, zero and the invalid UTF-8
    // ones included.
    for (std::size_t i = 0; i < snapshot.size(); ++i)
        snapshot[i] = char(i * 131);
    HandoffSessionRecord r = bareRecord();
    r.title = std::string(10000, 't');                            // plain
    r.cwd = std::string(5000, 'c') + "\"quoted\\\" \n" + "é";  // escapes and UTF-8
    r.command = std::string(5000, ' ') + "\\";                   // ends in a backslash
    Heartbeat beat{1, {{std::string(5000, 'k'), 5}}};            // a long key
    for (const HandoffMessage& m : {HandoffMessage(Snapshot{"S-1", snapshot}), HandoffMessage(Created{r, 1}),
                                    HandoffMessage(beat), HandoffMessage(Snapshot{"S-2", ""})}) {
        // The same text is used for three checks: its form, its decoding, and for snapshots its
        // equality with what encodeSnapshot writes. The two ways of encoding must therefore stay
        // identical to the byte.
        const std::string text = HandoffMessageJson::encode(m);
        // The library's dump() sorts keys and adds no whitespace, so the encoder has to write its
        // members in sorted order too, "data" before "id".
        EXPECT_EQ(json::parse(text).dump(), text) << "compact JSON";
        EXPECT_EQ(HandoffMessageJson::decode(text), m);
        // The sender writes a screen's message from the encoded bytes as they are.
        if (const auto* s = std::get_if<Snapshot>(&m))
            EXPECT_EQ(HandoffMessageJson::encodeSnapshot(s->id, {reinterpret_cast<const std::uint8_t*>(s->data.data()),
                                                                 s->data.size()}),
                      text);
    }
    // Another order of keys, and whitespace, read the same.
    const std::string data = json::parse(HandoffMessageJson::encode(Snapshot{"S-1", snapshot}))["snapshot"]["data"];
    const std::string reordered = "{ \"snapshot\" : { \"data\" : \"" + data + "\" , \"id\" : \"S-1\" } }";
    EXPECT_EQ(HandoffMessageJson::decode(reordered), HandoffMessage(Snapshot{"S-1", snapshot}));
    // 300000 bytes divide evenly by three and give 400000 Base64 characters without padding. One
    // "=" more makes the length no multiple of four, which must be refused and not ignored.
    EXPECT_THROW(HandoffMessageJson::decode("{\"snapshot\":{\"id\":\"S\",\"data\":\"" + data + "=\"}}"),
                 HandoffMessageError);
}

TEST(HandoffMessage, SnapshotBytesDecodedOverThePayloadKeepEveryField) {
    // Long Base64 is decoded over the received text itself: whatever the
    // order of the fields, a long id, padding or a bad last character.
    auto bytes = [](std::size_t n) {
        // The length goes into the content as well, so payloads of different sizes differ from
        // their first byte on, unless the sizes are a multiple of 256 apart.
        std::string s(n, '\0');
        for (std::size_t i = 0; i < n; ++i)
            s[i] = char(i * 37 + n);
        return s;
    };
    const std::string longId(5000, 'i');
    struct Case {
        std::string id;
        std::size_t size;
        bool idFirst;
    };
    // Every three bytes make four characters, so the small sizes lie around 4096 encoded
    // characters: 3068 gives 4092, 3071 and 3072 give 4096, and 3073 gives 4100. They also cover
    // each padding: 3072 and 300000 have none, 3071 and 300002 end in one "=", 3073 and 300001 in
    // two.
    const Case cases[] = {{"S-1", 3068, false}, {"S-1", 3071, false}, {"S-1", 3072, true}, {"S-1", 3073, true},
                          {"S-1", 300000, true},
                          {"S-1", 300001, false}, {longId, 300002, true}, {longId, 300000, false}};
    for (const Case& c : cases) {
        const std::string data = bytes(c.size);
        // Only the Base64 is taken from the encoder; the message around it is put together by
        // hand, since the encoder writes the fields in one order only.
        const std::string base64 =
            json::parse(HandoffMessageJson::encode(Snapshot{"x", data}))["snapshot"]["data"].get<std::string>();
        const std::string idField = "\"id\":\"" + c.id + "\"", dataField = "\"data\":\"" + base64 + "\"";
        const std::string text =
            "{\"snapshot\":{" + (c.idFirst ? idField + "," + dataField : dataField + "," + idField) + "}}";
        const std::string label = std::to_string(c.size) + (c.idFirst ? " id first" : " data first");
        EXPECT_EQ(HandoffMessageJson::decode(text), HandoffMessage(Snapshot{c.id, data})) << label;
        std::string broken = text;
        // Padding takes at most the last two characters, so the fifth from the end is always data:
        // the last character of the group before the final one. An error this late shows that the
        // check runs to the end of the payload.
        broken[broken.find(base64) + base64.size() - 5] = '*';
        EXPECT_THROW(HandoffMessageJson::decode(broken), HandoffMessageError) << label;
    }
}

TEST(HandoffMessage, OneCharacterToUnescapeAnywhereInALongTextIsFound) {
    // Long texts are checked eight bytes at a time: whichever lane or tail
    // byte holds the character, it must still come back as it went.
    const std::string odd[] = {"\\", "\x1f", "\x01", "\x7f", "\"", "\xc3\xa9", "~", " "};
    HandoffSessionRecord r = bareRecord();
    for (const std::string& c : odd) {
        // Offsets 0 to 7 try each place in the first eight bytes, 8 the start of the next, and the
        // last three the end of the title.
        for (std::size_t at : {0, 1, 2, 3, 4, 5, 6, 7, 8, 4090, 4093, 4095}) {
            r.title = std::string(4096, 'a');
            // Replaces a single "a", so the two-byte character makes the title 4097 bytes long.
            // Put at 4095, its second byte falls outside the 512 full groups of eight.
            r.title.replace(at, 1, c);
            EXPECT_EQ(HandoffMessageJson::decode(HandoffMessageJson::encode(Created{r, 1})), HandoffMessage(Created{r, 1}))
                << "character " << json(c).dump() << " at " << at;
        }
    }
}

TEST(HandoffMessage, ATextThatIsNotUtf8IsNotWritten) {
    HandoffSessionRecord r = bareRecord();
    // Three ways to be invalid: a byte that never occurs in UTF-8, a two-byte character cut off
    // after its first byte, and a surrogate (U+D800) encoded as if it were a character.
    for (const char* bad : {"\xff", "caf\xc3", "\xed\xa0\x80"}) {
        r.title = bad;
        EXPECT_THROW(HandoffMessageJson::encode(Created{r, 1}), HandoffMessageError);
        // The bad record comes after a good one, so the check has to reach every record of a list,
        // and the error must end the whole message instead of leaving the record out.
        EXPECT_THROW(HandoffMessageJson::encode(Updated{{}, {bareRecord(), r}}), HandoffMessageError);
    }
}

// A "created" message as the sending version writes it: read and written
// again, it keeps every byte, and its times are the instants it names.
TEST(HandoffMessage, AWrittenMessageKeepsItsBytesThroughTheRoundTrip) {
    std::ifstream in(std::string(ZORVIK_FIXTURES_DIR) + "/records/handoff-created.json");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The encoder writes no line end, so one at the end of the file would spoil the comparison of
    // bytes.
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    // A file that cannot be opened also gives an empty text, so a wrong fixture path stops here
    // and not with a decoding error.
    ASSERT_FALSE(text.empty());
    const HandoffMessage message = HandoffMessageJson::decode(text);
    // Compared as text and not as parsed JSON: the order of keys and the spelling of each number
    // count too.
    EXPECT_EQ(HandoffMessageJson::encode(message), text);
    const auto& record = std::get<Created>(message).record;
    // Seconds with six decimals: the nearest double is within a microsecond.
    const auto answered = record.promptAnsweredAt - Time(std::chrono::seconds(1765650000) + std::chrono::microseconds(123456));
    // Near 1765650000 seconds neighbouring doubles lie about 0.24 microseconds apart, so .123456
    // cannot be met exactly, but a correct reading stays well within the limit.
    EXPECT_LT(std::chrono::abs(answered), std::chrono::microseconds(1));
    EXPECT_EQ(record.createdAt, millis(1765650000123));
    // Written in milliseconds, 250 microseconds is .25 and the 500 below is .5. A double holds
    // both exactly, so these times are compared without a tolerance.
    EXPECT_EQ(record.customTitleAt, millis(1765650000999) + std::chrono::microseconds(250));
    EXPECT_EQ(record.claudeExitedAt, millis(1765650001000) + std::chrono::microseconds(500));
}

// The round trips above prove something only if equality looks inside the records. Here the two
// stores differ in nothing but the order of two sessions, and that must be enough, also when they
// are wrapped in a message.
TEST(HandoffMessage, RecordsCompareFieldByField) {
    HandoffStoreRecord a = storeRecord(), b = storeRecord();
    std::swap(b.order[0], b.order[1]);
    EXPECT_NE(a, b);
    EXPECT_NE(HandoffMessage(Updated{a, {}}), HandoffMessage(Updated{b, {}}));
    EXPECT_EQ(HandoffMessage(Updated{a, {}}), HandoffMessage(Updated{storeRecord(), {}}));
}

} // namespace
} // namespace zorvik
