#!/bin/sh
# The board in the browser, for ctest: prepares the page and what drives it (prepare.sh),
# then runs board_test.mjs against kelvotrane-board, which serves that page.
# Usage: run_board.sh BOARD_BINARY NATIVE_BINARY OUT_DIR. Exits 77, after one line naming
# what is missing, when em++, chromium, node or puppeteer-core cannot be had.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
board=$1
binary=$2
out=$3
mkdir -p "$out"
sh "$here/prepare.sh" "$out/build.log"
exec node "$here/board_test.mjs" "$board" "$binary" "$root/data" "$root/bench/demos" "$out"
