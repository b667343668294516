// Word rules of activity labels: the "ing" form, participles of a
// description's leading verb, and fitting a label into its limit.

#include "status/ActivityWords.h"

#include "status/ActivityLabel.h"
#include "text/Text.h"

#include <algorithm>
#include <string>
#include <vector>

namespace zorvik {

namespace ActivityWords {

namespace {

// The set holds views into the table's characters, not copies, so it may only be built from tables
// that live at least as long as the set.
template <std::size_t N>
std::unordered_set<std::string_view> setOf(const std::array<std::string_view, N>& words) {
    return {words.begin(), words.end()};
}

} // namespace

const std::unordered_set<std::string_view>& verbs() {
    // Built on the first call and only read afterwards; C++ makes the initialisation of a local
    // static safe when several threads arrive at once.
    static const auto words = setOf(kVerbs);
    return words;
}

const std::unordered_set<std::string_view>& doubling() {
    static const auto words = setOf(kDoubling);
    return words;
}

const std::unordered_set<std::string_view>& nounish() {
    static const auto words = setOf(kNounish);
    return words;
}

} // namespace ActivityWords

namespace {

bool isVerb(std::string_view lowered) { return ActivityWords::verbs().count(lowered) != 0; }

// Lower-cases the first code point only ("Running" -> "running").
std::string lowerFirst(std::string_view s) {
    if (s.empty()) return {};
    std::size_t pos = 0;
    // decodeAt moves pos past the first code point, so the cut falls between characters even when
    // the first one takes several bytes.
    text::decodeAt(s, pos);
    return text::lowercased(s.substr(0, pos)) + std::string(s.substr(pos));
}

// Trims characters that are neither letters nor digits from both ends, so
// "status." still reads as "status".
std::string trimNonAlphanumeric(std::string_view s) {
    std::size_t begin = 0, end = 0, pos = 0;
    bool seen = false;
    while (pos < s.size()) {
        const std::size_t start = pos;
        const char32_t cp = text::decodeAt(s, pos);
        if (!text::isLetterOrDigit(cp)) continue;
        // begin is set once and end moves with each letter or digit, so punctuation inside stays:
        // "(unit-tests)." gives "unit-tests". Text without letters or digits gives an empty
        // string.
        if (!seen) begin = start;
        seen = true;
        end = pos;
    }
    return seen ? std::string(s.substr(begin, end - begin)) : std::string();
}

// Counting stops just past the limit, so a huge description costs no more
// than a short one here.
bool fits(std::string_view s, std::size_t limit) { return text::clusterCount(s, limit) <= limit; }

} // namespace

// The first matching case wins, so a word in the doubling table never reaches the rules on
// endings. The result is lower-cased and then capitalised, whatever the case of the input.
std::string ActivityLabel::ing(std::string_view word) {
    std::string w = text::lowercased(word);
    std::string out;
    if (w.ends_with("ing")) {
        out = w;
    } else if (ActivityWords::doubling().count(w)) {
        out = w + w.back() + "ing";
    } else if (w.ends_with("ie")) {
        out = w.substr(0, w.size() - 2) + "ying";
    } else if (w.ends_with("ee") || w.ends_with("oe") || w.ends_with("ye") || !w.ends_with("e")) {
        // These endings keep their "e" ("see" gives "Seeing"); any other final "e" is dropped
        // below ("write" gives "Writing").
        out = w + "ing";
    } else {
        out = w.substr(0, w.size() - 1) + "ing";
    }
    return text::capitalizedFirst(out);
}

// Rewrites only a first word known as a verb, or one whose part after the last hyphen is. Any
// other text comes back unchanged.
std::string ActivityLabel::participled(std::string_view input) {
    std::vector<std::string> words = text::blankWords(input);
    if (words.empty()) return std::string(input);
    const std::string head = text::lowercased(words[0]);
    const auto dash = head.rfind('-');

    // A hyphenated word that is itself in the verb table is handled here as a whole; only one that
    // is not goes on to the split at its last hyphen.
    if (isVerb(head) || dash == std::string::npos) {
        if (!isVerb(head)) return std::string(input);
        if (words.size() == 2 &&
            ActivityWords::nounish().count(trimNonAlphanumeric(text::lowercased(words[1]))))
            return std::string(input);
        words[0] = ing(head);
        // Only the first "and" counts, and only a verb right after it changes. With both words in
        // the table, "Check and fix types" becomes "Checking and fixing types"; lowerFirst undoes
        // the capital that ing adds.
        for (std::size_t i = 1; i < words.size(); ++i) {
            if (text::lowercased(words[i]) != "and") continue;
            if (i + 1 < words.size()) {
                const std::string next = text::lowercased(words[i + 1]);
                if (isVerb(next)) words[i + 1] = lowerFirst(ing(next));
            }
            break;
        }
        return text::join(words);
    }

    // For "Re-run tests" the part is "run": its participle is lower-cased, put back behind "re-"
    // and the whole capitalised again. Only the last part is looked up, so the prefix needs no
    // table entry.
    const std::string part = head.substr(dash + 1);
    if (!isVerb(part)) return std::string(input);
    words[0] = text::capitalizedFirst(head.substr(0, dash + 1) + text::lowercased(ing(part)));
    return text::join(words);
}

// Works in stages, from the mildest cut to the hardest, and returns as soon as the text fits. Only
// the last stage adds an ellipsis.
std::string ActivityLabel::shorten(std::string_view input, std::size_t limit) {
    std::string current = text::collapse(input);
    if (fits(current, limit)) return current;

    if (current.ends_with(")")) {
        const auto open = current.rfind(" (");
        if (open != std::string::npos) {
            std::string before = current.substr(0, open);
            // A closing parenthesis is dropped only if two words or more stay in front of it.
            if (text::blankWords(before).size() >= 2) current = std::move(before);
        }
    }
    if (fits(current, limit)) return current;

    for (std::string_view qualifier : ActivityWords::kQualifiers) {
        const auto at = text::rfindIgnoringCase(current, qualifier);
        if (at == std::string_view::npos) continue;
        std::string before = current.substr(0, at);
        if (text::blankWords(before).size() <= 2) continue;
        // Cuts add up: a text still too long after one qualifier is passed on shortened to the
        // next. A cut that would leave two words or fewer is skipped.
        current = std::move(before);
        if (fits(current, limit)) return current;
    }

    // Keep the longest run of leading words that leaves room for the
    // ellipsis, but never fewer than two: the first words stay whole.
    std::vector<std::string> words = text::blankWords(current);
    if (words.size() > 2) {
        std::string joined;
        std::size_t keep = 0;
        for (; keep < words.size(); ++keep) {
            std::string next = keep ? joined + " " + words[keep] : words[keep];
            if (text::clusterCount(next, limit) + 1 > limit) break;
            joined = std::move(next);
        }
        // With limit 10, "Reading big files" stops at keep = 1, since "Reading big" plus the
        // ellipsis needs 12; the minimum of two still gives "Reading big…", past the limit.
        words.resize(std::max<std::size_t>(2, keep));
    }
    return text::join(words) + std::string(text::kEllipsis);
}

std::string ActivityLabel::present(std::string_view description) {
    // The participle comes before shortening, so the letters it adds count towards the limit.
    return shorten(participled(text::collapse(description)), kLimit);
}

} // namespace zorvik
