#!/bin/sh
# The web page's browser test, for ctest: prepares the page and what drives it (prepare.sh),
# then runs page_test.mjs and offline_test.mjs against it in Debian's headless chromium.
# Usage: run.sh NATIVE_BINARY OUT_DIR. Exits 77, after one line naming what is missing, when
# em++, chromium, node or puppeteer-core cannot be had.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
binary=$1
out=$2
mkdir -p "$out"
sh "$here/prepare.sh" "$out/build.log"
status=0
node "$here/page_test.mjs" "$root/build-web/site" "$binary" "$root/data" \
    "$root/bench/demos" "$out" || status=1
node "$here/offline_test.mjs" "$root/build-web/site" "$out" || status=1
exit $status
