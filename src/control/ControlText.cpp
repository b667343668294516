#include "control/ControlText.h"

#include "models/catalog/AppVariant.h"

#include <QString>

#include <pwd.h>

namespace zorvik::controltext {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size()))
               .compare(QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())), Qt::CaseInsensitive) == 0;
}

std::string lowercased(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

std::string expandingTilde(std::string_view path) {
    if (path.empty() || path.front() != '~')
        return std::string(path);
    const std::size_t slash = path.find('/');
    const std::string user(path.substr(1, slash == std::string_view::npos ? path.npos : slash - 1));
    const std::string rest(slash == std::string_view::npos ? std::string_view() : path.substr(slash));
    std::string home;
    if (user.empty()) {
        home = AppVariants::homeDirectory().string();
    } else {
        const passwd* pw = ::getpwnam(user.c_str());
        if (!pw || !pw->pw_dir)
            return std::string(path);
        home = pw->pw_dir;
    }
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    if (home == "/" && !rest.empty())
        return rest;
    return home + rest;
}

} // namespace zorvik::controltext
