#include "status/transcripts/ConversationPreview.h"

#include "platform/JsonField.h"
#include "status/transcripts/TranscriptFile.h"
#include "text/Text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace zorvik::ConversationPreview {

namespace {

void eraseAll(std::string& s, std::string_view what) {
    for (size_t pos = s.find(what); pos != std::string::npos; pos = s.find(what, pos))
        s.erase(pos, what.size());
}

bool isRegexSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n'; }

// Removes "^\s*#{1,6}\s*": a Markdown heading marker at the line start.
void removeHeadingMarker(std::string& s) {
    size_t i = 0;
    while (i < s.size() && isRegexSpace(s[i]))
        ++i;
    size_t hashes = 0;
    while (i + hashes < s.size() && s[i + hashes] == '#' && hashes < 6)
        ++hashes;
    if (hashes == 0)
        return;
    size_t end = i + hashes;
    while (end < s.size() && isRegexSpace(s[end]))
        ++end;
    s.erase(0, end);
}

// Replaces every run of two or more spaces and tabs by one space.
void collapseSpaceRuns(std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        if (s[i] == ' ' || s[i] == '\t') {
            size_t j = i;
            while (j < s.size() && (s[j] == ' ' || s[j] == '\t'))
                ++j;
            if (j - i >= 2)
                out += ' ';
            else
                out += s[i];
            i = j;
        } else {
            out += s[i++];
        }
    }
    s = std::move(out);
}

struct Folder {
    std::vector<ConversationEntry> result;
    std::vector<std::string> pending;

    void flush() {
        if (pending.empty())
            return;
        std::set<std::string> distinct(pending.begin(), pending.end());
        std::string text;
        for (auto it = distinct.begin(); it != distinct.end(); ++it) {
            if (it != distinct.begin())
                text += ", ";
            text += *it;
        }
        if (pending.size() > 1)
            text += " \u00b7 " + std::to_string(pending.size()) + " calls";
        result.push_back({Uuid(), ConversationKind::tool, std::move(text)});
        pending.clear();
    }
};

void userEntry(const nlohmann::json& content, std::vector<ConversationEntry>& out) {
    if (content.is_string()) {
        const auto& text = content.get_ref<const std::string&>();
        // Plain text that opens with a tag is a command or hook payload the
        // agent injected, not something the user typed.
        if (text.empty() || text[0] == '<')
            return;
        out.push_back({Uuid(), ConversationKind::user, cleanText(text, 3, 200)});
    } else if (content.is_array()) {
        std::string joined;
        bool first = true;
        for (const auto& item : content) {
            const std::string* type = JsonField::string(item, "type");
            const std::string* text = JsonField::string(item, "text");
            if (!type || *type != "text" || !text)
                continue;
            if (!first)
                joined += ' ';
            joined += *text;
            first = false;
        }
        if (joined.empty())
            return;
        out.push_back({Uuid(), ConversationKind::user, cleanText(joined, 3, 200)});
    }
}

void assistantEntries(const nlohmann::json& content, std::vector<ConversationEntry>& out) {
    if (!content.is_array())
        return;
    for (const auto& item : content) {
        const std::string* type = JsonField::string(item, "type");
        if (!type)
            continue;
        if (*type == "text") {
            const std::string* text = JsonField::string(item, "text");
            if (!text)
                continue;
            std::string t = cleanText(*text, 6, 360);
            if (!t.empty())
                out.push_back({Uuid(), ConversationKind::assistant, std::move(t)});
        } else if (*type == "tool_use") {
            const std::string* name = JsonField::string(item, "name");
            out.push_back({Uuid(), ConversationKind::tool, name ? *name : "tool"});
        }
    }
}

} // namespace

std::optional<std::string> transcriptTail(const std::string& path, std::size_t maxBytes) {
    // Only a regular file opens: a FIFO named by a status record cannot
    // stall the read.
    const auto file = TranscriptFile::open(path);
    const auto size = file ? file->size() : std::nullopt;
    if (!size)
        return std::nullopt;
    const std::uint64_t start = *size > maxBytes ? *size - maxBytes : 0;
    std::string bytes = file->read(start, *size - start);
    if (start > 0) {
        // The window starts inside some line, perhaps inside a character.
        size_t nl = bytes.find('\n');
        bytes.erase(0, nl == std::string::npos ? bytes.size() : nl + 1);
    }
    if (!text::isValidUtf8(bytes))
        return std::nullopt;
    return bytes;
}

std::string cleanText(std::string_view input, int maxLines, int limit) {
    std::vector<std::string> lines;
    for (std::string_view raw : text::split(input, '\n', true)) {
        if (text::trimBlanks(raw).substr(0, 3) == "```")
            continue;
        std::string line(raw);
        eraseAll(line, "`");
        eraseAll(line, "**");
        removeHeadingMarker(line);
        collapseSpaceRuns(line);
        lines.push_back(std::move(line));
    }
    while (!lines.empty() && text::isBlank(lines.front()))
        lines.erase(lines.begin());
    while (!lines.empty() && text::isBlank(lines.back()))
        lines.pop_back();
    std::vector<std::string> folded;
    for (auto& line : lines) {
        if (text::isBlank(line)) {
            if (!folded.empty() && folded.back().empty())
                continue;
            folded.emplace_back();
        } else {
            folded.push_back(std::move(line));
        }
    }
    std::string joined;
    const size_t take = std::min(folded.size(), static_cast<size_t>(std::max(maxLines, 0)));
    for (size_t i = 0; i < take; ++i) {
        if (i > 0)
            joined += '\n';
        joined += folded[i];
    }
    const std::string_view cut = text::clusterPrefix(joined, static_cast<size_t>(std::max(limit, 0)));
    if (cut.size() < joined.size())
        return std::string(cut) + "\u2026";
    if (folded.size() > take)
        return joined + "\u2026";
    return joined;
}

std::optional<std::vector<ConversationEntry>> fromTail(std::string_view tail, int maxEntries) {
    std::vector<ConversationEntry> entries;
    for (std::string_view line : text::split(tail, '\n')) {
        const nlohmann::json record = JsonField::parseObject(line);
        if (JsonField::isTrue(record, "isSidechain"))
            continue;
        const nlohmann::json* message = JsonField::object(record, "message");
        const std::string* role = message ? JsonField::string(*message, "role") : nullptr;
        if (!role)
            continue;
        static const nlohmann::json none;
        const nlohmann::json* content = JsonField::member(*message, "content");
        const nlohmann::json& body = content ? *content : none;
        if (*role == "user")
            userEntry(body, entries);
        else if (*role == "assistant")
            assistantEntries(body, entries);
    }

    // The tail may open in the middle of an earlier turn.
    auto firstUser = std::find_if(entries.begin(), entries.end(),
                                  [](const ConversationEntry& e) { return e.kind == ConversationKind::user; });
    if (firstUser != entries.end())
        entries.erase(entries.begin(), firstUser);

    Folder folder;
    for (auto& entry : entries) {
        if (entry.kind == ConversationKind::tool) {
            folder.pending.push_back(std::move(entry.text));
            continue;
        }
        folder.flush();
        if (!entry.text.empty())
            folder.result.push_back(std::move(entry));
    }
    folder.flush();
    if (folder.result.empty())
        return std::nullopt;
    const size_t keep = std::min(folder.result.size(), static_cast<size_t>(std::max(maxEntries, 0)));
    std::vector<ConversationEntry> shown(std::make_move_iterator(folder.result.end() - static_cast<std::ptrdiff_t>(keep)),
                                         std::make_move_iterator(folder.result.end()));
    // Identities are drawn only for what is returned: each one costs a read
    // of the kernel's random source.
    for (auto& entry : shown)
        entry.id = Uuid::random();
    return shown;
}

std::optional<std::vector<ConversationEntry>> read(const std::string& path, int maxEntries) {
    auto tail = transcriptTail(path, tailBytes);
    if (!tail)
        return std::nullopt;
    return fromTail(*tail, maxEntries);
}

} // namespace zorvik::ConversationPreview
