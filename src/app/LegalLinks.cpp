#include "app/LegalLinks.h"

namespace zorvik::LegalLinks {

QUrl privacyPolicy() { return QUrl(QStringLiteral(ZORVIK_BUILTIN_PRIVACY_POLICY_URL)); }
QUrl termsOfUse() { return QUrl(QStringLiteral(ZORVIK_BUILTIN_TERMS_OF_USE_URL)); }

QUrl community() { return QUrl(QStringLiteral(ZORVIK_BUILTIN_COMMUNITY_URL)); }
QString supportEmail() { return QStringLiteral(ZORVIK_BUILTIN_SUPPORT_EMAIL); }

} // namespace zorvik::LegalLinks
