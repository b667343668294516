#!/bin/sh
# A live update of the packaged application under load: Zorvik 1.4.0 and
# 1.5.0 of this build packed as the test variant into a temporary folder,
# 20 sessions each holding 10,000 lines of scrollback with output still
# flowing, then the test hand-over to 1.5.0. The giving side writes its
# figures to standard error when the new version confirms; they are
# printed with the goals, after the stages of both sides (asked for with
# ZORVIK_HANDOFF_FIGURES; the new instance writes to the same stream) in
# milliseconds after the launch, each with the processor time its process
# used so far and how long that process's main thread has so far waited,
# ready to run, for a processor:
#   launch of the new instance to `ready`              under 1000 ms
#   the longest any session holds its output          under  250 ms
# The gap `ready` reports is how long the terminals went unread (detach
# until the new process reads them); after it come, from the stages, the
# times until the held output shows: from the detach in the sessions shown
# at once (their screens are replayed before `ready`); in every session
# from when the giving side stopped reading it, the figure the goal is for
# (the others are read and shown on the giving side until their capture,
# after `ready`, and rebuilt after it); and from the detach until the last
# session shows.
#
# Each session's output loop prints a line and waits 50 ms with shell
# builtins alone, starting no process, as a session mostly printing does.
# With --forking it runs `date` and `sleep` instead: some 800 process starts
# a second over the 20 sessions, which on two cores leaves the new instance
# a small share of them while it starts: then the wait for a processor, not
# the work, makes most of its time to `ready`.
#
#   bench/handoff.sh [--forking] [BUILD_DIR]      (default: build)
set -eu
load=builtin
if [ "${1:-}" = "--forking" ]; then
    load=forking
    shift
fi
build=$(cd "${1:-build}" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
codesign="$build/tools/zorvik-codesign/zorvik-codesign"
for f in "$build/bin/zorvik" "$codesign"; do
    [ -x "$f" ] || { echo "Build first: cmake --build $build --target zorvik zorvik-codesign" >&2; exit 1; }
done

# Everything runs inside one virtual display and a session bus of its own.
if [ -z "${ZORVIK_IN_XVFB:-}" ]; then
    [ "$load" = forking ] && set -- --forking "$build" || set -- "$build"
    ZORVIK_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- "$0" "$@"
fi

work=$(mktemp -d /tmp/zorvik-handoff.XXXXXX)
old_pid=
cleanup() {
    [ -n "$old_pid" ] && kill "$old_pid" 2>/dev/null || true
    if [ -n "${new_pid:-}" ]; then
                # It saves into the temporary HOME as it quits.
        i=0
        while kill -0 "$new_pid" 2>/dev/null && [ "$i" -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
    fi
    rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home"
mkdir -p "$HOME/run" "$HOME/.config/zorvik-terminal-test" "$work/keys"
chmod 700 "$HOME/run"
export XDG_RUNTIME_DIR="$HOME/run" DO_NOT_TRACK=1
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_STATE_HOME XDG_CACHE_HOME
"$codesign" keygen "$work/keys/dev.key" "$work/keys/dev.pub" >/dev/null
for v in 1.4.0 1.5.0; do
    bash "$source_dir/scripts/make-bundle" --build "$build" --out "$work/$v" --identifier com.zorvik.terminal.test \
        --version "$v" --key "$work/keys/dev.key" >/dev/null
done
printf '{"onboardingSeen": true, "scrollbackLines": 10000, "updatesWithoutQuitting": false}\n' \
    >"$HOME/.config/zorvik-terminal-test/config.json"

socket="$HOME/.config/zorvik-terminal-test/control.sock"
# One control request; prints the reply line. With "peer", the answering pid.
control() {
    python3 - "$socket" "$1" "${2:-}" <<'PY'
import json, socket, struct, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
try:
    s.connect(sys.argv[1])
except OSError:
    sys.exit(1)
if sys.argv[3] == "peer":
    pid, uid, gid = struct.unpack("3i", s.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, 12))
    print(pid)
    sys.exit(0)
s.sendall((sys.argv[2] + "\n").encode())
print(s.makefile().readline().strip())
PY
}
wait_for() { # seconds, then a command that succeeds when done
    limit=$1; shift
    i=0
    while ! "$@" >/dev/null 2>&1; do
        i=$((i + 1))
        [ "$i" -gt $((limit * 10)) ] && { echo "handoff.sh: timed out waiting for: $*" >&2; exit 1; }
        sleep 0.1
    done
}

ZORVIK_HANDOFF_FIGURES=1 QT_QPA_PLATFORM=xcb "$work/1.4.0/Zorvik.app/Contents/bin/zorvik" 2>"$work/old.err" &
old_pid=$!
wait_for 120 control '{"command":"zorvik_status"}'

sessions=20
if [ "$load" = forking ]; then
    command='seq 1 10000; while :; do date +%s%N; sleep 0.05; done'
else
    # The wait is a read with a time limit on a pipe nothing writes to.
    cat >"$work/flow.bash" <<'LOOP'
seq 1 10000
exec {quiet}<> <(:)
while :; do printf '%s\n' "$EPOCHREALTIME"; read -r -t 0.05 -u "$quiet" _ || :; done
LOOP
    command="bash $work/flow.bash"
fi
i=0
while [ "$i" -lt "$sessions" ]; do
    control "$(printf '{"command":"new_session","args":{"cwd":"%s","command":"%s"}}' "$HOME" "$command")" >/dev/null
    i=$((i + 1))
done
# Every session's 10,000 lines are in.
sleep 10

started=$(date +%s%N)
control "$(printf '{"command":"test_handoff","args":{"target":"%s","trial":5}}' "$work/1.5.0/Zorvik.app")"
wait_for 180 sh -c "! kill -0 $old_pid 2>/dev/null"
wait "$old_pid" || true
old_pid=
ended=$(date +%s%N)
new_pid=$(control '' peer)

# Every stage after the last launch, a repeated one as its first and last time.
# A line is "... stage <name> at <t> ms, cpu <c> ms[, waited <w> ms]".
awk 'function figure(line, label,    v) {
         v = line; if (!sub(".*" label " ", "", v)) return ""
         sub(/ ms.*/, "", v); return v
     }
     /zorvik: handoff: stage launch at / { launch = figure($0, "at"); n = 0; delete seen }
     launch != "" && /zorvik: handoff: stage / {
         name = $0; sub(/.*stage /, "", name); sub(/ at [0-9.]+ ms, cpu .*$/, "", name)
         t = figure($0, "at") - launch
         # The steps of one session: when the giving side stopped reading it
         # (at its capture, for those not shown at once) and when the
         # receiving side showed its held output.
         if (name ~ /^reading stopped /) { id = name; sub(/^reading stopped /, "", id); stopped[id] = t; next }
         if (name ~ /^output shown /) { id = name; sub(/^output shown /, "", id); shownAt[id] = t; next }
         if (!(name in seen)) { order[++n] = name; first[name] = t; count[name] = 0 }
         seen[name] = 1; last[name] = t; count[name]++
         lastcpu[name] = figure($0, "cpu"); lastwait[name] = figure($0, "waited")
     }
     END {
         printf "  %-26s %21s   %8s  %s\n", "stage", "ms after launch", "cpu ms", "ms its main thread waited for a processor"
         for (i = 1; i <= n; i++) {
             name = order[i]
             if (count[name] > 1)
                 printf "  %-26s %8.1f .. %8.1f   %8.1f  %8s  (%d times)\n", name, first[name], last[name], lastcpu[name], lastwait[name], count[name]
             else
                 printf "  %-26s %21.1f   %8.1f  %8s\n", name, first[name], lastcpu[name], lastwait[name]
         }
         # From the detach (the cut-over) until a session shows its held
         # output: after its screen is replayed, before `ready` for those
         # that show at once, after it for the others.
         # The output of each session is held from when the giving side stopped
         # reading it (the cut-over, or its capture) until it shows here.
         if ("cut over" in seen && "screen replayed" in seen) {
             shown = last["screen replayed"] - first["cut over"]; every = shown
             for (id in shownAt) {
                 from = (id in stopped) ? stopped[id] : first["cut over"]
                 if (shownAt[id] - from > every) every = shownAt[id] - from
             }
             whole = shown
             if ("screen rebuilt later" in seen && last["screen rebuilt later"] - first["cut over"] > whole)
                 whole = last["screen rebuilt later"] - first["cut over"]
             printf "%.0f %.0f %.0f\n", shown, every, whole > held
         }
     }' held="$work/held" "$work/old.err"
line=$(grep 'zorvik: handoff: ready' "$work/old.err" | tail -1)
echo "$line"
ready=$(echo "$line" | sed -n 's/.*ready \([0-9]*\) ms after launch.*/\1/p')
gap=$(echo "$line" | sed -n 's/.*largest gap \([0-9]*\) ms.*/\1/p')
echo "sessions' output loops: $load"
printf 'launch to ready        %6s ms   (goal < 1000 ms)\n' "${ready:-?}"
read -r shown every whole <"$work/held" 2>/dev/null || shown='?' every='?' whole='?'
printf 'largest session gap    %6s ms   (terminals unread: detach until the new process reads them)\n' "${gap:-?}"
printf 'held output shown      %6s ms   (detach until the held output shows, sessions shown at once)\n' "$shown"
printf '                       %6s ms   (goal <  250 ms: the longest any session held its output, those rebuilt after ready included)\n' "$every"
printf 'every session rebuilt  %6s ms   (cut-over until the last session shows; the giving side reads on until each capture)\n' "$whole"
printf 'whole hand-over        %6d ms   (test_handoff to the old process gone, trial 5 s included)\n' \
    $(((ended - started) / 1000000))
