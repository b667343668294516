#include "models/Session.h"

#include "status/transcripts/ConversationCache.h"
#include "status/transcripts/ConversationPreview.h"

#include "text/Text.h"
#include "platform/MainQueue.h"
#include "platform/SerialQueue.h"

#include <QPointer>

namespace zorvik {

namespace {
// Transcript reads block on the disk; one worker keeps them off the main
// thread and in request order.
SerialQueue& previewQueue() {
    static SerialQueue queue("com.zorvik.session.preview");
    return queue;
}

// Used on the preview worker only; never destroyed, so a read still under
// way at exit finds it.
ConversationCache& previewCache() {
    static auto* cache = new ConversationCache;
    return *cache;
}
} // namespace

void Session::conversationPreview(int maxEntries,
                                  std::function<void(std::optional<std::vector<ConversationEntry>>)> done) const {
    auto* self = const_cast<Session*>(this);
    if (!agent_.status().transcriptPath) {
        MainQueue::post(self, [done = std::move(done)] { done(std::nullopt); });
        return;
    }
    previewQueue().async([self = QPointer<Session>(self), path = *agent_.status().transcriptPath, maxEntries,
                          done = std::move(done)]() mutable {
        auto entries = previewCache().read(path, maxEntries);
        MainQueue::post([self, entries = std::move(entries), done = std::move(done)]() mutable {
            if (self)
                done(std::move(entries));
        });
    });
}

std::string Session::lastLines(int n) const {
    std::vector<std::string> lines;
    for (const auto& row : terminal_->screenRowTexts())
        lines.emplace_back(row ? text::trimTrailingWhitespace(*row) : std::string_view());
    while (!lines.empty() && text::isBlank(lines.back()))
        lines.pop_back();
    const size_t keep = n > 0 ? std::min(lines.size(), static_cast<size_t>(n)) : 0;
    std::string out;
    for (size_t i = lines.size() - keep; i < lines.size(); ++i) {
        if (i > lines.size() - keep)
            out += '\n';
        out += lines[i];
    }
    return out;
}

} // namespace zorvik
