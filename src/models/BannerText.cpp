#include "models/BannerText.h"

#include "text/Text.h"

namespace zorvik {

namespace {

constexpr std::size_t bannerLimit = 80;

} // namespace

std::string bannerText(std::string_view original) {
    const std::string cleaned = text::withoutControls(original, text::ControlSet::allFormat);
    const std::string_view trimmed = text::trimBlanks(cleaned);
    const std::string_view cut = text::clusterPrefix(trimmed, bannerLimit);
    std::string out(cut);
    if (cut.size() < trimmed.size())
        out += text::kEllipsis;
    return out;
}

} // namespace zorvik
