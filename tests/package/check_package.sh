#!/usr/bin/env bash
# Builds the Debian package from the build tree, unpacks it into a temporary
# root and runs the program from there.
#   check_package.sh BUILD-DIR
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >/dev/null
deb=$(ls "$work"/out/duvo2_*.deb)
fail() { echo "FAILED: $*" >&2; exit 1; }

depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6pdf6 libvips42 qt6-qpa-plugins qt6-translations-l10n; do
  [[ "$depends" == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
done

dpkg -x "$deb" "$work/root"
for file in usr/bin/duvo2 usr/bin/duvo2-pdf-worker usr/share/applications/duvo2.desktop \
            usr/share/icons/hicolor/scalable/apps/duvo2.svg usr/share/man/man1/duvo2.1; do
  [ -e "$work/root/$file" ] || fail "the package lacks /$file"
done
grep -qx 'Name=DUVO2' "$work/root/usr/share/applications/duvo2.desktop" || fail "menu entry name"
grep -q -- '\\-\\-exit\\-code' "$work/root/usr/share/man/man1/duvo2.1" || fail "manual page lacks the options"

help=$("$work/root/usr/bin/duvo2" --help) || fail "duvo2 --help exited with $?"
[[ "$help" == *"DUVO2 — PDF差分比較ツール"* ]] || fail "help text: $help"
version=$("$work/root/usr/bin/duvo2" --version)
[[ "$version" =~ ^duvo2\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "version: $version"
# A real comparison from the unpacked root, with the worker that came with it.
examples="$(cd "$(dirname "$0")/../../examples" && pwd)"
mkdir -p "$work/home/.config/duvo2"
echo '{"auto_open_browser": false}' > "$work/home/.config/duvo2/settings.json"
HOME="$work/home" "$work/root/usr/bin/duvo2" "$examples/before.pdf" "$examples/after.pdf" \
  --dpi 36 --out "$work/report.html" >/dev/null || fail "comparing the examples exited with $?"
tail -c 7 "$work/report.html" | grep -q '</html>' || fail "the report is incomplete"
echo "package $(basename "$deb") installs and runs"
