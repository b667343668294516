#include "update/UpdateInstaller.h"

#include "update/CodeSignature.h"
#include "update/Crypto.h"
#include "update/ImageSignature.h"
#include "update/SemanticVersion.h"

#include "catalog/AppVariant.h"
#include "catalog/PrivateFile.h"
#include "platform/InfoPlist.h"
#include "platform/Log.h"
#include "platform/MainBundle.h"
#include "platform/OwnFile.h"
#include "platform/ProgramRunner.h"
#include "text/Text.h"

#include <nlohmann/json.hpp>

#include <QUuid>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace zorvik {
namespace {

namespace fs = std::filesystem;

// What a tool said about its failure: its first complaint ("tar: …",
// "gzip: …"), not the listing it may have printed before it, else its last
// line, else "<tool> exited <n>". The whole output goes to the log.
std::string detail(const ProgramRunner::Result& result, const std::string& tool) {
    Log::write("update", tool + " exited " + std::to_string(result.status) + ": " + result.output);
    std::istringstream lines(result.output);
    std::string last;
    for (std::string line; std::getline(lines, line);) {
        const std::string_view trimmed = text::trimWhitespace(line);
        if (trimmed.empty())
            continue;
        const auto colon = trimmed.find(": ");
        const std::string_view who = trimmed.substr(0, colon);
        if (colon != std::string_view::npos && who.find(' ') == std::string_view::npos &&
            (who == "tar" || who == "gzip" || who == "cp" || who == tool || who.ends_with("/" + tool)))
            return std::string(trimmed);
        last = std::string(trimmed);
    }
    return last.empty() ? tool + " exited " + std::to_string(result.status) : last;
}

// A real folder (not a link to one) directly inside `parent`, read without
// following links; why not otherwise, as the end of a sentence.
std::optional<std::string> notARealFolderIn(const fs::path& item, const fs::path& parent) {
    struct stat st {};
    if (::lstat(item.c_str(), &st) != 0)
        return item.filename().string() + " cannot be read";
    if (S_ISLNK(st.st_mode))
        return item.filename().string() + " is a link, not a folder";
    if (!S_ISDIR(st.st_mode))
        return item.filename().string() + " is not a folder";
    std::error_code ec;
    const fs::path real = fs::canonical(item.parent_path(), ec);
    const fs::path expected = fs::canonical(parent, ec);
    if (ec || real != expected)
        return item.filename().string() + " lies outside " + parent.string();
    return std::nullopt;
}

// A member name that would land outside the extraction folder.
bool leavesFolder(const std::string& name) {
    if (name.starts_with('/'))
        return true;
    for (const auto& part : fs::path(name))
        if (part == "..")
            return true;
    return false;
}

// Runs tar with its listing and its complaints apart: a complaint written
// while the listing is still buffered would otherwise land in the middle of
// a name. The result's output is the complaint, else the listing.
struct TarRun {
    ProgramRunner::Result outcome;
    std::string listing;
};
TarRun runTar(const std::vector<std::string>& argv) {
    ProgramRunner::Run ran = ProgramRunner::execute("/bin/tar", argv, {});
    if (!ran.started)
        return {{-1, std::string("could not run /bin/tar: ") + std::strerror(ran.startError)}, {}};
    return {{ran.status(), ran.err.empty() ? ran.out : ran.err}, std::move(ran.out)};
}

// The image unpacked into a folder of its own, which goes again with this
// object (tried twice).
class Extraction {
public:
    explicit Extraction(fs::path folder) : folder_(std::move(folder)) {}
    ~Extraction() {
        std::error_code ec;
        if (fs::remove_all(folder_, ec) == static_cast<std::uintmax_t>(-1) || ec)
            fs::remove_all(folder_, ec);
    }
    const fs::path& folder() const { return folder_; }

    // Refuses an archive with a member outside the folder before anything
    // is written; tar itself also keeps links from leading writes out.
    std::optional<UpdateError> unpack(const fs::path& image) {
        const auto listed = runTar({"tar", "--list", "--gzip", "-f", image.string()});
        if (listed.outcome.status != 0)
            return UpdateError(UpdateError::MountFailed{detail(listed.outcome, "tar")});
        std::istringstream names(listed.listing);
        for (std::string name; std::getline(names, name);)
            if (leavesFolder(name)) {
                Log::write("update", "the image holds " + name + ", outside its folder");
                return UpdateError(UpdateError::MountFailed{"It holds " + name + ", which lies outside it."});
            }
        std::error_code ec;
        fs::create_directories(folder_, ec);
        if (ec)
            return UpdateError(UpdateError::MountFailed{folder_.string() + " cannot be made: " + ec.message()});
        const auto extracted = runTar({"tar", "--extract", "--gzip", "-f", image.string(), "-C", folder_.string(),
                                       "--no-same-owner", "--no-same-permissions"});
        if (extracted.outcome.status != 0)
            return UpdateError(UpdateError::MountFailed{detail(extracted.outcome, "tar")});
        return std::nullopt;
    }

    // The first "*.app" in name order, hidden entries passed over.
    std::optional<fs::path> app() const { return UpdateInstaller::firstApp(folder_); }

private:
    fs::path folder_;
};

// The image and its signature go whatever happens.
struct ImageFiles {
    fs::path image;
    ~ImageFiles() {
        std::error_code ec;
        fs::remove(image, ec);
        fs::remove(fs::path(image.string() + ".sig"), ec);
    }
};

// The app is signed as the running bundle is and is of `version`; the
// first difference otherwise.
std::optional<UpdateError> sameApplication(const fs::path& app, const fs::path& runningBundle,
                                           const std::string& version) {
    if (auto different = UpdateInstaller::sameSigner(app, runningBundle))
        return different;
    const std::string found = InfoPlist::value(app, "CFBundleShortVersionString").value_or("");
    if (!SemanticVersion::same(found, version))
        return UpdateError(UpdateError::VersionMismatch{version, found});
    return std::nullopt;
}

} // namespace

std::optional<UpdateError> UpdateInstaller::sameSigner(const fs::path& app, const fs::path& runningBundle) {
    using E = UpdateError;
    const auto candidate = CodeSignature::read(app);
    if (const auto* error = std::get_if<UpdateError>(&candidate))
        return *error;
    const auto running = CodeSignature::read(runningBundle);
    if (const auto* error = std::get_if<UpdateError>(&running))
        return *error;
    const auto& theirs = std::get<CodeSignature::Identity>(candidate);
    const auto& ours = std::get<CodeSignature::Identity>(running);
    if (theirs.teamIdentifier != ours.teamIdentifier)
        return E(E::DifferentDeveloper{ours.teamIdentifier,
                                       theirs.teamIdentifier.empty() ? "unsigned" : theirs.teamIdentifier});
    if (theirs.identifier != ours.identifier)
        return E(E::DifferentApplication{ours.identifier, theirs.identifier});
    return std::nullopt;
}

std::variant<fs::path, std::string> UpdateInstaller::supportDirectory() {
    const fs::path folder =
        AppVariants::homeDirectory() / ".local" / "share" / std::string(AppVariants::bundleIdentifier()) / "Updates";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return folder.string() + " cannot be made: " + ec.message();
    return folder;
}

std::variant<UpdateInstaller::Options, std::string> UpdateInstaller::forRunningApp() {
    auto folder = supportDirectory();
    if (auto* error = std::get_if<std::string>(&folder))
        return *error;
    const fs::path bundle = MainBundle::current().location;
    return Options{std::get<fs::path>(folder), bundle,
                   bundle / "Contents" / "share" / "zorvik" / "resources" / "notary-keys.json"};
}

UpdateInstaller::UpdateInstaller(Options options) : options_(std::move(options)) {}

void UpdateInstaller::discardStaged() const {
    std::error_code ec;
    fs::remove_all(options_.updatesFolder / "staged", ec);
}

std::variant<UpdateInstaller::Staged, UpdateError> UpdateInstaller::verifyAndStage(const fs::path& image,
                                                                                   const Appcast::Release& release) const {
    const ImageFiles cleanup{image};
    using E = UpdateError;

    // 1. The digest the feed published.
    const auto digest = Crypto::sha256OfFile(image);
    if (!digest)
        return E(E::StagingFailed{image.string() + " cannot be read"});
    const std::string hex = Crypto::hex(*digest);
    if (hex != text::asciiLower(release.sha256))
        return E(E::ChecksumMismatch{});

    // 2. Signed by a key the running bundle trusts.
    // Only the file the download wrote: a link, a FIFO or anything larger
    // than a signature put in its place is refused, never waited on.
    const std::size_t signatureCap = std::size_t(UpdateLimits{}.signature.maxBody);
    const OwnFile::Read signature = OwnFile::read(image.string() + ".sig", signatureCap);
    if (signature.missing())
        return E(E::NotNotarized{"It came without a signature."});
    if (!signature.ok())
        return E(E::NotNotarized{"Its signature cannot be read: " + signature.reason(signatureCap) + "."});
    const auto keys = options_.notaryKeys ? ImageSignature::readKeys(*options_.notaryKeys) : std::nullopt;
    if (!keys)
        return E(E::NotNotarized{"This build lists no key that may sign updates."});
    if (!ImageSignature::accepted(signature.bytes, hex, *keys))
        return E(E::NotNotarized{"No key this build trusts signed it."});

    // The version names a folder below, in its canonical form.
    const auto version = SemanticVersion::parseFolderSafe(release.version);
    if (!version)
        return E(E::BadVersionString{release.version});
    const std::string folderName = version->description();

    // 3–5. Unpacked into a folder of its own; the app inside.
    const std::string token = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8).toStdString();
    Extraction extraction(options_.updatesFolder / ("mount-" + token));
    if (auto failed = extraction.unpack(image))
        return *failed;
    const auto found = extraction.app();
    if (!found)
        return E(E::NoAppInImage{});
    // The app is the image's own folder, never a link to one elsewhere.
    if (auto refusal = notARealFolderIn(*found, extraction.folder()))
        return E(E::StagingFailed{"in the image, " + *refusal + "."});

    // 6–10. Same signer, same application, the promised version.
    if (auto different = sameApplication(*found, options_.runningBundle, release.version))
        return *different;

    // 11–12. The only staged version, copied out of the extraction.
    discardStaged();
    const fs::path folder = options_.updatesFolder / "staged" / folderName;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return E(E::StagingFailed{folder.string() + " cannot be made: " + ec.message()});
    const fs::path copy = folder / found->filename();
    const auto copied = ProgramRunner::run("/bin/cp", {"cp", "-a", "--", found->string(), copy.string()});
    if (copied.status != 0)
        return E(E::StagingFailed{detail(copied, "cp")});
    if (auto refusal = notARealFolderIn(copy, folder))
        return E(E::StagingFailed{*refusal + "."});

    // 13. The copy is what was checked.
    const auto again = CodeSignature::read(copy);
    if (const auto* error = std::get_if<UpdateError>(&again))
        return *error;

    // 14. The feed's entry beside it, for adoption after a restart.
    // Best effort: without it the staged copy is only not adopted after a
    // restart. A link in its place is replaced, not written through.
    try {
        PrivateFile::write(release.toJson().dump(), folder / "release.json", PrivateFile::Mode::ordinary());
    } catch (const PrivateFileError&) {
    }
    return Staged{folderName, copy};
}

std::optional<fs::path> UpdateInstaller::firstApp(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with('.') && entry.path().extension() == ".app")
            found.push_back(entry.path());
    }
    if (found.empty())
        return std::nullopt;
    return *std::min_element(found.begin(), found.end());
}

std::optional<std::string> UpdateInstaller::stagedCopyRefusal(const fs::path& app) {
    if (auto refusal = notARealFolderIn(app.parent_path(), app.parent_path().parent_path()))
        return refusal;
    return notARealFolderIn(app, app.parent_path());
}

std::optional<UpdateError> UpdateInstaller::recheck(const Staged& staged) const {
    if (auto refusal = stagedCopyRefusal(staged.app)) {
        discardStaged();
        return UpdateError(UpdateError::StagingFailed{*refusal + "."});
    }
    auto different = sameApplication(staged.app, options_.runningBundle, staged.version);
    if (different)
        discardStaged();
    return different;
}

} // namespace zorvik
