#include "ui/overlays/QueryText.h"

namespace zorvik::QueryText {
namespace {
bool horizontalBlank(QChar c) { return c == u' ' || c == u'\t'; }
} // namespace

QString trimmed(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && horizontalBlank(text[begin]))
        ++begin;
    while (end > begin && horizontalBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

QString folded(const QString& query) { return trimmed(query).toLower(); }

bool contains(const QString& text, const QString& foldedQuery) { return text.toLower().contains(foldedQuery); }

} // namespace zorvik::QueryText
