#include "models/SessionDirectory.h"

#include "models/Session.h"

#include "text/Text.h"
#include "catalog/AppVariant.h"
#include "catalog/LoginShell.h"
#include "platform/ProcessTable.h"

#include <QString>

#include <cctype>
#include <filesystem>
#include <sys/stat.h>

namespace zorvik {

namespace {

struct FileUrl {
    std::string scheme;
    std::optional<std::string> host; // none: the URL has no authority
    std::string path;
};

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percentDecoded(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        if (i + 2 >= s.size())
            return std::nullopt;
        int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

// The parts of an RFC 3986 URL that matter here; none when the text has no
// scheme or its escapes are broken.
std::optional<FileUrl> parseUrl(std::string_view s) {
    size_t colon = s.find(':');
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(s[0])))
        return std::nullopt;
    for (size_t i = 1; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    }
    FileUrl url;
    url.scheme = std::string(s.substr(0, colon));
    std::string_view rest = s.substr(colon + 1);
    rest = rest.substr(0, std::min(rest.find('?'), rest.find('#')));
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        if (size_t at = authority.rfind('@'); at != std::string_view::npos)
            authority.remove_prefix(at + 1);
        if (!authority.empty() && authority.front() == '[') {
            size_t close = authority.find(']');
            authority = authority.substr(0, close == std::string_view::npos ? authority.size() : close + 1);
        } else if (size_t port = authority.rfind(':'); port != std::string_view::npos) {
            authority = authority.substr(0, port);
        }
        auto host = percentDecoded(authority);
        if (!host)
            return std::nullopt;
        url.host = std::move(*host);
    }
    auto path = percentDecoded(rest);
    if (!path)
        return std::nullopt;
    url.path = std::move(*path);
    return url;
}

std::vector<std::string> labels(const std::string& host) {
    const auto pieces = text::split(host, '.');
    return {pieces.begin(), pieces.end()};
}

bool isLocalHost(const std::optional<std::string>& host, const HostIdentity& identity) {
    if (!host)
        return true;
    const std::string h = text::lowercased(*host);
    if (h.empty() || h == "localhost")
        return true;
    auto ours = labels(text::lowercased(identity.hostName));
    auto theirs = labels(h);
    if (ours.empty() && theirs.empty())
        return true;
    if (ours.empty() || theirs.empty())
        return false;
    return ours.front() == theirs.front();
}

} // namespace

std::optional<std::string> trustedDirectory(std::string_view text, const HostIdentity& host) {
    std::string candidate;
    if (auto url = parseUrl(text)) {
        if (text::lowercased(url->scheme) != "file" || !isLocalHost(url->host, host))
            return std::nullopt;
        candidate = std::move(url->path);
    } else {
        candidate = std::string(text);
    }
    if (candidate.empty() || candidate[0] != '/' || candidate.find('\0') != std::string::npos)
        return std::nullopt;
    std::string standard = std::filesystem::path(candidate).lexically_normal().string();
    while (standard.size() > 1 && standard.back() == '/')
        standard.pop_back();
    struct stat st {};
    if (::stat(standard.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return standard;
}

void Session::updateReportedCwd(const std::optional<std::string>& directory) {
    if (!directory || directory->empty())
        return;
    auto trusted = trustedDirectory(*directory, host_);
    if (!trusted)
        return;
    publish(cwd_, std::move(*trusted));
}

const std::string& Session::readCurrentDirectory() {
    if (const pid_t shell = terminal_->shellPid(); shell > 0)
        updateReportedCwd(ProcessTable::workingDirectory(shell));
    return cwd_;
}

void Session::changeDirectory(const std::string& path) {
    auto target = trustedDirectory(AppVariants::expandTilde(path), host_);
    if (!target || *target == cwd_)
        return;
    // The line is typed into whatever reads the terminal: a line break or
    // an escape sequence inside the name would run or inject more than a cd.
    if (text::hasControlCharacters(*target))
        return;
    terminal_->sendAsTyped("cd " + LoginShell::quoted(*target) + "\n");
}

} // namespace zorvik
