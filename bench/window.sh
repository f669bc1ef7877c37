#!/bin/sh
# Drives the game's real window under a virtual X server with xdotool and prints, for the
# animated title, the play prompt and a minute of level-1 play, the game process's CPU time
# over that phase (in % of one core) and the game's own --stats line for the run.
# Usage: bench/window.sh [BINARY]
# Environment: TITLE_S, PROMPT_S, PLAY_S (seconds measured, default 20, 20, 60);
# SCREEN (the virtual screen, default 1280x1024x24, where the window opens at 1280 x 960).
# Needs Xvfb and xdotool (Debian packages xvfb and xdotool).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
binary=${1:-$here/../build/kelvotrane}
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
title_s=${TITLE_S:-20}
prompt_s=${PROMPT_S:-20}
play_s=${PLAY_S:-60}
screen=${SCREEN:-1280x1024x24}
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "window.sh: needs $tool" >&2; exit 2; }
done

work=$(mktemp -d)
xpid=
cleanup() {
    [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$work/display" 2>/dev/null &
xpid=$!
i=0
while [ ! -s "$work/display" ]; do
    i=$((i + 1))
    [ $i -gt 100 ] && { echo "window.sh: Xvfb did not start" >&2; exit 1; }
    sleep 0.1
done
DISPLAY=:$(head -n 1 "$work/display")
export DISPLAY
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

stats=
"$binary" --help | grep -q -- --stats && stats=--stats
ticks=$(getconf CLK_TCK)

# The process's user + system CPU time, in clock ticks.
cpu_ticks() {
    awk '{ print $14 + $15 }' "/proc/$1/stat"
}

start_game() {
    (cd "$here/../data" && exec "$binary" $stats 2>"$work/game.err") &
    game=$!
    xdotool search --sync --name KELVOTRANE >/dev/null
    sleep 1
}

key() {
    xdotool key "$1"
}

# Prints the game's CPU over the next $2 seconds as "<phase>: CPU N % of one core over S s".
measure() {
    phase=$1
    seconds=$2
    before=$(cpu_ticks "$game")
    t0=$(date +%s.%N)
    if [ "$phase" = play ]; then
        # One xdotool for the whole phase, a key every 250 ms: starting processes for each
        # key (xdotool, date, awk) made the game's wake-ups late now and then.
        set --
        n=0
        while [ $n -lt $((seconds * 4)) ]; do
            case $((n % 4)) in
                0) set -- "$@" key Left ;;
                1) set -- "$@" key Down ;;
                2) set -- "$@" key Right ;;
                3) set -- "$@" key Down ;;
            esac
            set -- "$@" sleep 0.25
            n=$((n + 1))
        done
        xdotool "$@"
    else
        sleep "$seconds"
    fi
    after=$(cpu_ticks "$game")
    t1=$(date +%s.%N)
    awk -v p="$phase" -v a="$before" -v b="$after" -v t0="$t0" -v t1="$t1" -v hz="$ticks" \
        'BEGIN { printf "%s: CPU %.2f %% of one core over %.1f s\n", p, 100 * (b - a) / hz / (t1 - t0), t1 - t0 }'
}

end_game() {
    key F1
    i=0
    while kill -0 "$game" 2>/dev/null; do
        i=$((i + 1))
        if [ $i -gt 100 ]; then
            kill "$game"
            echo "window.sh: the game did not end on F1" >&2
            break
        fi
        sleep 0.1
    done
    wait "$game" 2>/dev/null || true
    grep '^stats:' "$work/game.err" | sed "s/^/    /" || true
}

# The title: its first pass takes 2 s, then it animates until a key is read.
start_game
sleep 2
measure title "$title_s"
end_game

# The play prompt: a still picture waiting for a key.
start_game
sleep 2
key space
sleep 2
measure prompt "$prompt_s"
end_game

# Level-1 play, with the ship gliding and firing.
start_game
sleep 2
key space
sleep 2
key a
sleep 1
measure play "$play_s"
end_game
