#!/bin/sh
# The page's game replaying a demo over and over under node: the objects `make web` compiled
# for the page (em++ -O2, WebAssembly exceptions), without the page's backend and main, linked
# with the scripted runner and bench/replay_loop.cpp, and run as kelvotrane_replay_bench is.
# Prints the replays a second (of the wall clock, which is what emscripten's clock() reads).
# Usage: bench/wasm_replay.sh [DEMO] [SECONDS]   (after `make web`; default the whole-run demo, 4 s)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
demo=$(cd "$(dirname "${1:-$root/bench/demos/whole_run.txt}")" && pwd)/$(basename "${1:-whole_run.txt}")
seconds=${2:-4}
out=$root/build-web/replay-bench
cd "$root"
[ -d build-web/obj-jspi ] || { echo "wasm_replay: no build-web/obj-jspi; run make web first"; exit 1; }
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
mkdir -p "$out"
flags="-std=c++20 -O2 -Isrc -include src/host/web/libcxx_compat.h -fwasm-exceptions"
em++ $flags -c src/testing/scripted_run.cpp -o "$out/scripted_run.o"
em++ $flags -c bench/replay_loop.cpp -o "$out/replay_loop.o"
objects=$(find build-web/obj-jspi -name '*.o' ! -name web_main.o ! -path '*/host/web/*')
# shellcheck disable=SC2086
em++ $objects "$out/scripted_run.o" "$out/replay_loop.o" -fwasm-exceptions -O2 \
    -sALLOW_MEMORY_GROWTH -sINITIAL_MEMORY=33554432 -sENVIRONMENT=node -sNODERAWFS=1 \
    -o "$out/replay.js"
cd "$root/data"
# This emscripten's loader would fetch the module by URL where node has fetch.
node --no-experimental-fetch "$out/replay.js" . "$demo" "$seconds"
