#pragma once

#include <QUrl>

namespace zorvik::LegalLinks {

// The product's privacy policy and terms of use pages, as this build was
// configured (the CMake cache variables ZORVIK_PRIVACY_POLICY_URL and
// ZORVIK_TERMS_OF_USE_URL); empty when it was given none.
QUrl privacyPolicy();
QUrl termsOfUse();

} // namespace zorvik::LegalLinks
