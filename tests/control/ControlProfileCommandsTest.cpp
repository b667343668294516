/*
 * Creates, lists, updates, deletes and launches profiles through command requests, then checks
 * both the JSON reply and what the store holds. The fixture's helper turns plain arguments into a
 * "create" request, and the other actions are sent directly with `ask`. Refused requests are
 * compared with their full error sentence, and the store is counted afterwards to show that they
 * changed nothing. Steps inside a test build on each other, so their order matters.
 */
#include "ControlTestSupport.h"

namespace zorvik::test {
namespace {

using json = nlohmann::json;

class ControlProfileTest : public ControlSocketTest {
protected:
    json create(const json& args) {
        json a = args;
        // Set after the copy, so "create" wins over an "action" already in `args`.
        a["action"] = "create";
        return ask("manage_profile", a);
    }
};

TEST_F(ControlProfileTest, CreateListUpdateDelete) {
    std::filesystem::create_directories(home.path() / "proj");
    // The padding and the tilde are deliberate input: "  Build  " must come back as "Build", "
    // make -j4 " as "make -j4", and "~/proj" as the full path under the test home.
    json reply = create({{"name", "  Build  "}, {"cwd", "~/proj"}, {"command", " make -j4 "}});
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    const json created = reply["result"];
    EXPECT_EQ(created["name"], "Build");
    EXPECT_EQ(created["cwd"], (home.path() / "proj").string());
    EXPECT_EQ(created["command"], "make -j4");
    const std::string id = created["id"];
    EXPECT_EQ(id, store->config().profiles().at(0).id.toString()); // upper-case UUID text

    // Without a name: the folder's name, made unique by the store; without a
    // folder: the default directory; no command key when there is none.
    json second = create({{"cwd", "~/proj"}})["result"];
    EXPECT_EQ(second["name"], "proj");
    EXPECT_FALSE(second.contains("command"));
    json third = create(json::object())["result"];
    EXPECT_EQ(third["cwd"], store->config().defaultDirectory());

    reply = ask("list_profiles");
    ASSERT_EQ(reply["result"]["profiles"].size(), 3u);
    // The listed entry must equal the whole create reply, so both answers have to keep the same
    // keys and values.
    EXPECT_EQ(reply["result"]["profiles"][0], created);

    // Update by name in other letter case.
    reply = ask("manage_profile", {{"action", "update"}, {"id", "bUILD"}, {"name", "proj"}, {"cwd", "~"}});
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(reply["result"]["name"], "proj"); // no uniqueness rule here
    EXPECT_EQ(reply["result"]["cwd"], home.path().string());
    EXPECT_EQ(reply["result"]["command"], "make -j4"); // no "command": it stays
    // Two profiles are now called "proj", so the steps below use `id`, which still singles out the
    // first.
    EXPECT_EQ(store->config().profiles().at(0).name, "proj");

    // A blank command clears it.
    reply = ask("manage_profile", {{"action", "update"}, {"id", id}, {"command", "   "}});
    EXPECT_FALSE(reply["result"].contains("command"));
    EXPECT_FALSE(store->config().profiles().at(0).command.has_value());

    reply = ask("manage_profile", {{"action", "delete"}, {"id", id}});
    // The reply gives the name held at deletion, "proj" and not the original "Build". The extra
    // parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(reply["result"], (json{{"deleted", true}, {"name", "proj"}}));
    EXPECT_EQ(store->config().profiles().size(), 2u);
}

TEST_F(ControlProfileTest, Refusals) {
    // One existing profile lets the count at the end expose both a stray create and a stray
    // delete.
    create({{"name", "Only"}});
    // Actions are matched exactly, so "Create" is refused, although profile names are found in any
    // letter case. An id of blanks counts as no id at all.
    const std::vector<std::pair<json, std::string>> cases = {
        {json::object(), "manage_profile needs a \"action\"."},
        {{{"action", "Create"}}, "manage_profile action must be create, update or delete."},
        {{{"action", "rename"}}, "manage_profile action must be create, update or delete."},
        {{{"action", "update"}}, "manage_profile needs a \"id\"."},
        {{{"action", "delete"}, {"id", "  "}}, "manage_profile needs a \"id\"."},
        {{{"action", "update"}, {"id", "Other"}}, "No profile \u201COther\u201D. Call list_profiles for the current ones."},
    };
    for (const auto& [args, sentence] : cases)
        EXPECT_EQ(error(ask("manage_profile", args)), sentence) << args.dump();
    EXPECT_EQ(error(ask("launch_profile")), "launch_profile needs a \"id\".");
    EXPECT_EQ(error(ask("launch_profile", {{"id", "nope"}})),
              "No profile \u201Cnope\u201D. Call list_profiles for the current ones.");
    EXPECT_EQ(store->config().profiles().size(), 1u);
    EXPECT_TRUE(store->owned.empty());
}

// A profile's name, folder and command refuse control characters; its
// command alone may hold a tab.
TEST_F(ControlProfileTest, ControlCharactersAreRefusedAndATabInACommandIsKept) {
    using namespace std::string_literals;
    const json made = create({{"name", "Work"}, {"command", "echo\tready"}});
    ASSERT_EQ(made["ok"], true) << made.dump();
    const std::string id = made["result"]["id"];
    // The local name hides the fixture's `home`, hence `this->` on the right-hand side.
    const std::string home = this->home.path().string();
    // The `s` suffix keeps the bytes after a NUL; a plain literal would reach the request as just
    // "make". The first offending character is the one reported: U+001B, though U+0007 follows it.
    // An update that sends no name is reported under the stored one, "Work".
    const std::vector<std::pair<json, std::string>> cases = {
        {{{"action", "create"}, {"name", "Build"}, {"command", "make\0; rm -rf ~"s}},
         "The profile \u201cBuild\u201d's command can't hold a control character (U+0000)."},
        {{{"action", "create"}, {"name", "Bu\x1b]0;x\x07ild"}},
         "A profile's name can't hold a control character (U+001B)."},
        {{{"action", "create"}, {"name", "Tabbed\tName"}}, "A profile's name can't hold a control character (U+0009)."},
        {{{"action", "create"}, {"name", "Folder"}, {"cwd", home + "\0/x"s}},
         "The profile \u201cFolder\u201d's folder can't hold a control character (U+0000)."},
        {{{"action", "update"}, {"id", id}, {"command", "make\nrm -rf ~"}},
         "The profile \u201cWork\u201d's command can't hold a control character (U+000A)."},
        {{{"action", "update"}, {"id", id}, {"name", "W\0ork"s}}, "A profile's name can't hold a control character (U+0000)."},
    };
    for (const auto& [args, sentence] : cases)
        EXPECT_EQ(error(ask("manage_profile", args)), sentence) << args.dump();
    // Still the single profile from the start, with its old name and command: refused creates
    // added nothing and refused updates left no partial change.
    ASSERT_EQ(store->config().profiles().size(), 1u);
    EXPECT_EQ(store->config().profiles()[0].name, "Work");
    EXPECT_EQ(store->config().profiles()[0].command, "echo\tready");
}

TEST_F(ControlProfileTest, LaunchStartsTheProfileAndAnswersWithTheSession) {
    std::filesystem::create_directories(home.path() / "site");
    create({{"name", "Site"}, {"cwd", "~/site"}, {"command", "npm start"}});
    // "SITE" finds "Site", so launching ignores letter case as updating does.
    const json reply = ask("launch_profile", {{"id", "SITE"}});
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    ASSERT_EQ(store->owned.size(), 1u);
    Session& session = *store->owned[0];
    EXPECT_EQ(reply["result"]["id"], session.id());
    EXPECT_EQ(reply["result"]["title"], session.displayTitle());
    EXPECT_EQ(reply["result"]["focused"], true);
    // Each entry is an optional, so this must hold before the dereferences below.
    ASSERT_TRUE(store->spawnedProfiles.at(0).has_value());
    EXPECT_EQ(store->spawnedProfiles[0]->name, "Site");
    EXPECT_EQ(store->spawnedProfiles[0]->command, "npm start");
    EXPECT_EQ(store->spawnedProfiles[0]->cwd, (home.path() / "site").string());
    EXPECT_EQ(store->toasts.back(), "An agent launched \u201CSite\u201D");
}

} // namespace
} // namespace zorvik::test
