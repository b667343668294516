/*
 * Builds an issue link by extending a base address with the facts of one rollback. issueURL first
 * refuses an unusable base or version, then writes the six items, keeps those parts of the base's
 * query that do not clash with them, and joins the two. Kept pieces stay in their encoded form
 * throughout, and each new value is encoded once, just before joining.
 */
#include "update/RollbackReport.h"

#include "update/SemanticVersion.h"
#include "update/WebAddress.h"

#include <array>
#include <string>
#include <utility>

namespace zorvik::RollbackReport {
namespace {

// A query value as a URL's query carries it: everything but unreserved
// characters and the harmless punctuation is percent-encoded, so "&",
// "=", "+" and "#" in a value never split or end it.
QByteArray queryValue(std::string_view text) {
    return QUrl::toPercentEncoding(QString::fromUtf8(text.data(), qsizetype(text.size())), "!$'()*,;:@/?");
}

} // namespace

std::string_view trialPhrase(TrialElapsed elapsed) {
    static constexpr std::array<std::string_view, 6> phrases{"under 5 seconds", "under 30 seconds",
                                                             "under 2 minutes", "under 10 minutes",
                                                             "under an hour",   "an hour or more"};
    // The enum's value is the index, so the phrases must stand in the order of TrialElapsed's
    // enumerators, with values from 0 to 5; a new enumerator needs a phrase here.
    return phrases[static_cast<std::size_t>(elapsed)];
}

std::string_view architectureLabel(std::string_view arch) {
    return arch == "x86_64" || arch == "arm64" ? arch : std::string_view("other");
}

std::optional<QUrl> issueURL(const std::optional<QUrl>& base, std::string_view from, std::string_view to,
                             RollbackReason reason, TrialElapsed elapsed, std::string_view os, std::string_view arch) {
    if (!base || !base->isValid() || !WebAddress::isWeb(*base))
        return std::nullopt;
    // The link carries the text of the parsed versions, not the strings passed in.
    const auto running = SemanticVersion::parse(from);
    const auto target = SemanticVersion::parse(to);
    if (!running || !target)
        return std::nullopt;

    const std::string phrase(rollbackPhrase(reason));
    const std::pair<const char*, std::string> items[] = {
        {"title", "Update to " + target->description() + " was rolled back (" + phrase + ")"},
        {"zorvik-version", running->description()},
        {"target-version", target->description()},
        {"reason", phrase + " (" + std::string(rawValue(reason)) + ")"},
        {"trial", std::string(trialPhrase(elapsed))},
        {"macos", std::string(os) + ", " + std::string(architectureLabel(arch))},
    };
    // Takes a decoded name, so an item spelled "%74itle" in the base counts as "title" and is
    // replaced too.
    auto replaced = [&](const QString& name) {
        if (name == "labels")
            return true;
        for (const auto& [key, value] : items)
            if (name == key)
                return true;
        return false;
    };

    QList<QByteArray> query;
    if (base->hasQuery()) {
        for (const QByteArray& piece : base->query(QUrl::FullyEncoded).toUtf8().split('&')) {
            const QString name = QUrl::fromPercentEncoding(piece.left(piece.indexOf('=')));
            // Empty pieces go as well: "a=1&&b=2" keeps just "a=1" and "b=2".
            if (!piece.isEmpty() && !replaced(name))
                query.push_back(piece);
        }
    }
    // For a trial under two minutes this adds "trial=under%202%20minutes".
    for (const auto& [key, value] : items)
        query.push_back(QByteArray(key) + '=' + queryValue(value));

    QUrl url = *base;
    // The query is already encoded and plain ASCII by now. Strict mode takes the escapes as they
    // stand and makes the URL invalid on a malformed one, which the next test catches.
    url.setQuery(QString::fromLatin1(query.join('&')), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

} // namespace zorvik::RollbackReport
