#!/bin/sh
# The web page's browser test, for ctest: builds the page (web/web.mk, incremental), then runs
# page_test.mjs against it in Debian's headless chromium.
# Usage: run.sh NATIVE_BINARY OUT_DIR. Exits 77, after one line naming what is missing, when
# em++, chromium, node or puppeteer-core cannot be had.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
binary=$1
out=$2
skip() {
    echo "web page test skipped: $1"
    exit 77
}
command -v em++ >/dev/null || skip "no em++ (Debian package emscripten; 'make web' installs it)"
command -v chromium >/dev/null || command -v chromium-browser >/dev/null ||
    skip "no chromium on PATH (Debian package chromium)"
command -v node >/dev/null || skip "no node"
if [ ! -f "$here/node_modules/puppeteer-core/package.json" ]; then
    command -v npm >/dev/null || skip "no npm to install puppeteer-core with"
    (cd "$here" && npm ci --no-audit --no-fund --loglevel=error >/dev/null 2>&1) ||
        skip "puppeteer-core could not be installed (npm ci in tests/web)"
fi
mkdir -p "$out"
cd "$root"
# The page is shared by the test folders, which may run this at once: one builds it at a time.
mkdir -p build-web
flock build-web/.lock make -s -f web/web.mk -j2 WERROR=1 >"$out/build.log" 2>&1 || {
    cat "$out/build.log"
    echo "web page test: the page did not build"
    exit 1
}
exec node "$here/page_test.mjs" "$root/build-web/site" "$binary" "$root/data" \
    "$root/bench/demos" "$out"
