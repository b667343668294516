// UpdateInstaller::scheduleSwap: the script that replaces the bundle once
// Zorvik has quit.
#include "update/UpdateInstaller.h"

#include "catalog/PrivateFile.h"
#include "platform/CStringArray.h"
#include "platform/DetachedSpawn.h"


#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; scheduleSwap passes the environment on to the
// shell through it.
extern char** environ;

namespace zorvik {

namespace fs = std::filesystem;

const char* UpdateInstaller::installScript() {
    // The wait allows 1200 polls of 0.1 s, about two minutes, and then gives up with the bundle
    // untouched. The slow copy goes to a name beside the destination while the old app still
    // stands, so the swap itself is two renames within one folder, and a failed second rename
    // moves the old app back. For a staged app at "staged/a/B.app", two dirname calls lead to
    // "staged", which is deleted only if it lies beside the script.
    return R"SCRIPT(#!/bin/sh
# Written by Zorvik's updater. Replaces the app bundle once Zorvik has quit.
# $1 pid to wait for   $2 staged .app   $3 destination .app   $4 relaunch (1/0)
set -u
PID="$1"
STAGED="$2"
DEST="$3"
RELAUNCH="$4"
HERE="$(cd "$(dirname "$0")" && pwd -P)"
LOG="$HERE/install.log"
exec >>"$LOG" 2>&1
echo "=== $(date '+%Y-%m-%d %H:%M:%S') pid=$PID"
echo "    $STAGED -> $DEST (relaunch=$RELAUNCH)"

polls=0
while kill -0 "$PID" 2>/dev/null; do
  polls=$((polls + 1))
  if [ "$polls" -gt 1200 ]; then
    echo "!!  gave up waiting for pid $PID"
    exit 1
  fi
  sleep 0.1
done

NEW="$DEST.zorvik-new-$$"
OLD="$DEST.zorvik-old-$$"
rm -rf -- "$NEW" "$OLD"
if ! cp -a -- "$STAGED" "$NEW"; then
  echo "!!  could not copy the staged app into place"
  rm -rf -- "$NEW"
  exit 1
fi
if [ -e "$DEST" ] || [ -L "$DEST" ]; then
  if ! mv -- "$DEST" "$OLD"; then
    echo "!!  could not move the current app aside — nothing changed"
    rm -rf -- "$NEW"
    exit 1
  fi
fi
if mv -- "$NEW" "$DEST"; then
  rm -rf -- "$OLD"
  echo "    installed"
else
  echo "!!  could not move the new app into place — rolling back"
  if [ -e "$OLD" ]; then
    mv -- "$OLD" "$DEST"
  fi
  rm -rf -- "$NEW"
  exit 1
fi

# The staged copies go, but only the "staged" folder beside this script.
STAGED_ROOT="$(dirname "$(dirname "$STAGED")")"
if [ "$(basename "$STAGED_ROOT")" = "staged" ] && [ -d "$STAGED_ROOT" ] &&
   [ "$(cd "$STAGED_ROOT/.." && pwd -P)" = "$HERE" ]; then
  rm -rf -- "$STAGED_ROOT"
fi

if [ "$RELAUNCH" = "1" ]; then
  echo "    relaunching"
  setsid -f "$DEST/Contents/bin/zorvik" </dev/null >/dev/null 2>&1
fi
exit 0
)SCRIPT";
}

// Gives the pid of the started shell, or a sentence saying why there is none. A pid means only
// that the script is waiting: the swap comes after the awaited process exits.
std::variant<pid_t, std::string> UpdateInstaller::scheduleSwap(const Staged& staged, const fs::path& destination,
                                                               bool relaunch, std::optional<pid_t> waitFor) const {
    // Checked before anything is written or started, so a changed bundle leaves no script behind
    // from this call.
    if (auto changed = recheck(staged))
        return "The staged update was changed after it was checked, so it was discarded. " + changed->description();
    std::error_code ec;
    fs::create_directories(options_.updatesFolder, ec);
    const fs::path script = options_.updatesFolder / "install.sh";
    try {
        PrivateFile::write(installScript(), script, {.bits = 0755, .ownFolder = false});
    } catch (const PrivateFileError& e) {
        return script.string() + " cannot be written: " + std::strerror(e.error());
    }

    DetachedSpawn setup;
    setup.silence();
    // After the shell's own name and the script's path, the order is that of $1 to $4 in
    // installScript; change both together. Without waitFor the script waits for this very process.
    const std::vector<std::string> args = {"sh",
                                     script.string(),
                                     std::to_string(waitFor.value_or(::getpid())),
                                     staged.app.string(),
                                     destination.string(),
                                     relaunch ? "1" : "0"};
    std::vector<char*> argv = cStringArray(args);
    pid_t pid = -1;
    // posix_spawn returns the error number instead of setting errno, so rc is what strerror gets.
    const int rc = ::posix_spawn(&pid, "/bin/sh", &setup.actions, &setup.attr, argv.data(), environ);
    if (rc != 0)
        return std::string("The install script could not be started: ") + std::strerror(rc);
    return pid;
}

} // namespace zorvik
