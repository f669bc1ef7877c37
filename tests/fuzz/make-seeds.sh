#!/bin/sh
# Seeds for the fuzz targets from the shipped files: each sprite set as its two files behind
# the 4-byte prefix fuzzSpriteSet reads (the .SET length, then x and y bytes for the put),
# every demo as it is, the settings the game writes as its defaults and a full table of best
# games. Usage: make-seeds.sh DATA_DIR BENCH_DIR GAME OUT_DIR
set -eu
data=$1 bench=$2 game=$3 out=$4
mkdir -p "$out/sprite_set" "$out/demo" "$out/settings" "$out/score_table"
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
# The defaults, and a file that moves keys and buttons between controls, with a list of one
# name written bare and names that need escaping in TOML.
rm -f "$out/settings/defaults.toml"
"$game" --write-settings --settings "$out/settings/defaults.toml" >/dev/null
printf '[keys]\nleft = ["z", "Left"]\nfire = "Space"\nquit = ["\\\\", "\\""]\n[gamepad]\nescape = ["a", "x+y"]\nquit = ["back+start", "start+back"]\n' \
    > "$out/settings/moved.toml"
# Ten games, two of them tied, with the largest values a table holds.
{
    printf 'kelvotrane-scores 1\n# score level frames date time demo\n'
    for i in 0 1 2 3 4 5 6 7 8; do
        printf '%d %d %d 2026-12-2%d 09:30:1%d 2026-12-2%d-09301%d-game.txt\n' \
            $((9000 - i / 2 * 1000)) $((i + 1)) $((5000 + i)) $i $i $i $i
    done
    printf '1000000000 1000000 9007199254740992 9999-12-31 23:59:60 last.txt\nend\n'
} > "$out/score_table/ten-games.txt"
