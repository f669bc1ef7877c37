#!/bin/sh
# Seeds for the fuzz targets from the shipped files: each sprite set as its two files behind
# the 4-byte prefix fuzzSpriteSet reads (the .SET length, then x and y bytes for the put),
# and every demo as it is. Usage: make-seeds.sh DATA_DIR BENCH_DIR OUT_DIR
set -eu
data=$1 bench=$2 out=$3
mkdir -p "$out/sprite_set" "$out/demo"
i=0
for set in "$data"/*.SET; do
    stem=${set%.SET}
    length=$(wc -c < "$set")
    # Put it at (0, 24), then across the right and bottom edges at (300, 188).
    for place in '\062\064' '\310\330'; do
        i=$((i + 1))
        {
            printf "\\$(printf %03o $((length % 256)))\\$(printf %03o $((length / 256)))$place"
            cat "$set" "$stem.GRH"
        } > "$out/sprite_set/$(basename "$stem")-$i"
    done
done
cp "$bench"/demos/*.txt "$out/demo/"
# A demo of one game of a run, which says where in the run the game began.
printf 'kelvotrane-demo 2\nclock 36000.000\nstart 1250041.5\nframes 12\nrandom 9a3b12cd\n1250045 Space\nframe 14 Left\n' \
    > "$out/demo/one-game.txt"
