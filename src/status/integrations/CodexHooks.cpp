// Asking `codex app-server` which hooks it knows, and writing trust for the
// plugin's hooks into config.toml.

#include "status/integrations/CodexIntegration.h"

#include "platform/AppVersion.h"
#include "platform/JsonField.h"
#include "status/integrations/CodexConfigToml.h"
#include "status/integrations/IntegrationFiles.h"

#include <nlohmann/json.hpp>

#include <map>
#include <set>

namespace zorvik {

namespace fs = std::filesystem;

namespace {

// Each complete line of the output, in order.
template <typename Fn>
void forEachLine(std::string_view output, Fn&& fn) {
    while (!output.empty()) {
        const auto nl = output.find('\n');
        if (nl == std::string_view::npos)
            return; // a line still being written
        std::string_view line = output.substr(0, nl);
        output.remove_prefix(nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty() && fn(line))
            return;
    }
}

bool isReplyOne(const nlohmann::json& j) { return JsonField::number(j, "id") == 1.0; }

std::optional<std::vector<CodexIntegration::HookEntry>> hooksIn(const nlohmann::json& reply) {
    const auto* result = JsonField::object(reply, "result");
    const auto* data = result ? JsonField::array(*result, "data") : nullptr;
    if (!data)
        return std::nullopt;
    for (const auto& element : *data)
        if (!element.is_object())
            return std::nullopt;
    std::vector<CodexIntegration::HookEntry> out;
    for (const auto& element : *data) {
        const auto* hooks = JsonField::array(element, "hooks");
        if (!hooks)
            continue;
        for (const auto& hook : *hooks) {
            const std::string* key = JsonField::string(hook, "key");
            const std::string* hash = JsonField::string(hook, "currentHash");
            if (!key || !hash)
                continue;
            const std::string* plugin = JsonField::string(hook, "pluginId");
            const std::string* trust = JsonField::string(hook, "trustStatus");
            const std::string* source = JsonField::string(hook, "sourcePath");
            out.push_back({*key, *hash, plugin ? *plugin : "", trust && *trust == "trusted", source ? *source : ""});
        }
    }
    return out;
}

// Every regular file below `root` by relative path, with its contents; none
// when something there is not a plain file or folder, or cannot be read.
std::optional<std::map<std::string, std::string>> treeContents(const fs::path& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, ec);
    if (ec)
        return std::nullopt;
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec)
            return std::nullopt;
        const auto status = it->symlink_status(ec);
        if (ec || fs::is_symlink(status))
            return std::nullopt;
        if (fs::is_directory(status))
            continue;
        if (!fs::is_regular_file(status))
            return std::nullopt;
        const auto contents = IntegrationFiles::readFile(it->path());
        if (!contents)
            return std::nullopt;
        out.emplace(it->path().lexically_relative(root).string(), *contents);
    }
    return out;
}

// The hook file Codex read lies in the cached copy of this version.
bool fromCache(const CodexIntegration::HookEntry& hook, const fs::path& cache) {
    if (hook.sourcePath.empty())
        return true;
    const fs::path source = fs::path(hook.sourcePath).lexically_normal();
    const std::string c = cache.lexically_normal().string() + "/";
    return source.string().compare(0, c.size(), c) == 0;
}

} // namespace

std::vector<CodexIntegration::HookEntry> CodexIntegration::parseHookList(std::string_view output) {
    std::vector<HookEntry> result;
    forEachLine(output, [&](std::string_view line) {
        const auto j = nlohmann::json::parse(line, nullptr, false);
        if (!isReplyOne(j))
            return false;
        if (auto hooks = hooksIn(j)) {
            result = std::move(*hooks);
            return true;
        }
        return false;
    });
    return result;
}

std::vector<CodexIntegration::HookEntry> CodexIntegration::listHooks() {
    // ordered_json keeps the members in the order JSON-RPC readers expect to see them.
    using oj = nlohmann::ordered_json;
    const oj initialize{{"jsonrpc", "2.0"},
                        {"id", 0},
                        {"method", "initialize"},
                        {"params", {{"clientInfo", {{"name", "zorvik"}, {"title", "Zorvik"}, {"version", appVersion()}}}}}};
    const oj list{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "hooks/list"}, {"params", oj::object()}};
    const std::string input = initialize.dump() + "\n" + list.dump() + "\n";
    // The server answers only while its input is open: close it once the
    // reply to the listing has arrived.
    auto answered = [](std::string_view out) {
        bool found = false;
        forEachLine(out, [&](std::string_view line) {
            found = isReplyOne(nlohmann::json::parse(line, nullptr, false));
            return found;
        });
        return found;
    };
    const auto output = run({"app-server"}, input, answered);
    if (!output)
        return {};
    return parseHookList(*output);
}

CodexIntegration::Trust CodexIntegration::trustHooks() {
    std::vector<HookEntry> ours;
    std::set<std::string> keys;
    for (auto& hook : listHooks())
        if (hook.pluginID == pluginID && keys.insert(hook.key).second)
            ours.push_back(std::move(hook));
    Trust trust{int(ours.size()), 0};
    if (ours.empty())
        return trust;

    // Trust is for our files only: Codex's copy must be exactly the
    // marketplace Zorvik just wrote, and every hook must come from it. The
    // hashes were taken before this check, so files changed in between get
    // a hash that no longer matches and stay untrusted.
    const auto cache = cacheDir(appVersion());
    const auto installed = cache ? treeContents(*cache) : std::nullopt;
    const auto expected = treeContents(marketplacePlugin());
    if (!installed || !expected || *installed != *expected)
        throw InstallError("Codex's copy of the zorvik plugin isn't the one Zorvik installed, so its hooks were "
                           "not trusted.");

    std::vector<CodexConfigToml::TrustEntry> entries;
    for (const auto& hook : ours) {
        const auto slash = hook.hash.find('/');
        CodexConfigToml::TrustEntry e{hook.key, hook.hash.substr(0, slash),
                                   slash == std::string::npos ? std::string() : hook.hash.substr(slash + 1)};
        // Written between quotes as they are: anything that could end the
        // string or the line is refused, and so is a key the removal of old
        // entries would not find again.
        if (!CodexConfigToml::safeToQuote(e.key) || e.key.rfind("zorvik@", 0) != 0 ||
            !CodexConfigToml::safeToQuote(e.hash) ||
            (slash != std::string::npos && !CodexConfigToml::safeToQuote(e.contentHash)) || !fromCache(hook, *cache))
            continue;
        entries.push_back(std::move(e));
    }
    if (entries.empty())
        return trust;

    const fs::path config = configFile();
    std::string text;
    std::error_code ec;
    if (OwnFile::Read read = IntegrationFiles::read(config); read.ok())
        text = std::move(read.bytes);
    else if (!read.missing())
        throw InstallError(IntegrationFiles::readFailure(config, read));
    fs::create_directories(home(), ec);
    if (ec)
        throw InstallError(IntegrationFiles::failureSentence("create", home(), ec.value()));
    IntegrationFiles::replaceFile(config, CodexConfigToml::withTrust(text, "zorvik@", entries), 0600);

    // What counts is what Codex now says.
    for (const auto& hook : listHooks())
        if (hook.pluginID == pluginID && keys.count(hook.key) && hook.trusted)
            ++trust.trusted;
    return trust;
}

} // namespace zorvik
