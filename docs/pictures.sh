#!/bin/sh
# Makes the pictures of README.md with the game's own --screenshot: the whole-run demo cut at
# chosen moments (delay units of 4 us) and ended there by F1; and its moving picture with
# --video, the demo up to the first frame of the second wave. Usage: docs/pictures.sh [BINARY]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
binary=${1:-$here/../build/kelvotrane}
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
demo=$here/../bench/demos/whole_run.txt
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$here/../data"
cut() {  # NAME UNITS
    awk -v until="$2" 'NR <= 3 || $1 + 0 < until + 0' "$demo" >"$tmp/$1.txt"
    echo "$2 F1" >>"$tmp/$1.txt"
}
shoot() {  # NAME UNITS
    cut "$1" "$2"
    "$binary" --headless --playdemo "$tmp/$1.txt" --screenshot "$here/pictures/$1.png"
    echo "docs/pictures/$1.png"
}
shoot title 600000
shoot wave 3680000
shoot bonus 9390000
shoot game-over 13065000
shoot melt 14050000
cut first-wave 10500000
"$binary" --headless --playdemo "$tmp/first-wave.txt" --video "$here/pictures/first-wave.gif" \
    --video-scale 1
echo "docs/pictures/first-wave.gif"
