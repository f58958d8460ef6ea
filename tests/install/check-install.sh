#!/usr/bin/env bash
# check-install.sh BUILD_DIR - installs the build into a staging folder as a package would (prefix
# /usr) and checks every installed file: the programs run from there, the desktop entry and the
# AppStream file pass their validators, the icons have their sizes, the man page has every command.
set -euo pipefail
build=$1
stage=$(mktemp -d /tmp/brevanto-stage.XXXXXX)
trap 'rm -rf "$stage"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
usr="$stage/usr"
desktop="$usr/share/applications/org.brevanto.Brevanto.desktop"
metainfo="$usr/share/metainfo/org.brevanto.Brevanto.metainfo.xml"
man="$usr/share/man/man1/brevanto-cli.1"
sizes=(16 22 24 32 48 64 128 256)

# Exactly these files, nothing else (no test binaries, no headers, no settings file).
expected=(bin/brevanto bin/brevanto-cli libexec/brevanto/brevanto-cli-engine
          share/applications/org.brevanto.Brevanto.desktop
          share/metainfo/org.brevanto.Brevanto.metainfo.xml share/man/man1/brevanto-cli.1)
for s in "${sizes[@]}"; do expected+=("share/icons/hicolor/${s}x${s}/apps/brevanto.png"); done
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$usr" && find . -type f | sed 's|^\./||' | sort) ||
  fail "the installed files differ from the list above (< missing, > unexpected)"

for p in bin/brevanto bin/brevanto-cli libexec/brevanto/brevanto-cli-engine; do
  [ -x "$usr/$p" ] || fail "$p is not executable"
done
version=$("$usr/bin/brevanto-cli" --version) || fail "brevanto-cli --version failed"
# The commands brevanto-cli leaves to the engine find it where it is installed.
"$usr/bin/brevanto-cli" info "$(dirname "$0")/../data/mpeg1_l3_mono_44k_10s.mp3" | grep -qx 'frequency=44100' ||
  fail "brevanto-cli info did not run the installed engine"
[[ "$version" =~ ^brevanto-cli\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "brevanto-cli --version printed '$version'"

desktop-file-validate "$desktop" || fail "desktop-file-validate rejected the desktop entry"
for line in 'Exec=brevanto %f' 'MimeType=audio/mpeg;' 'Icon=brevanto' 'Name=Brevanto MP3 Cutter' \
            'Name[zh_CN]=BrevantoMP3剪取软件' 'Type=Application'; do
  grep -qxF "$line" "$desktop" || fail "the desktop entry lacks the line '$line'"
done
appstreamcli validate --no-net "$metainfo" >/dev/null || {
  appstreamcli validate --no-net "$metainfo"
  fail "appstreamcli rejected the metainfo file"
}
grep -qF '<launchable type="desktop-id">org.brevanto.Brevanto.desktop</launchable>' "$metainfo" ||
  fail "the metainfo file does not launch the installed desktop entry"

for s in "${sizes[@]}"; do
  icon="$usr/share/icons/hicolor/${s}x${s}/apps/brevanto.png"
  file -b "$icon" | grep -q "^PNG image data, $s x $s, 8-bit/color RGBA" || fail "$icon is $(file -b "$icon")"
done

# The man page comes from --help: every command listed there is in it.
head -n 5 "$man" | grep -q '^\.TH BREVANTO-CLI "1"' || fail "the man page has no .TH BREVANTO-CLI 1 header"
commands=$("$usr/bin/brevanto-cli" --help | sed -n 's/^  brevanto-cli \([a-z0-9-]*\).*/\1/p')
[ -n "$commands" ] || fail "brevanto-cli --help lists no command"
for c in $commands; do
  grep -q "brevanto\\\\-cli $c\\b" "$man" || fail "the man page does not mention the command '$c'"
done

# The installed window program without a display.
"$(dirname "$0")/../app/no-display.sh" "$usr/bin/brevanto" || fail "brevanto without a display, above"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all installed files checked"
