#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop
# expects to find there. Argument: the build folder; the version follows.
set -euo pipefail
build="$1"
version="$2"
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

file "$prefix/share/icons/hicolor/48x48/apps/picconv.png" | grep -q '48 x 48' || { echo "icon is not 48x48"; fail=1; }

if [ "$fail" -ne 0 ]; then echo "install check failed"; exit 1; fi
echo "install check passed"
