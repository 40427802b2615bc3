#!/usr/bin/env bash
# picconv runs its commands without loading Qt, and opens the window by
# starting the window program beside it with all its arguments: without
# arguments, or when the first names a file or folder. Arguments: the
# picconv program, a GIF picture, and 1 when the build has the window.
set -euo pipefail
program="$1"
gif="$2"
window="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/folder"
cp "$program" "$work/bin/picconv"
cp "$gif" "$work/a.gif"
cp "$gif" "$work/with space.gif"
picconv="$work/bin/picconv"
cd "$work"
fail=0

# Every library a command loads, its dependencies' too (LD_DEBUG names
# each file as the loader opens it). A statically linked picconv loads none.
for args in "--version" "info a.gif" "convert -d gif2bmp a.gif"; do
  if ! readelf -d "$picconv" | grep -q NEEDED; then
    # shellcheck disable=SC2086
    "$picconv" $args >/dev/null
    continue
  fi
  # shellcheck disable=SC2086
  loaded=$(LD_DEBUG=files "$picconv" $args 2>&1 >/dev/null | sed -n 's/.*file=\([^ ]*\).*/\1/p' | sort -u)
  if ! grep -q libjpeg <<<"$loaded"; then echo "LD_DEBUG named nothing for '$args': $loaded"; fail=1; fi
  if grep -Ei 'libQt|libX11|libxcb|libGL' <<<"$loaded"; then echo "picconv $args loads the libraries above"; fail=1; fi
done
[ -s a.bmp ] || { echo "convert wrote no a.bmp"; fail=1; }

# What picconv hands the window: "window:" and each argument in brackets.
cat >"$work/bin/picconv-window" <<'FAKE'
#!/bin/sh
printf window:
for word in "$@"; do printf ' [%s]' "$word"; done
echo
FAKE
chmod +x "$work/bin/picconv-window"
expect() {  # expected standard output, expected status, arguments...
  local want="$1" status="$2" got code=0
  shift 2
  got=$("$picconv" "$@" 2>"$work/err") || code=$?
  if [ "$got" != "$want" ] || [ "$code" != "$status" ]; then
    echo "picconv $*: printed '$got' and ended with $code, not '$want' and $status"; cat "$work/err"; fail=1
  fi
}
if [ "$window" = 1 ]; then
  expect "window:" 0
  expect "window: [folder] [a.gif] [--x]" 0 folder a.gif --x
  expect "window: [with space.gif]" 0 "with space.gif"
  # A word that looks like a file (an extension, a slash) and names
  # nothing is a missing file; any other word an unknown command.
  for word in nosuch.gif nosuch/ a.gif/x; do
    expect "" 1 "$word" a.gif
    want="picconv: $word: No such file or directory"
    [ "$word" = a.gif/x ] && want="picconv: $word: Not a directory"
    [ "$(cat "$work/err")" = "$want" ] || { echo "picconv $word said '$(cat "$work/err")', not '$want'"; fail=1; }
  done
  for word in nosuch .nosuch nosuch.; do
    expect "" 2 "$word"
    grep -q "unknown command '$word'" "$work/err" || { echo "no unknown command for $word"; fail=1; }
  done
  expect "" 2 --nosuch
  expect "" 2 -platform offscreen
  rm "$work/bin/picconv-window"
  expect "" 1
  grep -q "picconv-window" "$work/err" || { echo "a missing window program is not named"; fail=1; }
else
  expect "" 2
  grep -q "this build has no window" "$work/err" || { echo "no word that the window is missing"; fail=1; }
  expect "" 2 folder
fi

if [ "$fail" -ne 0 ]; then echo "window dispatch check failed"; exit 1; fi
echo "window dispatch check passed"
