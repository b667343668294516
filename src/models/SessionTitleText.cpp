#include "models/SessionTitleText.h"

#include "text/Text.h"

namespace zorvik {

std::string sessionTitleText(std::string_view s) {
    // Cut first: a huge text is walked only as far as the cap.
    std::string_view head = text::clusterPrefix(s, maxSessionTitleClusters);
    if (head.size() > maxSessionTitleBytes) {
        std::size_t end = maxSessionTitleBytes;
        while (end > 0 && (static_cast<unsigned char>(head[end]) & 0xC0) == 0x80)
            --end; // not inside a character
        head = head.substr(0, end);
    }
    return std::string(
        text::trimWhitespace(text::withoutControls(head, text::ControlSet::controlsAndBidi)));
}

} // namespace zorvik
