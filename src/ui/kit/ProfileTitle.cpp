/*
 * Turns a profile's stored name into the text shown for it.
 */
#include "ui/kit/ProfileTitle.h"

namespace zorvik {

QString profileTitle(const Profile& profile, UnnamedProfile unnamed) {
    if (profile.name.empty() && unnamed == UnnamedProfile::untitled)
        return QStringLiteral("Untitled");
    return QString::fromStdString(profile.name);
}

QString profileMenuText(const Profile& profile, UnnamedProfile unnamed) {
    // "R&D" becomes "R&&D", which a menu draws as "R&D" again.
    return profileTitle(profile, unnamed).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace zorvik
