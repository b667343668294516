/*
 * Settles one address per feed by trying the environment's text first and the built-in text
 * second, both through the same check in address(). from() takes its variable reader as a
 * parameter and keeps no state, while process() feeds it the real environment once and hands out
 * that result from then on.
 */
#include "update/FeedAddresses.h"

#include "platform/EnvironmentVariable.h"
#include "update/WebAddress.h"

#include <cstdlib>

#ifndef ZORVIK_BUILTIN_APPCAST_URL
#define ZORVIK_BUILTIN_APPCAST_URL ""
#endif
#ifndef ZORVIK_BUILTIN_ROLLOUT_URL
#define ZORVIK_BUILTIN_ROLLOUT_URL ""
#endif

namespace zorvik {

std::optional<QUrl> FeedAddresses::address(std::string_view text) {
    const auto url = WebAddress::parse(text);
    // A file: address with an empty path is turned away here, since it names nothing to read.
    if (url && (WebAddress::isWeb(*url) || (url->isLocalFile() && !url->toLocalFile().isEmpty())))
        return url;
    return std::nullopt;
}

FeedAddresses FeedAddresses::from(const Lookup& lookup, std::string_view builtInAppcast,
                                  std::string_view builtInRollout) {
    // An override that is no address counts as not given.
    auto pick = [&](const char* name, std::string_view builtIn) {
        if (auto value = lookup(name))
            if (auto url = address(*value))
                return url;
        return address(builtIn);
    };
    // Each feed is picked on its own, so overriding one leaves the other at its built-in address.
    return {pick("ZORVIK_APPCAST_URL", builtInAppcast), pick("ZORVIK_ROLLOUT_URL", builtInRollout)};
}

const FeedAddresses& FeedAddresses::process() {
    static const FeedAddresses addresses =
        from(environmentVariable, ZORVIK_BUILTIN_APPCAST_URL, ZORVIK_BUILTIN_ROLLOUT_URL);
    return addresses;
}

} // namespace zorvik
