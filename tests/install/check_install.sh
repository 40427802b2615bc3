#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop
# expects to find there. Arguments: the build folder, the version, and 1
# when the build has the window.
set -euo pipefail
build="$1"
version="$2"
window="${3:-0}"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

fail=0
for f in bin/picconv share/applications/picconv.desktop share/icons/hicolor/scalable/apps/picconv.svg \
         share/icons/hicolor/48x48/apps/picconv.png share/man/man1/picconv.1; do
  if [ ! -e "$prefix/$f" ]; then echo "missing: $f"; fail=1; fi
done
[ -x "$prefix/bin/picconv" ] || { echo "bin/picconv is not executable"; fail=1; }

# desktop-file-validate exits non-zero on errors; hints and warnings go to stdout.
if ! out=$(desktop-file-validate "$prefix/share/applications/picconv.desktop"); then
  echo "$out"; fail=1
fi
if echo "$out" | grep -q 'error:'; then echo "$out"; fail=1; fi

warnings=$(man --warnings -l "$prefix/share/man/man1/picconv.1" 2>&1 >/dev/null || true)
if [ -n "$warnings" ]; then echo "man: $warnings"; fail=1; fi
grep -q "picconv $version" "$prefix/share/man/man1/picconv.1" || { echo "manual page lacks the version"; fail=1; }

got=$("$prefix/bin/picconv" --version)
[ "$got" = "picconv $version" ] || { echo "--version printed '$got'"; fail=1; }
# Output that could not be written is a failure, not a success.
if [ -w /dev/full ] && "$prefix/bin/picconv" --version >/dev/full 2>/dev/null; then
  echo "a failed write to standard output ended with status 0"; fail=1
fi

# The command line loads no Qt; the window program does, and the installed
# picconv finds it where the install put it, and hands it its arguments.
if readelf -d "$prefix/bin/picconv" | grep -q 'NEEDED.*libQt'; then echo "bin/picconv links Qt"; fail=1; fi
if [ "$window" = 1 ]; then
  helper="$prefix/libexec/picconv/picconv-window"
  if [ ! -x "$helper" ]; then
    echo "missing: libexec/picconv/picconv-window"; fail=1
  else
    readelf -d "$helper" | grep -q 'NEEDED.*libQt6Widgets' || { echo "picconv-window does not link Qt"; fail=1; }
    printf '#!/bin/sh\necho "window: $*"\n' >"$helper"
    got=$(cd "$prefix" && "$prefix/bin/picconv" share "bin/picconv" 2>&1) || true
    [ "$got" = "window: share bin/picconv" ] || { echo "picconv FOLDER FILE started '$got'"; fail=1; }
  fi
fi

file "$prefix/share/icons/hicolor/48x48/apps/picconv.png" | grep -q '48 x 48' || { echo "icon is not 48x48"; fail=1; }

if [ "$fail" -ne 0 ]; then echo "install check failed"; exit 1; fi
echo "install check passed"
