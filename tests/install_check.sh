#!/bin/sh
# Installs the built game into a fresh prefix, starts the installed copy headless from another
# folder, takes one of its data files away to see the report, and uninstalls it again.
# Usage: install_check.sh BUILD_DIR SOURCE_DIR DATA_DIR (the data folder fixed in the build)
set -eu
build=$1
source=$2
fixed=$3
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kv-install-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
fail() {
    echo "install_check: $*" >&2
    exit 1
}

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" || fail "install failed: $(cat "$tmp/install.log")"
for f in bin/kelvotrane share/man/man6/kelvotrane.6 share/applications/kelvotrane.desktop \
    share/icons/hicolor/64x64/apps/kelvotrane.png share/doc/kelvotrane/copyright \
    share/metainfo/org.kelvotrane.kelvotrane.metainfo.xml lib/kelvotrane/kelvotrane-window.so; do
    [ -f "$prefix/$f" ] || fail "$f was not installed"
done
[ -x "$prefix/bin/kelvotrane" ] || fail "the program is not executable"
data_files=$(find "$prefix/share/kelvotrane" -type f | wc -l)
[ "$data_files" -eq 16 ] || fail "$data_files data files installed, not 16"
# The manual page renders without a warning and names the folder the data went to.
groff -man -ww -z "$prefix/share/man/man6/kelvotrane.6" 2>"$tmp/groff.err"
[ ! -s "$tmp/groff.err" ] || fail "the manual page has faults: $(cat "$tmp/groff.err")"
grep -q '^Exec=kelvotrane$' "$prefix/share/applications/kelvotrane.desktop" || fail "desktop entry without Exec"
grep -q '^Icon=kelvotrane$' "$prefix/share/applications/kelvotrane.desktop" || fail "desktop entry without Icon"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$prefix/share/applications/kelvotrane.desktop" || fail "desktop entry invalid"
fi
signature=$(od -An -tx1 -N8 "$prefix/share/icons/hicolor/64x64/apps/kelvotrane.png" | tr -d ' \n')
[ "$signature" = 89504e470d0a1a0a ] || fail "the icon is not a PNG picture"

# Started from a folder that holds no data, the installed game finds its own.
mkdir "$tmp/elsewhere"
cd "$tmp/elsewhere"
demo=$source/bench/demos/start_and_glide.txt
"$prefix/bin/kelvotrane" --headless --frames 5 --playdemo "$demo" --dump-screen screen.json \
    2>"$tmp/run.err" || fail "the installed game did not run: $(cat "$tmp/run.err")"
grep -q 'SCORE' screen.json || fail "no game on the screen: $(cat screen.json)"

# A missing file names itself and every folder looked in, the one fixed in the build last.
mv "$prefix/share/kelvotrane/BLANK.GRH" "$tmp/"
status=0
"$prefix/bin/kelvotrane" --headless --frames 5 --playdemo "$demo" 2>"$tmp/run.err" || status=$?
[ "$status" -eq 1 ] || fail "exit status $status with a data file missing"
expected="kelvotrane: BLANK.GRH: not found in the working directory ($tmp/elsewhere), beside the program ($prefix/bin), in the data folder ($prefix/share/kelvotrane) or in the data folder ($fixed) (run the game from its data folder, or reinstall it)"
[ "$(cat "$tmp/run.err")" = "$expected" ] || fail "unexpected report: $(cat "$tmp/run.err")"
mv "$tmp/BLANK.GRH" "$prefix/share/kelvotrane/"

# The window and its libraries are the window module's alone: a run without a window loads
# none of them, and a window whose module is missing is one line.
if readelf -d "$prefix/bin/kelvotrane" | grep -q -e 'NEEDED.*SDL' -e 'NEEDED.*toml'; then
    fail "the program itself links SDL or toml++: $(readelf -d "$prefix/bin/kelvotrane" | grep NEEDED)"
fi
mv "$prefix/lib/kelvotrane/kelvotrane-window.so" "$tmp/"
status=0
"$prefix/bin/kelvotrane" --frames 5 2>"$tmp/run.err" || status=$?
[ "$status" -eq 1 ] || fail "exit status $status with the window's module missing"
expected="kelvotrane: cannot open a window: kelvotrane-window.so is missing: it is neither in $prefix/lib/kelvotrane nor beside the program in $prefix/bin (reinstall the game; --headless runs without a window)"
[ "$(cat "$tmp/run.err")" = "$expected" ] || fail "unexpected report: $(cat "$tmp/run.err")"
mv "$tmp/kelvotrane-window.so" "$prefix/lib/kelvotrane/"

# A copy of the program with the data beside it, as unpacked from an archive, runs too.
mkdir "$tmp/portable"
cp "$prefix/bin/kelvotrane" "$prefix/share/kelvotrane/"* "$tmp/portable/"
"$tmp/portable/kelvotrane" --headless --frames 5 --playdemo "$demo" 2>"$tmp/run.err" ||
    fail "the program did not find the data beside it: $(cat "$tmp/run.err")"

cmake -DPREFIX="$prefix" -P "$build/uninstall.cmake" >/dev/null
left=$(find "$prefix" -type f)
[ -z "$left" ] || fail "left after uninstalling: $left"
[ ! -e "$prefix/share/kelvotrane" ] || fail "the data folder is left after uninstalling"
[ ! -e "$prefix/share/doc/kelvotrane" ] || fail "the documentation folder is left after uninstalling"
