#!/usr/bin/env bash
# Runs the README's command for many comparisons, exactly as documented, on
# three small generated pairs (one unchanged, one changed, one with a page
# added), and checks what it leaves behind.
#   check_batch.sh DUVO2 FIXTURE README
set -euo pipefail
duvo2="$1" fixture="$2" readme="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

command=$(awk '/<!-- batch -->/ {on = 1; next} /<!-- \/batch -->/ {on = 0} on && !/^```/' "$readme")
[ -n "$command" ] || fail "no batch command in the README"

mkdir -p "$work/bin" "$work/home/.config/duvo2" "$work/pdf"
ln -s "$duvo2" "$work/bin/duvo2"
"$fixture" "$work/pdf/a.pdf" "100x100:pattern=1" "100x100:pattern=2"
"$fixture" "$work/pdf/b.pdf" "100x100:pattern=1;rect=10,10,30,30,c0392b" "100x100:pattern=2"
"$fixture" "$work/pdf/c.pdf" "100x100:pattern=1" "100x100:pattern=7" "100x100:pattern=2"
printf '%s\t%s\t%s\n' "$work/pdf/a.pdf" "$work/pdf/a.pdf" same \
                      "$work/pdf/a.pdf" "$work/pdf/b.pdf" "changed page" \
                      "$work/pdf/a.pdf" "$work/pdf/c.pdf" added > "$work/pairs.tsv"

summary=$(cd "$work" && HOME="$work/home" PATH="$work/bin:$PATH" bash -euo pipefail -c "$command")

[ "$(sort "$work/out/status.txt")" = "$(printf 'added 3\nchanged page 3\nsame 0')" ] ||
  fail "exit statuses: $(cat "$work/out/status.txt")"
expected=$(printf '%s\t%s\t%s\t%s\n' "out/added.html" 0 1 0 "out/changed page.html" 1 0 0 "out/same.html" 0 0 0)
[ "$summary" = "$expected" ] || fail "summary: $summary"
for name in same "changed page" added; do
  tail -c 7 "$work/out/$name.html" | grep -q '</html>' || fail "report $name is incomplete"
done
echo "3 pairs compared as the README shows"
