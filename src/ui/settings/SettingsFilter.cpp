#include "ui/settings/SettingsFilter.h"

#include <QString>

namespace zorvik::SettingsFilter {
namespace {

// Horizontal white space: the tab and every space separator (U+0020,
// U+00A0, U+2000…U+200A, U+3000 and the like), never a line end.
bool isHorizontalSpace(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

} // namespace

std::string normalized(std::string_view query) {
    const QString text = QString::fromUtf8(query.data(), static_cast<qsizetype>(query.size()));
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isHorizontalSpace(text[begin]))
        ++begin;
    while (end > begin && isHorizontalSpace(text[end - 1]))
        --end;
    return text.mid(begin, end - begin).toLower().toStdString();
}

bool shows(std::string_view keywords, std::string_view normalizedQuery) {
    return normalizedQuery.empty() || keywords.find(normalizedQuery) != std::string_view::npos;
}

} // namespace zorvik::SettingsFilter
