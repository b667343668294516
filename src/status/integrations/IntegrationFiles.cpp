#include "status/integrations/IntegrationFiles.h"

#include "catalog/AppVariant.h"
#include "catalog/PrivateFile.h"
#include "platform/AppVersion.h"
#include "platform/InternetDate.h"
#include "platform/JsonField.h"
#include "platform/OwnedDescriptor.h"
#include "platform/WallTime.h"
#include "status/transcripts/AgentPaths.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvik::IntegrationFiles {

namespace fs = std::filesystem;

namespace {

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Copies the rest of `in` to `out`; errno is set when it returns false.
bool pump(int in, int out) {
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        if (!writeAll(out, std::string_view(buf, static_cast<size_t>(n))))
            return false;
    }
}

} // namespace

bool filesDiffer(const fs::path& bundle, const fs::path& installed, const std::vector<std::string>& files) {
    for (const auto& rel : files) {
        const auto a = readFile(bundle / rel);
        const auto b = readFile(installed / rel);
        if (!a || !b || *a != *b)
            return true;
    }
    return false;
}

std::optional<std::string> validConversationID(std::string_view id) {
    return AgentPaths::isAgentID(id) ? std::optional<std::string>(id) : std::nullopt;
}

std::optional<std::string> pathText(const std::optional<fs::path>& found) {
    return found ? std::optional(found->string()) : std::nullopt;
}

std::optional<std::string> resumeCommand(std::string_view command, std::string_view conversationID) {
    const auto id = validConversationID(conversationID);
    if (!id)
        return std::nullopt;
    return std::string(command) + " " + *id;
}

std::optional<HookRun> heartbeat(const fs::path& file) {
    const auto text = readFile(file);
    if (!text)
        return std::nullopt;
    const auto json = JsonField::parseObject(*text);
    const std::string* version = JsonField::string(json, "version");
    const auto ms = JsonField::number(json, "ts");
    if (!version || !ms)
        return std::nullopt;
    return HookRun{*version, WallTimes::fromMilliseconds(*ms)};
}

OwnFile::Read read(const fs::path& path) { return OwnFile::readThroughLinks(path, maxFileBytes); }

std::optional<std::string> readFile(const fs::path& path) {
    OwnFile::Read got = read(path);
    if (!got.ok())
        return std::nullopt;
    return std::move(got.bytes);
}

std::string refusal(const OwnFile::Read& read) {
    if (read.ok() || read.missing())
        return {};
    return read.reason(maxFileBytes);
}

std::string readFailure(const fs::path& path, const OwnFile::Read& read) {
    return "Couldn't read " + tildePath(path) + ": " + (read.missing() ? "it is missing" : refusal(read)) + ".";
}

bool present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

std::optional<std::string> manifestVersion(const fs::path& manifest) {
    const auto text = readFile(manifest);
    if (!text)
        return std::nullopt;
    const nlohmann::json json = JsonField::parseObject(*text);
    const std::string* version = JsonField::string(json, "version");
    return version ? std::optional(*version) : std::nullopt;
}

bool switchedOn(const fs::path& file, std::initializer_list<std::string_view> keys) {
    const auto text = readFile(file);
    if (!text)
        return true;
    const nlohmann::json json = JsonField::parseObject(*text);
    const nlohmann::json* at = &json;
    for (std::string_view key : keys)
        if (!(at = JsonField::member(*at, key)))
            return true;
    return !at->is_boolean() || at->get<bool>();
}

std::string jsonText(const nlohmann::json& json) { return json.dump(2) + "\n"; }

Transform versionStamp(std::string unreadable) {
    return [unreadable = std::move(unreadable)](std::string bundled) {
        auto json = nlohmann::json::parse(bundled, nullptr, false);
        if (!json.is_object())
            throw InstallError(unreadable);
        json["version"] = appVersion();
        return jsonText(json);
    };
}

std::string tildePath(const fs::path& path) { return AppVariants::tildePath(path.string()); }

bool staysInside(const fs::path& folder, const fs::path& path) {
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(folder, ec);
    if (ec)
        return false;
    const fs::path target = fs::weakly_canonical(path, ec);
    if (ec)
        return false;
    const std::string b = base.string(), t = target.string();
    return t.size() > b.size() && t.compare(0, b.size(), b) == 0 && (b.back() == '/' || t[b.size()] == '/');
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty())
            out += ", ";
        out += p;
    }
    return out;
}

std::string failureSentence(std::string_view verb, const fs::path& path, int error) {
    std::string reason = std::strerror(error);
    return "Couldn't " + std::string(verb) + " " + tildePath(path) + ": " + reason + ".";
}

void replaceFile(const fs::path& path, std::string_view data, mode_t newMode) {
    try {
        PrivateFile::write(data, path, {.bits = newMode, .keepExistingBits = true, .ownFolder = false});
    } catch (const PrivateFileError& e) {
        throw InstallError(failureSentence("write", path, e.error()));
    }
}

bool copyToNewFile(const fs::path& from, const fs::path& to) {
    struct stat st {};
    OwnedDescriptor in(OwnFile::openRegular(from, &st));
    if (in.get() < 0)
        return false;
    // Created private, then given the original's mode: a copy of a file that
    // holds keys is never readable by others, not even for a moment.
    OwnedDescriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0)
        return false;
    if (!pump(in.get(), out.get()) || ::fchmod(out.get(), st.st_mode & 07777) != 0) {
        ::unlink(to.c_str());
        return false;
    }
    return true;
}

bool replaceWithCopy(const fs::path& from, const fs::path& to, const Transform& transform) {
    struct stat source {};
    if (::stat(from.c_str(), &source) != 0)
        throw InstallError(failureSentence("read", from, errno));
    std::optional<std::string> bundled = readFile(from);
    if (!bundled)
        throw InstallError(failureSentence("read", from, errno));
    const std::string bytes = transform ? transform(std::move(*bundled)) : std::move(*bundled);
    const mode_t mode = source.st_mode & 0777;

    struct stat target {};
    if (::lstat(to.c_str(), &target) == 0 && S_ISREG(target.st_mode) && (target.st_mode & 0777) == mode &&
        std::uint64_t(target.st_size) == bytes.size()) {
        if (const auto current = readFile(to); current && *current == bytes)
            return false;
    }

    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    if (ec)
        throw InstallError(failureSentence("create", to.parent_path(), ec.value()));
    if (::unlink(to.c_str()) != 0 && errno != ENOENT)
        throw InstallError(failureSentence("replace", to, errno));
    OwnedDescriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (out.get() < 0)
        throw InstallError(failureSentence("write", to, errno));
    if (!writeAll(out.get(), bytes) || ::fchmod(out.get(), mode) != 0) {
        const int error = errno;
        ::unlink(to.c_str());
        throw InstallError(failureSentence("write", to, error));
    }
    return true;
}

} // namespace zorvik::IntegrationFiles
