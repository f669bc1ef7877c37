#!/bin/sh
# Builds the Debian package in BUILD_DIR (configured for /usr with dpkg-buildflags' flags) and
# checks it with lintian, appstreamcli and desktop-file-validate. Prints the package's path on
# the last line. A failed step prints its name and its first complaint, and exits 1.
# Usage: build-deb.sh SOURCE_DIR BUILD_DIR [JOBS]
set -eu
source=$(cd "$1" && pwd)
build=$2
jobs=${3:-$(nproc)}
mkdir -p "$build"
build=$(cd "$build" && pwd)
# The first complaint: lintian's and appstreamcli's lines begin with a letter and a colon, the
# other tools' say error; else the first line.
fail() {
    first=$(grep -E -m 1 '^[EWIP]: ' "$2" || grep -i -m 1 'error' "$2" || grep -v -m 1 '^ *$' "$2" ||
        true)
    echo "make deb: $1: $first" >&2
    exit 1
}

# The game's page, which the board serves under /play/: built apart from the tree's own
# build-web/, so that a page test building there at the same time is not disturbed.
make -C "$source" -f web/web.mk -j "$jobs" OUT="$build/site" OBJ="$build/web/obj-jspi" \
    ASYNCIFY_OBJ="$build/web/obj-asyncify" SHEET="$build/web/spritesheet" >"$build/web.log" 2>&1 ||
    fail "the game's page" "$build/web.log"

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cflags=$(dpkg-buildflags --get CXXFLAGS) cppflags=$(dpkg-buildflags --get CPPFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S "$source" -B "$build" -DKV_DEB=ON -DKV_TESTS=OFF -DKV_BOARD=ON -DKV_WEB_SITE="$build/site" -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_CXX_FLAGS="$cppflags $cflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" >"$build/configure.log" 2>&1 ||
    fail "cmake (configuring $build)" "$build/configure.log"
cmake --build "$build" -j "$jobs" --target kelvotrane kelvotrane_icon kelvotrane_deb_docs \
    kelvotrane-board kelvotrane_deb_board_docs \
    >"$build/build.log" 2>&1 ||
    fail "the build" "$build/build.log"
rm -f "$build"/kelvotrane_*.deb
(cd "$build" && cpack -G DEB) >"$build/cpack.log" 2>&1 || fail "cpack" "$build/cpack.log"
deb=$(ls "$build"/kelvotrane_*.deb)

# Errors and warnings fail; lintian's notes on running as root go to its own log.
lintian --fail-on error,warning --display-level '>=warning' "$deb" >"$build/lintian.log" \
    2>"$build/lintian.err" || {
    [ -s "$build/lintian.log" ] || cp "$build/lintian.err" "$build/lintian.log"
    fail lintian "$build/lintian.log"
}
[ ! -s "$build/lintian.log" ] || fail lintian "$build/lintian.log"

tree=$build/unpacked
rm -rf "$tree"
dpkg-deb -x "$deb" "$tree"
appstreamcli validate --no-net --strict "$tree"/usr/share/metainfo/*.metainfo.xml \
    >"$build/appstream.log" 2>&1 || fail "appstreamcli validate" "$build/appstream.log"
desktop-file-validate "$tree"/usr/share/applications/kelvotrane.desktop >"$build/desktop.log" 2>&1 ||
    fail desktop-file-validate "$build/desktop.log"
[ ! -s "$build/desktop.log" ] || fail desktop-file-validate "$build/desktop.log"
echo "$deb"
