#!/bin/sh
# Replays every demo in bench/demos headless as fast as the host allows and prints, for each,
# its frames, virtual and real seconds, the ratio, the host's nanoseconds per frame and the
# process's peak memory; where valgrind is installed, also the instructions per frame counted
# by callgrind, which stay steady on a busy machine. Last, the start-up of a whole process: the
# median wall time of STARTS processes each replaying a 3-frame demo, from the shell's start of
# it to its end (perf stat's figure too, where perf is installed).
# Usage: bench/timedemo.sh [BINARY]   (make bench builds an optimised binary and runs this)
# Environment: REPEAT (replays per demo, the fastest counts; default 5), STARTS (default 21).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
binary=${1:-$here/../build/kelvotrane}
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
cd "$here/../data"
command -v valgrind >/dev/null && callgrind=yes || callgrind=
repeat=${REPEAT:-5}
for demo in "$here"/demos/*.txt; do
    [ -e "$demo" ] || { echo "no demos in $here/demos"; exit 1; }
    name=$(basename "$demo" .txt)
    if command -v /usr/bin/time >/dev/null; then
        /usr/bin/time -f '%M' -o "$work/peak" "$binary" --timedemo "$demo" >"$work/out"
        peak="$(cat "$work/peak") KiB peak"
    else
        "$binary" --timedemo "$demo" >"$work/out"
        peak=
    fi
    # timedemo: F frames, V s virtual, R s real, X times real time; the fastest of the runs
    line=$(grep '^timedemo:' "$work/out")
    set -- $line
    frames=$2 virtual=$4 real=$7
    i=1
    while [ $i -lt "$repeat" ]; do
        "$binary" --timedemo "$demo" >"$work/out"
        set -- $(grep '^timedemo:' "$work/out")
        real=$(awk -v a="$real" -v b="$7" 'BEGIN { print (b < a ? b : a) }')
        i=$((i + 1))
    done
    instructions=
    if [ -n "$callgrind" ]; then
        valgrind --tool=callgrind --callgrind-out-file="$work/cg" "$binary" --timedemo "$demo" \
            >/dev/null 2>&1
        total=$(awk '/^(summary|totals):/ { print $2; exit }' "$work/cg")
        instructions=$(awk -v t="$total" -v f="$frames" 'BEGIN { if (f > 0) printf ", %.0f instructions/frame (callgrind)", t / f }')
    fi
    awk -v n="$name" -v f="$frames" -v v="$virtual" -v r="$real" -v p="$peak" -v i="$instructions" 'BEGIN {
        ratio = r > 0 ? v / r : 0
        perFrame = f > 0 ? r * 1e9 / f : 0
        printf "%s: %d frames, %.3f s virtual, %.6f s real, %.0f times real time, %.0f ns/frame%s%s\n",
            n, f, v, r, ratio, perFrame, (p != "" ? ", " p : ""), i
    }'
done
# A whole process, start to end, replaying three frames: what the loader and the set-up cost.
printf 'kelvotrane-demo 1\nclock 43200\nrules 2\n0 Space\n0 Enter\nframe 3 F1\n' >"$work/three.txt"
starts=${STARTS:-21}
i=0
: >"$work/starts"
while [ $i -lt "$starts" ]; do
    t0=$(date +%s%N)
    "$binary" --timedemo "$work/three.txt" >/dev/null 2>"$work/start.err"
    t1=$(date +%s%N)
    echo $((t1 - t0)) >>"$work/starts"
    i=$((i + 1))
done
# What a start said (a demo of other rules, say), once.
[ ! -s "$work/start.err" ] || head -n 1 "$work/start.err"
median=$(sort -n "$work/starts" | awk '{ v[NR] = $1 } END { printf "%.2f", v[int((NR + 1) / 2)] / 1e6 }')
perfline=
if command -v perf >/dev/null && perf stat -r "$starts" -x, -o "$work/perf" "$binary" \
    --timedemo "$work/three.txt" >/dev/null 2>&1; then
    perfline=$(awk -F, '/task-clock/ { printf ", %.2f ms CPU (perf stat)", $1 }' "$work/perf")
fi
echo "start-up: a whole process replaying 3 frames, median of $starts: $median ms wall$perfline"
