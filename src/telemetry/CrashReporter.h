#pragma once

#include <QFileSystemWatcher>
#include <QObject>

#include <filesystem>

namespace zorvik {

class Telemetry;

// Turns the crash files the capture left in its folder into reports on
// "/crash", under the same consent as usage telemetry. Started once per
// process (when the main window first appears, or when a live update is
// taken over), it reports the files already there and then watches the
// folder, so a crash of another instance sharing it is reported by the
// one still running. Each file is claimed by renaming it (two instances
// never report one file twice), reported when the transmit gate allows,
// counted as "crash_reported", and deleted whether it was sent or not. A
// file that is not this user's regular file, or whose header does not
// read, is deleted unreported. Main thread.
class CrashReporter : public QObject {
    Q_OBJECT
public:
    CrashReporter(std::filesystem::path folder, Telemetry& telemetry, QObject* parent = nullptr);

    // Without an installed capture (an empty folder) starting does nothing.
    // Reports what is there and starts watching; later calls do nothing.
    void start();
    bool started() const { return started_; }

private:
    void reportAll();
    void report(const std::string& claimed);

    std::filesystem::path folder_;
    Telemetry& telemetry_;
    bool started_ = false;
    QFileSystemWatcher watcher_;
};

} // namespace zorvik
