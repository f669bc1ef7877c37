#!/bin/sh
# Makes sure the Debian packages a target needs are installed: installs them when run as
# root, else names them and stops. Usage: ensure-deps.sh play|install|test|web|deb|board
# What apt prints goes to a log, shown only when the install fails.
set -eu

# The game alone: a compiler, the build tools, SDL, libpng, toml++ (the settings file),
# libcurl and nlohmann-json (the client of the shared board) and FFmpeg's libraries (--video).
packages="g++ cmake make pkg-config libsdl2-dev libpng-dev libtomlplusplus-dev"
packages="$packages libcurl4-openssl-dev nlohmann-json3-dev"
packages="$packages libavformat-dev libavcodec-dev libswresample-dev libavutil-dev"
# The shared board (kelvotrane-board).
board="postgresql-15 libpqxx-dev libcpp-httplib-dev nlohmann-json3-dev libsodium-dev"
case "${1:-play}" in install | board) packages="$packages $board" ;; esac
# make board also builds the game's page, which it serves.
[ "${1:-play}" = board ] && packages="$packages emscripten"
if [ "${1:-play}" = test ]; then
    # GoogleTest; clang and its runtime for the second compiler and the fuzz targets; a
    # virtual display for the window tests; sox for the sound check, which reads the
    # recorded audio; the formatter one test runs; ffmpeg (ffprobe) reads the videos back.
    packages="$packages libgtest-dev clang libclang-rt-14-dev xvfb xdotool clang-format sox"
    packages="$packages ffmpeg"
    # The shared board: PostgreSQL 15 (its tests start a cluster of their own), libpqxx,
    # cpp-httplib, nlohmann-json and libsodium.
    packages="$packages $board"
    # The web page's test builds it with em++ and drives it in headless chromium, through
    # puppeteer-core, which npm installs: Debian's npm, unless the machine has an npm of its
    # own (one that comes with another build of node, which Debian's would clash with).
    packages="$packages emscripten chromium"
    command -v npm >/dev/null || packages="$packages npm"
fi
# The Debian package (make deb, and its test): the package tools CPack uses (dpkg-shlibdeps,
# dpkg-buildflags) and Debian's checks.
case "${1:-play}" in test | deb)
    packages="$packages dpkg-dev lintian appstream desktop-file-utils $board emscripten" ;;
esac
# The web page: Debian's emscripten (which brings node), and the machine's own compiler and
# libpng for the sprite sheet viewer that draws the page's icons; its test drives Debian's
# chromium.
[ "${1:-play}" = web ] && packages="make emscripten g++ pkg-config libpng-dev"

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages:$missing"
    echo "Install them with: sudo apt-get install$missing"
    exit 1
fi
log=$(mktemp "${TMPDIR:-/tmp}/kelvotrane-apt-XXXXXX")
printf 'Installing Debian packages:%s ... ' "$missing"
started=$(date +%s)
export DEBIAN_FRONTEND=noninteractive
# shellcheck disable=SC2086
if { apt-get update && apt-get install -y --no-install-recommends $missing; } >"$log" 2>&1 </dev/null; then
    echo "done in $(($(date +%s) - started)) s"
    rm -f "$log"
else
    echo "failed"
    # apt's errors and warnings, else its last lines.
    complaints=$(grep -E '^(E|W): ' "$log" | tail -n 20)
    if [ -n "$complaints" ]; then echo "$complaints"; else tail -n 20 "$log"; fi
    echo "Could not install:$missing (apt's whole output: $log)"
    exit 1
fi
