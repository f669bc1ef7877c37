#!/bin/sh
# Replays every demo in bench/demos headless as fast as the host allows and prints, for each,
# the game's own timedemo line and the process's peak memory. Usage: bench/timedemo.sh [BINARY]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
binary=${1:-$here/../build/kelvotrane}
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
cd "$here/../data"
for demo in "$here"/demos/*.txt; do
    printf '%s: ' "$(basename "$demo" .txt)"
    /usr/bin/time -f 'peak %M KiB, %e s wall' "$binary" --timedemo "$demo" 2>&1 | tr '\n' ' '
    echo
done
