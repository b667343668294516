#pragma once

#include <QString>
#include <QUrl>

namespace zorvik::LegalLinks {

// The product's privacy policy and terms of use pages, as this build was
// configured (the CMake cache variables ZORVIK_PRIVACY_POLICY_URL and
// ZORVIK_TERMS_OF_USE_URL); empty when it was given none.
QUrl privacyPolicy();
QUrl termsOfUse();

// Where users get help, likewise (ZORVIK_COMMUNITY_URL, the community
// chat's invitation, and ZORVIK_SUPPORT_EMAIL, a plain e-mail address);
// empty when it was given none.
QUrl community();
QString supportEmail();

} // namespace zorvik::LegalLinks
