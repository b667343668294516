#include "telemetry/CrashFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace zorvik::CrashFile {

namespace {

bool allOf(std::string_view text, std::size_t maxLength, bool (*allowed)(char)) {
    return !text.empty() && text.size() <= maxLength && std::all_of(text.begin(), text.end(), allowed);
}

bool digit(char c) { return c >= '0' && c <= '9'; }
bool alnum(char c) { return digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool versionChar(char c) { return alnum(c) || c == '.' || c == '-' || c == '+'; }
bool archChar(char c) { return alnum(c) || c == '_'; }
bool typeChar(char c) { return alnum(c) || std::string_view("_:<>,*&()[]{}# ").find(c) != std::string_view::npos; }

template <class T>
std::optional<T> number(std::string_view text, int base = 10) {
    T value{};
    if (text.empty() || text.size() > 20)
        return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool osVersion(std::string_view text) {
    const auto dot = text.find('.');
    return dot != std::string_view::npos && allOf(text.substr(0, dot), 9, digit) &&
           allOf(text.substr(dot + 1), 9, digit);
}

// One line of /proc/self/maps: "start-end perms offset dev inode path".
std::optional<Mapping> mapping(std::string_view line) {
    auto field = [&line]() {
        while (!line.empty() && line.front() == ' ')
            line.remove_prefix(1);
        const auto end = std::min(line.find(' '), line.size());
        const std::string_view f = line.substr(0, end);
        line.remove_prefix(end);
        return f;
    };
    const std::string_view range = field();
    field(); // perms
    const std::string_view offset = field();
    field(); // device
    field(); // inode
    while (!line.empty() && line.front() == ' ')
        line.remove_prefix(1);
    const auto dash = range.find('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    const auto start = number<std::uintptr_t>(range.substr(0, dash), 16);
    const auto end = number<std::uintptr_t>(range.substr(dash + 1), 16);
    const auto off = number<std::uintptr_t>(offset, 16);
    if (!start || !end || !off || *end <= *start || line.empty())
        return std::nullopt;
    return Mapping{*start, *end, *off, std::string(line)};
}

} // namespace

bool typeNameFits(std::string_view name) { return allOf(name, 200, typeChar); }

std::optional<Record> parse(std::string_view text) {
    auto nextLine = [&text]() -> std::optional<std::string_view> {
        const auto end = text.find('\n');
        if (end == std::string_view::npos)
            return std::nullopt; // a line cut short is no line
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        return line;
    };
    if (nextLine() != magicLine)
        return std::nullopt;
    Record r;
    bool hasBegan = false, hasEnded = false, hasSignal = false, hasCode = false;
    for (;;) {
        const auto line = nextLine();
        if (!line)
            return std::nullopt;
        if (*line == "maps")
            break;
        const auto space = line->find(' ');
        if (space == std::string_view::npos)
            return std::nullopt;
        const std::string_view key = line->substr(0, space), value = line->substr(space + 1);
        if (key == "app" && allOf(value, 64, versionChar)) {
            r.app = value;
        } else if (key == "os" && osVersion(value)) {
            r.os = value;
        } else if (key == "arch" && allOf(value, 32, archChar)) {
            r.arch = value;
        } else if (key == "device" && value == "Linux") {
            r.device = value;
        } else if (key == "began" && number<std::int64_t>(value) >= 0) {
            r.began = *number<std::int64_t>(value);
            hasBegan = true;
        } else if (key == "ended" && number<std::int64_t>(value) >= 0) {
            r.ended = *number<std::int64_t>(value);
            hasEnded = true;
        } else if (key == "signal" && number<int>(value) > 0 && number<int>(value) < 65) {
            r.signal = *number<int>(value);
            hasSignal = true;
        } else if (key == "code" && number<int>(value) && *number<int>(value) > -1000 && *number<int>(value) < 1000) {
            r.code = *number<int>(value);
            hasCode = true;
        } else if (key == "exception" && typeNameFits(value)) {
            r.exception = std::string(value);
        } else if (key == "frame" && r.frames.size() < maxFrames && number<std::uintptr_t>(value, 16)) {
            r.frames.push_back(*number<std::uintptr_t>(value, 16));
        } else {
            return std::nullopt;
        }
    }
    if (r.app.empty() || r.os.empty() || r.arch.empty() || r.device.empty() || !hasBegan || !hasEnded ||
        !hasSignal || !hasCode)
        return std::nullopt;
    // The map is a bounded copy: a line it cut short is left out.
    while (const auto line = nextLine())
        if (auto m = mapping(*line))
            r.maps.push_back(std::move(*m));
    return r;
}

std::optional<long> ownerOf(std::string_view name) {
    if (const auto mark = name.rfind(claimMark); mark != std::string_view::npos)
        return number<long>(name.substr(mark + claimMark.size()));
    if (name.ends_with(partSuffix)) {
        name.remove_suffix(partSuffix.size());
        const auto dash = name.rfind('-');
        if (dash != std::string_view::npos)
            return number<long>(name.substr(dash + 1));
    }
    return std::nullopt;
}

void tidy(int folderFd, std::size_t keep) {
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return;
    // Read in place: this runs at every start, before anything else.
    alignas(dirent64) char buffer[4096];
    std::vector<std::string> crashes;
    for (;;) {
        const ssize_t n = ::getdents64(listFd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            const std::string_view name = entry->d_name;
            if (name.ends_with(crashSuffix)) {
                crashes.emplace_back(name);
            } else if (const auto owner = ownerOf(name)) {
                // A writer or reporter that is gone left it half done.
                if (*owner > 0 && ::kill(pid_t(*owner), 0) != 0 && errno == ESRCH)
                    ::unlinkat(folderFd, entry->d_name, 0);
            }
        }
    }
    ::close(listFd);
    if (crashes.size() <= keep)
        return;
    std::sort(crashes.begin(), crashes.end());
    for (std::size_t i = 0; i + keep < crashes.size(); ++i)
        ::unlinkat(folderFd, crashes[i].c_str(), 0);
}

} // namespace zorvik::CrashFile
