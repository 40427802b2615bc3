#!/usr/bin/env bash
# Without a display the window does not open: one line that says so and how
# to convert without it, status 1, in place of Qt's abort (status 134) and
# its advice to reinstall.
#   no_display.sh PICCONV
set -euo pipefail
picconv="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
: >a.bmp
fail=0
how="; convert without it: picconv convert -d bmp2jpg FILE... (see picconv --help)"

expect() {  # expected standard error, environment and arguments...
  local want="$1" code=0
  shift
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$work" "$@" >"$work/out" 2>"$work/err" ||
    code=$?
  if [ "$code" != 1 ] || [ "$(cat "$work/err")" != "$want" ] || [ -s "$work/out" ]; then
    echo "$*: ended with $code and said:"
    cat "$work/err" "$work/out"
    echo "not 1 and: $want"
    fail=1
  fi
}

unset_line="picconv: no display is available for the window (DISPLAY and WAYLAND_DISPLAY are not set)$how"
expect "$unset_line" "$picconv"
expect "$unset_line" "$picconv" a.bmp
expect "$unset_line" QT_QPA_PLATFORM=xcb "$picconv"
expect "$unset_line" DISPLAY= QT_QPA_PLATFORM="wayland;xcb" "$picconv" .

# A display named but not there: Qt's own reason, still on one line.
display=":$((4000 + RANDOM % 4000))"
if [ ! -e "/tmp/.X11-unix/X${display#:}" ]; then
  expect "picconv: the window cannot open (could not connect to display $display)$how" DISPLAY="$display" "$picconv"
fi

if [ "$fail" -ne 0 ]; then echo "no-display check failed"; exit 1; fi
echo "no-display check passed"
