#!/bin/sh
# Writes the whole-run demo as a video in each format, headless and as fast as it encodes, and
# prints per format the run's virtual seconds (the video's length), the real seconds from start
# to the file in place, their ratio (times real time), the file's size and the peak memory.
# Usage: bench/video.sh [BINARY]   (make bench builds an optimised binary and runs this)
# Environment: SCALE (the --video-scale, default 3: 960 x 720), DEMO (default whole_run.txt).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
binary=${1:-$here/../build/kelvotrane}
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
demo=${DEMO:-$here/demos/whole_run.txt}
scale=${SCALE:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
cd "$here/../data"
# timedemo: F frames, V s virtual, ...
seconds=$("$binary" --timedemo "$demo" | awk '/^timedemo:/ { print $4 }')
for format in mp4 webm gif; do
    out="$work/run.$format"
    start=$(date +%s.%N)
    if ! /usr/bin/time -f '%M' -o "$work/peak" "$binary" --headless --playdemo "$demo" \
        --video "$out" --video-scale "$scale" 2>"$work/err"; then
        echo "video .$format: $(cat "$work/err")"
        continue
    fi
    end=$(date +%s.%N)
    awk -v f="$format" -v s="$seconds" -v a="$start" -v b="$end" -v w=$((scale * 320)) \
        -v h=$((scale * 240)) -v bytes="$(stat -c %s "$out")" -v peak="$(cat "$work/peak")" \
        -v d="$(basename "$demo" .txt)" 'BEGIN {
        printf "video %s.%s (%d x %d): %.3f s of video, %.3f s real, %.1f times real time, %.1f MB, %d KiB peak\n",
            d, f, w, h, s, b - a, s / (b - a), bytes / 1e6, peak
    }'
done
