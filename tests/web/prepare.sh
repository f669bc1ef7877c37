#!/bin/sh
# What the page's browser test needs before it starts: em++, chromium and node on the machine,
# puppeteer-core in tests/web/node_modules, and the page itself (web/web.mk, incremental).
# The test folders share all of it and may ask at once, so one prepares it at a time.
# Usage: prepare.sh BUILD_LOG. Exits 77, after one line naming what is missing, when em++,
# chromium, node or puppeteer-core cannot be had; exits 1, after the build's output, when the
# page does not build.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
log=$1
skip() {
    echo "web page test skipped: $1"
    exit 77
}
command -v em++ >/dev/null || skip "no em++ (Debian package emscripten; 'make web' installs it)"
command -v chromium >/dev/null || command -v chromium-browser >/dev/null ||
    skip "no chromium on PATH (Debian package chromium)"
command -v node >/dev/null || skip "no node"
mkdir -p "$root/build-web"
exec 9>"$root/build-web/.prepare.lock"
flock 9
if [ ! -f "$here/node_modules/puppeteer-core/package.json" ]; then
    command -v npm >/dev/null || skip "no npm to install puppeteer-core with"
    (cd "$here" && npm ci --no-audit --no-fund --loglevel=error >/dev/null 2>&1) ||
        skip "puppeteer-core could not be installed (npm ci in tests/web)"
fi
cd "$root"
# Every core: `make test` runs this below its other builds (nice 15), so it takes what they leave.
make -s -f web/web.mk -j"$(nproc 2>/dev/null || echo 4)" WERROR=1 >"$log" 2>&1 || {
    cat "$log"
    echo "web page test: the page did not build"
    exit 1
}
