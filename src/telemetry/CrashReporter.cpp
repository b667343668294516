/*
 * Posts each finished crash file in a folder and removes it. start arms the watcher and runs a
 * first scan; later changes of the folder run the same scan again. A scan tidies the folder,
 * claims files oldest first by renaming them, and passes each claimed name to report, which reads,
 * deletes, parses and posts it.
 */
#include "telemetry/CrashReporter.h"

#include "platform/OwnFile.h"
#include "telemetry/CrashCapture.h"
#include "telemetry/CrashFile.h"
#include "telemetry/CrashReport.h"
#include "telemetry/Telemetry.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace zorvik {

CrashReporter::CrashReporter(std::filesystem::path folder, Telemetry& telemetry, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), telemetry_(telemetry) {
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { reportAll(); });
}

void CrashReporter::start() {
    if (started_ || folder_.empty())
        return;
    started_ = true;
    // Watching begins before the first scan, so a file that lands during the scan still brings on
    // another one.
    watcher_.addPath(QString::fromStdString(folder_.string()));
    reportAll();
}

void CrashReporter::reportAll() {
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    CrashFile::tidy(fd, CrashFile::keptFiles);
    std::vector<std::string> names;
    std::error_code ec;
    // A listing that fails part way reports what it found; the rest waits
    // for the next change of the folder.
    for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.ends_with(CrashFile::crashSuffix))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end()); // oldest first
    const std::string mark = std::string(CrashFile::claimMark) + std::to_string(::getpid());
    for (const std::string& name : names) {
        // The mark replaces the suffix: for process 4242, "17.crash" becomes "17.claimed-4242",
        // which later scans no longer pick up.
        const std::string claimed = name.substr(0, name.size() - CrashFile::crashSuffix.size()) + mark;
        // Another instance got there first when the file is gone.
        if (::renameat(fd, name.c_str(), fd, claimed.c_str()) == 0)
            report(claimed);
    }
    ::close(fd);
}

void CrashReporter::report(const std::string& claimed) {
    const std::filesystem::path path = folder_ / claimed;
    const OwnFile::Read read = OwnFile::read(path, CrashFile::maxFileBytes);
    std::error_code ec;
    // Deleted before the outcome is known, so an unreadable file cannot come back on each scan.
    // The price is that a report held back by consent, or lost in sending, is not tried again.
    std::filesystem::remove(path, ec);
    if (!read.ok())
        return;
    const auto record = CrashFile::parse(read.bytes);
    if (!record || !telemetry_.mayTransmit())
        return;
    telemetry_.post("/crash", CrashReport::body(*record, CrashReport::callStackJson(*record)));
    telemetry_.record(TelemetryEvent::CrashReported{record->signal});
}

} // namespace zorvik
