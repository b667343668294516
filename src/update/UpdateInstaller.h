#pragma once

#include "update/Appcast.h"
#include "update/FeedRequest.h"
#include "update/UpdateError.h"
#include "update/UpdateLimits.h"

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace zorvik {

class TransferThread;

// Owns the updates folder and turns an offered release into a verified
// copy of the new Zorvik.app, ready to replace the running one:
//   download        the image ("download.dmg", a gzip tar) and its ".sig"
//   verifyAndStage  digest, image signature, extraction into "mount-…",
//                   the app's signature, team, identifier and version,
//                   then a copy in "staged/<version>/" with "release.json"
//   scheduleSwap    "install.sh", which replaces the bundle after quit.
// download and scheduleSwap run on the main thread; verifyAndStage blocks
// for as long as hashing and copying take and never runs there.
class UpdateInstaller {
public:
    struct Staged {
        std::string version;        // the release's, canonical ("1.5.0", not "01.5.0+b.7"): the folder's name
        std::filesystem::path app;  // "<updates>/staged/<version>/<name>.app"
        bool operator==(const Staged&) const = default;
    };

    struct Options {
        std::filesystem::path updatesFolder;
        // The running Zorvik.app, whose signer a download must share.
        std::filesystem::path runningBundle;
        // The running bundle's "notary-keys.json": who may sign images.
        std::optional<std::filesystem::path> notaryKeys;
    };

    // "$HOME/.local/share/<bundle id>/Updates" (HOME, which both sides of
    // a live update inherit), created when missing; a sentence when it
    // cannot be.
    static std::variant<std::filesystem::path, std::string> supportDirectory();
    // This process's: the folder above, its bundle and its notary keys.
    static std::variant<Options, std::string> forRunningApp();
    // Whether `app` is signed as `runningBundle` is: by the same team (an
    // unsigned app has none), under the same identifier; the first
    // difference otherwise. Reads and hashes both bundles; any thread.
    static std::optional<UpdateError> sameSigner(const std::filesystem::path& app,
                                                 const std::filesystem::path& runningBundle);

    explicit UpdateInstaller(Options options);
    const Options& options() const { return options_; }

    // Removes "staged" with everything in it; failures are ignored.
    void discardStaged() const;

    // The image at the release's "url" to "download.dmg", then "<url>.sig"
    // beside it when the server has one, both streamed to disk on
    // `thread` within `limits` (the image no larger than the release's
    // "size" when it gives one). `progress` gets 0…1 on the main thread
    // when the size is known, at most once a percent.
    using DownloadResult = std::variant<std::filesystem::path, UpdateError, FeedFailure>;
    FeedFetch download(TransferThread& thread, const Appcast::Release& release, std::function<void(double)> progress,
                       std::function<void(DownloadResult)> done, UpdateLimits limits = {}) const;

    // Checks the downloaded image and stages its app. The image, its
    // signature and the extraction folder are gone afterwards, whatever
    // happened. Any thread but the main one.
    std::variant<Staged, UpdateError> verifyAndStage(const std::filesystem::path& image,
                                                     const Appcast::Release& release) const;

    // Whether a staged copy is still exactly what was staged: a real
    // folder in a real version folder (neither a link), signed by the
    // running app's signer under its identifier, of its version. A copy
    // that is not is discarded.
    std::optional<UpdateError> recheck(const Staged& staged) const;
    // Why `app` cannot be a staged copy: it or its version folder is a
    // link or no folder; none when it can be. Read without following
    // links.
    static std::optional<std::string> stagedCopyRefusal(const std::filesystem::path& app);
    // The first "*.app" in `folder` in name order, hidden entries passed
    // over.
    static std::optional<std::filesystem::path> firstApp(const std::filesystem::path& folder);

    // Rechecks the copy, writes "install.sh" and starts it in a session of
    // its own, waiting for `waitFor` (this process) to end before it
    // replaces `destination`. The script's process id, or a sentence.
    std::variant<pid_t, std::string> scheduleSwap(const Staged& staged, const std::filesystem::path& destination,
                                                  bool relaunch, std::optional<pid_t> waitFor = std::nullopt) const;

    // The script's text (POSIX sh).
    static const char* installScript();

private:
    Options options_;
};

} // namespace zorvik
