#!/usr/bin/env bash
# translation-complete.sh LUPDATE TS FOLDER... - fails on any text of the program's sources that
# has no finished translation in TS. lupdate merges the sources into a copy of TS: a text it has
# not seen there comes out unfinished, as does one left unfinished in TS. Texts asked of Qt's own
# contexts (the standard button captions) come from Qt's translations and are not checked.
set -euo pipefail
lupdate=$1 ts=$2
shift 2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$ts" "$tmp/check.ts"
"$lupdate" -locations none "$@" -ts "$tmp/check.ts" >"$tmp/lupdate.log" 2>&1 || {
  cat "$tmp/lupdate.log" >&2
  exit 1
}
# "Found 31 source text(s) (0 new and 31 already existing)": texts found at all, so the sources
# were read.
found=$(sed -n 's/.*Found \([0-9]*\) source text.*/\1/p' "$tmp/lupdate.log" | head -n 1)
if [ -z "$found" ] || [ "$found" -eq 0 ]; then
  echo "lupdate found no texts in $*:" >&2
  cat "$tmp/lupdate.log" >&2
  exit 1
fi
missing=$(awk '
  /<name>/ { sub(/.*<name>/, ""); sub(/<\/name>.*/, ""); context = $0 }
  /<source>/ { source = $0; sub(/.*<source>/, "", source); sub(/<\/source>.*/, "", source) }
  /type="unfinished"/ && context !~ /^Q/ { print context ": " source }
' "$tmp/check.ts")
if [ -n "$missing" ]; then
  echo "Texts without an English translation in $ts:" >&2
  echo "$missing" >&2
  exit 1
fi
echo "$found texts, all translated"
