#!/bin/sh
# Builds the Debian package as `make deb` does (with its checks: lintian, appstreamcli,
# desktop-file-validate), unpacks it into a throw-away folder and starts the game from there
# headless, from another folder. The machine's own packages are not touched.
# Usage: deb_check.sh SOURCE_DIR JOBS. Exits 77, after one line, when a tool is missing.
set -eu
source=$1
jobs=$2
for tool in dpkg-deb dpkg-shlibdeps dpkg-buildflags lintian appstreamcli desktop-file-validate; do
    command -v $tool >/dev/null || {
        echo "deb_check: skipped: no $tool ('make deb' installs what it needs)"
        exit 77
    }
done
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kv-deb-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() {
    echo "deb_check: $*" >&2
    exit 1
}

deb=$(sh "$source/scripts/build-deb.sh" "$source" "$tmp/build" "$jobs" | tail -n 1)
[ -f "$deb" ] || fail "no package: $deb"
version=$(dpkg-deb -f "$deb" Version)
case $(dpkg-deb -f "$deb" Depends) in
*libsdl2-2.0-0*libpng16* | *libpng16*libsdl2-2.0-0*) ;;
*) fail "the package does not depend on SDL and libpng: $(dpkg-deb -f "$deb" Depends)" ;;
esac

root=$tmp/root
dpkg-deb -x "$deb" "$root"
[ -f "$root/usr/lib/games/kelvotrane/kelvotrane-window.so" ] || fail "the package holds no window module"
data_files=$(find "$root/usr/share/games/kelvotrane" -maxdepth 1 -type f | wc -l)
[ "$data_files" -eq 16 ] || fail "$data_files data files in the package, not 16"
# The game's page, where the board serves it from.
for f in index.html kelvotrane.js kelvotrane.wasm sw.js; do
    [ -f "$root/usr/share/games/kelvotrane/site/$f" ] || fail "the package holds no page's $f"
done
doc=$root/usr/share/doc/kelvotrane
grep -q '^License: GPL-3+$' "$doc/copyright" || fail "the copyright file names no GPL-3+"
[ "$(zcat "$doc/changelog.Debian.gz" | head -n 1 | sed 's/.*(\(.*\)).*/\1/')" = "$version" ] ||
    fail "the changelog's top entry is not version $version"
zcat "$root/usr/share/man/man6/kelvotrane.6.gz" | groff -man -ww -z 2>"$tmp/groff.err"
[ ! -s "$tmp/groff.err" ] || fail "the manual page has faults: $(cat "$tmp/groff.err")"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$root"/usr/share/metainfo/*.xml ||
    fail "the metadata names another license"

# The unpacked program finds the unpacked data beside it, started from anywhere.
mkdir "$tmp/elsewhere"
cd "$tmp/elsewhere"
"$root/usr/games/kelvotrane" --version >version.txt 2>&1 || fail "--version failed: $(cat version.txt)"
grep -q "${version%-*}" version.txt || fail "--version says $(cat version.txt), not ${version%-*}"
"$root/usr/games/kelvotrane" --headless --frames 5 \
    --playdemo "$source/bench/demos/start_and_glide.txt" --dump-screen screen.json \
    2>"$tmp/run.err" || fail "the packaged game did not run: $(cat "$tmp/run.err")"
grep -q 'SCORE' screen.json || fail "no game on the screen: $(cat screen.json)"

# The board: its program runs from the package, its manual page reads, and its two units are
# there, under a user of their own, with nothing that enables or starts them.
board=$root/usr/games/kelvotrane-board
"$board" --version >board.txt 2>&1 || fail "kelvotrane-board --version failed: $(cat board.txt)"
zcat "$root/usr/share/man/man1/kelvotrane-board.1.gz" | groff -man -ww -z 2>"$tmp/groff.err"
[ ! -s "$tmp/groff.err" ] || fail "the board's manual page has faults: $(cat "$tmp/groff.err")"
for unit in kelvotrane-board kelvotrane-board-work; do
    file=$root/usr/lib/systemd/system/$unit.service
    [ -f "$file" ] || fail "no $unit.service in the package"
    grep -q '^ExecStart=/usr/games/kelvotrane-board ' "$file" || fail "$unit.service starts another program"
    grep -q '^DynamicUser=yes$' "$file" || fail "$unit.service runs under no user of its own"
done
[ ! -e "$root/etc/systemd" ] || fail "the package enables a unit: $(find "$root/etc/systemd")"
dpkg-deb -e "$deb" "$tmp/control"
for script in postinst prerm postrm; do
    [ ! -e "$tmp/control/$script" ] || fail "the package has a $script, which nothing needs"
done
# The packaged board replays a demo with the packaged data.
"$board" replay <"$source/bench/demos/whole_run.txt" >verdict.txt 2>"$tmp/replay.err" ||
    fail "the packaged board did not replay a demo: $(cat "$tmp/replay.err")"
grep -q 4079 verdict.txt || fail "the packaged board's replay says $(cat verdict.txt)"
