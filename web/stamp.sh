#!/bin/sh
# Stamps a built page with the build it belongs to: a name made from the contents of its
# files, which index.html, the manifest and the service worker carry and every file is asked
# for with (page.js?v=BUILD), so that the page never mixes files of two builds and the
# service worker keeps one build's files under that build's name.
# Usage: stamp.sh SITE_DIR   (every other file of the site in place)
set -eu
export LC_ALL=C
web=$(cd "$(dirname "$0")" && pwd)
out=$1
# Every file of the site but the three stamped here.
content=$(cd "$out" && ls | grep -v -x -e index.html -e manifest.webmanifest -e sw.js -e '.*\.tmp')
for f in kelvotrane.js kelvotrane.wasm kelvotrane.data kelvotrane-asyncify.js kelvotrane-asyncify.wasm \
    kelvotrane-asyncify.data page.js; do
    [ -f "$out/$f" ] || { echo "stamp.sh: $out/$f is missing; build the page first" >&2; exit 1; }
done
# The build: the files as they are and the three that are stamped, before their stamp.
build=$( (cd "$out" && cat $content) | cat - "$web/index.html" "$web/manifest.webmanifest" \
    "$web/sw.js" | sha256sum | cut -c1-16)

# Written whole or not at all.
stamp() {
    sed "s/@BUILD@/$build/g" "$1" >"$2.tmp"
    mv "$2.tmp" "$2"
}
stamp "$web/index.html" "$out/index.html"
stamp "$web/manifest.webmanifest" "$out/manifest.webmanifest"

# What the service worker keeps, each file with the digest it must have.
list="$out/.files.tmp"
: >"$list"
for f in index.html manifest.webmanifest $content; do
    url=$f
    [ "$f" = index.html ] || url="$f?v=$build"
    digest=$(sha256sum "$out/$f" | cut -d' ' -f1)
    printf '  { url: "%s", sha256: "%s" },\n' "$url" "$digest" >>"$list"
done
sed -e "s/@BUILD@/$build/g" -e "/@FILES@/{r $list" -e "d}" "$web/sw.js" >"$out/sw.js.tmp"
rm -f "$list"
mv "$out/sw.js.tmp" "$out/sw.js"
