/*
 * Cleans names and titles to a bounded length and decides whether a title tells the user anything.
 */
#include "models/SessionTitleText.h"

#include "text/Text.h"

#include <filesystem>

namespace zorvik {

std::string sessionTitleText(std::string_view s) {
    // Cut first: a huge text is walked only as far as the cap.
    std::string_view head = text::clusterPrefix(s, maxSessionTitleClusters);
    if (head.size() > maxSessionTitleBytes) {
        // If a three-byte character starts at byte 8191, head[8192] is a continuation byte, so end
        // steps back to 8191 and the whole character is dropped.
        std::size_t end = maxSessionTitleBytes;
        while (end > 0 && (static_cast<unsigned char>(head[end]) & 0xC0) == 0x80)
            --end; // not inside a character
        head = head.substr(0, end);
    }
    return std::string(
        text::trimWhitespace(text::withoutControls(head, text::ControlSet::controlsAndBidi)));
}

bool isMeaningfulTitle(std::string_view title, std::string_view shell, const HostIdentity& host) {
    if (title.empty() || title.find('/') != std::string_view::npos)
        return false;
    const std::string t = text::lowercased(title);
    if (t == text::lowercased(host.userName))
        return false;
    const std::string hostName = text::lowercased(host.hostName);
    // For the host "studio.local", both the full name and "studio" are rejected.
    if (t == hostName || hostName.rfind(t + ".", 0) == 0)
        return false;
    const std::string shellName = text::lowercased(std::filesystem::path(std::string(shell)).filename().string());
    // Login shells conventionally carry a leading dash, as in "-zsh".
    if (t == shellName || t == "-" + shellName)
        return false;
    return true;
}

} // namespace zorvik
