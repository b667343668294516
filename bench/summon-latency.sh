#!/bin/sh
# Key to panel: the global summon hot key to a focused, drawn summon panel
# (goal < 50 ms) and Ctrl+` to the first paint of an existing quick terminal
# (goal < 16 ms), in the running application under Xvfb, keys pressed with
# xdotool. Prints the benchmark's table (times from the key event's arrival;
# from_xdotool_ms includes launching xdotool).
#
#   bench/summon-latency.sh [BUILD_DIR]      (default: build)
set -eu
build=$(cd "${1:-build}" && pwd)
bin="$build/bench/bench_summon"
[ -x "$bin" ] || { echo "Build first: cmake --build $build --target bench_summon" >&2; exit 1; }
command -v xdotool >/dev/null || { echo "bench/summon-latency.sh needs xdotool" >&2; exit 1; }
exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$bin" --benchmark_counters_tabular=true
