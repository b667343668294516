/*
 * Holds one optional id and announces real changes only; hiding goes through the same setter.
 */
#include "ui/kit/HoverPreview.h"

namespace zorvik {

void HoverPreview::setSessionID(std::optional<std::string> id) {
    if (sessionID_ == id)
        return;
    sessionID_ = std::move(id);
    emit changed();
}

void HoverPreview::hide(const std::string& id) {
    if (sessionID_ == id)
        setSessionID(std::nullopt);
}

} // namespace zorvik
