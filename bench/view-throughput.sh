#!/bin/sh
# Whole-window throughput against alacritty: `cat` of a 64 MB plain file, of
# a 64 MB SGR-heavy file, of 64 MB of full-screen redraws (every row of a
# 120x40 screen rewritten in place, frame after frame), of a 16 MiB file of
# CJK text with emoji, of a 16 MiB file of wide characters drawn from
# more than 20,000 distinct ones, of 64 MB in which every word sets a new
# random truecolour/256-colour pair, and of 20,000 lines of letters carrying
# two random combining marks each, each in a window of the same grid and
# font under Xvfb.
#
# Both terminals run every file once per pass, the passes interleaved (ours,
# alacritty, next file, ..., next pass) so that both meet the same load. A
# run is timed from the start of `cat` to its last byte being read and drawn
# (ours: bench_view_throughput's clock; alacritty: the shell inside it reads
# the clock before and after `cat`, so its window's start-up and shut-down
# are not counted). Prints, per file, the median time of each and the ratio
# of our median to alacritty's (<= 1.0: we are at least as fast), and the
# longest stretch of main-thread CPU time our flood held the loop in any
# pass, with the machine's load, and what it was made of: the longest single
# event of each kind in any pass (a call posted to the loop, such as a turn
# of output handed to the view; a paint; a timer, such as a frame's flush;
# anything else), and the events of that longest stretch itself, each with
# its kind, receiver and milliseconds. A case that cannot run stops the script with a
# non-zero exit.
#
#   bench/view-throughput.sh [BUILD_DIR]      (default: build)
#
#   ZORVIK_VIEW_GRID=COLSxROWS   the windows' grid (120x40)
#   ZORVIK_VIEW_OUR_WINDOW=1     our window 1200x800 pixels whatever the grid
#                                (with ZORVIK_VIEW_GRID=150x50: the earlier
#                                setting)
#   ZORVIK_VIEW_PASSES=N         passes (5)
#   ZORVIK_VIEW_FILES="..."      files to run (plain sgr dense unicode manywide
#                                colourful clusters)
#   ZORVIK_VIEW_SCREEN=WxHxD     the virtual screen (1920x1080x24)
set -eu
build=$(cd "${1:-build}" && pwd)
bin="$build/bench/bench_view_throughput"
[ -x "$bin" ] || { echo "Build first: cmake --build $build --target bench_view_throughput" >&2; exit 1; }
command -v alacritty >/dev/null 2>&1 || { echo "view-throughput: alacritty is not installed: nothing to compare with" >&2; exit 1; }

grid=${ZORVIK_VIEW_GRID:-120x40}
passes=${ZORVIK_VIEW_PASSES:-5}
files=${ZORVIK_VIEW_FILES:-plain sgr dense unicode manywide colourful clusters}
cols=${grid%x*}
rows=${grid#*x}

# Everything runs inside one virtual display.
if [ -z "${ZORVIK_IN_XVFB:-}" ]; then
    ZORVIK_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 ${ZORVIK_VIEW_SCREEN:-1920x1080x24}" "$0" "$build"
fi

data=$(mktemp -d /tmp/zorvik-throughput.XXXXXX)
trap 'rm -rf "$data"' EXIT
"$bin" --generate "$data"

calc() { awk "BEGIN { print $* }"; }
fail() { echo "view-throughput: $*" >&2; exit 1; }
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) exit 1; print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Ours: one run of the file's case, in milliseconds.
ours() {
    if [ -n "${ZORVIK_VIEW_OUR_WINDOW:-}" ]; then our_grid=; else our_grid=$grid; fi
    ZORVIK_THROUGHPUT_DIR="$data" ZORVIK_THROUGHPUT_RUNS=1 ZORVIK_THROUGHPUT_GRID="$our_grid" \
        "$bin" --benchmark_filter="catThroughView/$1/" --benchmark_format=csv >"$data/ours.csv" 2>"$data/ours.err" ||
        fail "bench_view_throughput could not run $1: $(tail -1 "$data/ours.err")"
    line=$(grep "/$1/" "$data/ours.csv" | head -1)
    t=$(echo "$line" | awk -F, '{ print $3 }')
    [ -n "$t" ] || fail "bench_view_throughput gave no figure for $1"
    # Each counter's column, found by its name in the header.
    for counter in longest_loop_stall_ms longest_posted_ms longest_paint_ms longest_timer_ms longest_other_ms; do
        col=$(head -1 "$data/ours.csv" | tr ',' '\n' | grep -n -x "\"*$counter\"*" | cut -d: -f1)
        [ -n "$col" ] && echo "$line" | cut -d, -f"$col" >>"$data/$1.$counter"
    done
    # What the run's longest stretch was made of, beside its length.
    col=$(head -1 "$data/ours.csv" | tr ',' '\n' | grep -n -x '"*label"*' | cut -d: -f1)
    [ -n "$col" ] && printf '%s\t%s\n' "$(tail -1 "$data/$1.longest_loop_stall_ms")" \
        "$(echo "$line" | cut -d, -f"$col" | tr -d '"')" >>"$data/$1.madeof"
    echo "$t"
}

# Alacritty: one run of `cat FILE` in its window, in milliseconds, timed
# by the shell inside it.
theirs() {
    rm -f "$data/t0" "$data/t1"
    alacritty --config-file /dev/null \
        -o window.dimensions.columns="$cols" -o window.dimensions.lines="$rows" \
        -o 'font.normal.family="DejaVu Sans Mono"' -o font.size=10.5 \
        -e sh -c 'date +%s%N >"$1"; cat "$3"; date +%s%N >"$2"' sh "$data/t0" "$data/t1" "$data/$1.txt" \
        >/dev/null 2>"$data/alacritty.err" || true
    [ -s "$data/t0" ] && [ -s "$data/t1" ] || fail "alacritty did not run $1 here: $(tail -1 "$data/alacritty.err")"
    calc "($(cat "$data/t1") - $(cat "$data/t0")) / 1000000"
}

load_before=$(uptime | sed 's/.*load/load/')
for pass in $(seq "$passes"); do
    for kind in $files; do
        [ -f "$data/$kind.txt" ] || fail "no workload called $kind"
        a=$(ours "$kind")
        b=$(theirs "$kind")
        echo "$a" >>"$data/$kind.ours"
        echo "$b" >>"$data/$kind.theirs"
        printf 'pass %d %-8s zorvik %8.0f ms   alacritty %8.0f ms\n' "$pass" "$kind" "$a" "$b"
    done
done

# The largest of a counter over the passes of $kind, or ? when none.
longest() { sort -n "$data/$kind.$1" 2>/dev/null | tail -1 | awk '{ v = sprintf("%.1f", $1) } END { print (NR ? v : "?") }'; }

echo
echo "Medians of $passes passes, $grid cells (before: $load_before; after: $(uptime | sed 's/.*load/load/')):"
for kind in $files; do
    size=$(stat -c %s "$data/$kind.txt")
    a=$(median <"$data/$kind.ours")
    b=$(median <"$data/$kind.theirs")
    printf '%-9s zorvik %7.0f ms %7.1f MB/s   alacritty %7.0f ms %7.1f MB/s   ratio %.2f   longest main-thread stretch %s ms (longest single event: posted call %s, paint %s, timer %s, other %s)\n' \
        "$kind" "$a" "$(calc "$size / 1000 / $a")" "$b" "$(calc "$size / 1000 / $b")" "$(calc "$a / $b")" \
        "$(longest longest_loop_stall_ms)" "$(longest longest_posted_ms)" "$(longest longest_paint_ms)" "$(longest longest_timer_ms)" "$(longest longest_other_ms)"
    madeof=$(sort -t "$(printf '\t')" -k1,1 -g "$data/$kind.madeof" 2>/dev/null | tail -1 | cut -f2)
    [ -n "$madeof" ] && printf '          its events: %s\n' "$madeof"
done
