#pragma once

#include <QUrl>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik {

// Where the update feed and the rollout feed are fetched from: the
// environment's ZORVIK_APPCAST_URL and ZORVIK_ROLLOUT_URL when they hold
// an address, else the addresses the build was configured with (empty by
// default: such a build asks nobody). The process's own are read once;
// tests build theirs from a table.
struct FeedAddresses {
    std::optional<QUrl> appcast;
    std::optional<QUrl> rollout;

    // Reads one environment variable; none when it is not set.
    using Lookup = std::function<std::optional<std::string>(const char* name)>;

    static FeedAddresses from(const Lookup& lookup, std::string_view builtInAppcast, std::string_view builtInRollout);
    // Computed on first use, from any thread; later changes of the
    // environment have no effect.
    static const FeedAddresses& process();

    // An address a feed may come from: http or https with a host, or a
    // local file (file: with a path). None for anything else.
    static std::optional<QUrl> address(std::string_view text);
};

} // namespace zorvik
