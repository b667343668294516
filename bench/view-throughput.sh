#!/bin/sh
# Whole-pipeline throughput of the terminal view against other terminals:
# `cat` of a 64 MB plain file, of a 64 MB SGR-heavy file, of a 16 MiB file
# of CJK text with emoji and of a 16 MiB file of wide characters drawn from
# more than 20,000 distinct ones, in a window under Xvfb. Prints MB/s for us (timed until the last byte is drawn) and for each
# other terminal installed (xterm, alacritty: `-e cat FILE`, their start-up
# time taken off; one run each unless ZORVIK_OTHER_RUNS says more, as xterm
# takes most of a minute per file), and the ratio of our time to theirs (<= 1.0: we are at
# least as fast).
#
#   bench/view-throughput.sh [BUILD_DIR]      (default: build)
set -eu
build=$(cd "${1:-build}" && pwd)
bin="$build/bench/bench_view_throughput"
[ -x "$bin" ] || { echo "Build first: cmake --build $build --target bench_view_throughput" >&2; exit 1; }

# Everything runs inside one virtual display.
if [ -z "${ZORVIK_IN_XVFB:-}" ]; then
    ZORVIK_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$build"
fi

data=$(mktemp -d /tmp/zorvik-throughput.XXXXXX)
trap 'rm -rf "$data"' EXIT
"$bin" --generate "$data"

now() { date +%s.%N; }
calc() { awk "BEGIN { print $* }"; }
# Seconds a command takes, best of N runs.
best_of() {
    n=$1; shift
    best=
    for _ in $(seq "$n"); do
        t0=$(now); "$@" >/dev/null 2>&1 || true; t1=$(now)
        t=$(calc "$t1 - $t0")
        if [ -z "$best" ] || [ "$(calc "$t < $best")" = 1 ]; then best=$t; fi
    done
    echo "$best"
}

# Ours: the benchmark's real time per run, in seconds. A case that cannot
# run stops the script.
ZORVIK_THROUGHPUT_DIR="$data" "$bin" --benchmark_format=csv >"$data/ours.csv" || {
    echo "bench_view_throughput failed: no figures" >&2
    exit 1
}
ours() { grep "/$1/" "$data/ours.csv" | head -1 | awk -F, '{ print $3 / 1000 }'; }
# Our process's CPU per run, in milliseconds (the counter after the standard columns).
ours_cpu() { grep "/$1/" "$data/ours.csv" | head -1 | awk -F, '{ print $(NF-1) }'; }

summary=
for kind in plain sgr unicode manywide; do
    file="$data/$kind.txt"
    size=$(stat -c %s "$file")
    t_ours=$(ours "$kind")
    printf '%-7s zorvik    %8.1f MB/s   (%.0f ms wall, %.0f ms CPU)\n' "$kind" "$(calc "$size / 1000000 / $t_ours")" \
        "$(calc "$t_ours * 1000")" "$(ours_cpu "$kind")"
    summary="$summary$(printf '%-9s %8.1f MB/s' "$kind" "$(calc "$size / 1000000 / $t_ours")")
"
    for term in xterm alacritty; do
        command -v "$term" >/dev/null 2>&1 || { echo "$kind   $term not installed"; continue; }
        case $term in
            xterm) run() { xterm -geometry 150x50 -fa "DejaVu Sans Mono" -fs 10 -e "$@"; } ;;
            alacritty) run() { alacritty -o window.dimensions.columns=150 -o window.dimensions.lines=50 -e "$@"; } ;;
        esac
        start=$(best_of 3 run true)
        total=$(best_of "${ZORVIK_OTHER_RUNS:-1}" run cat "$file")
        t=$(calc "$total - $start")
        if [ "$(calc "$t <= 0.01")" = 1 ]; then
            echo "$kind   $term did not run here"
            continue
        fi
        printf '%-6s %-9s %8.1f MB/s   ratio zorvik/%s time %.2f\n' "$kind" "$term" \
            "$(calc "$size / 1000000 / $t")" "$term" "$(calc "$t_ours / $t")"
    done
done

# The closing note: our figure for each file, one beside the other, with the
# machine's load while they ran.
echo
echo "zorvik per file ($(uptime | sed 's/.*load/load/')):"
printf '%s' "$summary"
