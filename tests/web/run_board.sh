#!/bin/sh
# The board in the browser, for ctest: prepares the page and what drives it (prepare.sh),
# then runs board_test.mjs against kelvotrane-board, which serves that page, and
# board_page_test.mjs against a board of its own.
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
status=0
node "$here/board_test.mjs" "$board" "$binary" "$root/data" "$root/bench/demos" "$out" || status=1
node "$here/board_page_test.mjs" "$board" "$root/data" "$out" || status=1
exit $status
