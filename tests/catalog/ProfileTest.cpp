/*
 * Pins down how profiles and their ids move between text, JSON and memory. Reading gives an empty
 * result for input it can't accept, so the tests check that a value came back before looking
 * inside it. An id is read in either letter case but written in upper case, which lets both
 * spellings name the same profile. Folder names are checked under a temporary home, because a bare
 * tilde takes its name from there.
 */
#include "catalog/Profile.h"
#include "catalog/Uuid.h"

#include "TempHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_set>

using namespace zorvik;
using json = nlohmann::json;

TEST(Uuid, TextFormRoundTripsInEitherCase) {
    auto u = Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->toString(), "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(Uuid::parse(u->toString()), u);

    // In order: empty, one digit short, no hyphens, a non-hex "g", an underscore for the last
    // hyphen, braces, a leading space. Parsing neither trims nor repairs its input.
    for (const char* bad : {"", "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5bd9cb469fa16570867728950e",
                            "0f8fad5b-d9cb-469f-a165-70867728950g", "0f8fad5b-d9cb-469f-a165_70867728950e",
                            "{0f8fad5b-d9cb-469f-a165-70867728950e}", " 0f8fad5b-d9cb-469f-a165-70867728950e"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Uuid::parse(bad));
    }
}

TEST(Uuid, RandomIdsAreVersionFourAndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string text = Uuid::random().toString();
        ASSERT_EQ(text.size(), 36u);
        // With digit groups of 8, 4, 4, 4 and 12, index 14 (8+1+4+1) opens the third group and
        // holds the version. Index 19 opens the fourth, whose top two bits are binary 10, leaving
        // only 8, 9, A or B.
        EXPECT_EQ(text[14], '4');
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
        EXPECT_EQ(text, Uuid::parse(text)->toString()); // upper case only
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(Profile, FolderName) {
    test::TempHome home; // HOME is <tmp>/<random name>
    const std::string homeName = home.path().filename().string();
    struct Case { std::string path, name; };
    const Case cases[] = {
        {"~/src/web", "web"},
        {"/Users/me/project/", "project"},
        {"/Users/me/project//", "project"},
        {"~", homeName},
        {"~/", homeName},
        {"/", "Profile"},
        {"//", "Profile"},
        {"", "Profile"},
        {"relative/dir", "dir"},
        {"single", "single"},
        {"~no-such-user-zorvik/x", "x"},
        {"/a/with space", "with space"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Profile::folderName(c.path), c.name);
    }
}

TEST(Profile, JsonFormRoundTrips) {
    Profile plain{Uuid::random(), "web", "/home/me/web", std::nullopt};
    json j = plain.toJson();
    EXPECT_FALSE(j.contains("command")); // absent, not null
    EXPECT_EQ(j["id"], plain.id.toString());
    EXPECT_EQ(Profile::fromJson(j), plain);

    Profile agent{Uuid::random(), "agent", "/srv", "claude --resume x"};
    EXPECT_EQ(Profile::fromJson(agent.toJson()), agent);
    // An empty command still counts as a command, so it must not compare equal to having none.
    EXPECT_NE(plain, (Profile{plain.id, plain.name, plain.cwd, ""}));
    EXPECT_NE(plain, (Profile{plain.id, plain.name, plain.cwd, "claude"}));

    // Lower-case ids name the same profile; other keys are ignored; a
    // null command is no command.
    json lower = {{"id", "0f8fad5b-d9cb-469f-a165-70867728950e"}, {"name", "n"}, {"cwd", "/"},
                  {"command", nullptr}, {"colour", "red"}};
    auto read = Profile::fromJson(lower);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->id, *Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    EXPECT_FALSE(read->command);
    EXPECT_EQ(read->toJson()["id"], "0F8FAD5B-D9CB-469F-A165-70867728950E");
}

TEST(Profile, UnreadableObjectsAreRefused) {
    const json good = {{"id", "0F8FAD5B-D9CB-469F-A165-70867728950E"}, {"name", "n"}, {"cwd", "/"}};
    ASSERT_TRUE(Profile::fromJson(good));
    // Both helpers change a single key in a copy of the accepted object, so a refusal can only be
    // due to that key.
    auto without = [&](const char* key) { json j = good; j.erase(key); return j; };
    auto with = [&](const char* key, json v) { json j = good; j[key] = v; return j; };
    const json bad[] = {
        without("id"), without("name"), without("cwd"),
        with("id", "not-a-uuid"), with("id", 7), with("name", nullptr), with("cwd", json::array()),
        with("command", 3), json::array(), json("profile"),
    };
    for (const json& j : bad) {
        SCOPED_TRACE(j.dump());
        EXPECT_FALSE(Profile::fromJson(j));
    }
}

TEST(Profile, HashAgreesWithEquality) {
    Uuid id = Uuid::random();
    Profile a{id, "n", "/x", std::nullopt};
    Profile b{id, "n", "/x", std::nullopt};
    Profile c{id, "n", "/x", "cmd"};
    std::hash<Profile> h;
    EXPECT_EQ(h(a), h(b));
    // The set drops b as a duplicate of a, while c stays because its command differs. Unequal
    // profiles may share a hash, so h(c) is not compared.
    std::unordered_set<Profile> set{a, b, c};
    EXPECT_EQ(set.size(), 2u);
}
