#include "models/BannerText.h"

#include "models/TextTrim.h"

#include <utf8proc.h>

namespace zorvik {

namespace {

constexpr std::size_t bannerLimit = 80;

bool isTrimmedSpace(utf8proc_int32_t c) {
    return c == '\t' || utf8proc_category(c) == UTF8PROC_CATEGORY_ZS;
}

void appendScalar(std::string& out, utf8proc_int32_t c) {
    utf8proc_uint8_t buf[4];
    const auto n = utf8proc_encode_char(c, buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

} // namespace

std::string bannerText(std::string_view original) {
    const std::string cleaned = text::withoutControls(original, text::ControlSet::allFormat);
    // Remember where the first and last characters that are not spaces end up.
    std::string kept;
    kept.reserve(cleaned.size());
    std::size_t contentStart = std::string::npos, contentEnd = 0;
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(cleaned.data());
    std::size_t pos = 0;
    while (pos < cleaned.size()) {
        utf8proc_int32_t c = 0;
        auto n = utf8proc_iterate(bytes + pos, static_cast<utf8proc_ssize_t>(cleaned.size() - pos), &c);
        if (n <= 0) {
            c = 0xFFFD;
            n = 1;
        }
        pos += static_cast<std::size_t>(n);
        const bool space = isTrimmedSpace(c);
        if (!space && contentStart == std::string::npos)
            contentStart = kept.size();
        appendScalar(kept, c);
        if (!space)
            contentEnd = kept.size();
    }
    if (contentStart == std::string::npos)
        return {};
    const std::string_view trimmed = std::string_view(kept).substr(contentStart, contentEnd - contentStart);
    const auto cut = text::firstClusters(trimmed, bannerLimit);
    std::string out(cut.prefix);
    if (cut.truncated)
        out += "…";
    return out;
}

} // namespace zorvik
