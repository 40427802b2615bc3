#!/usr/bin/env bash
# Escape and Close during a run of the real window under a real X server
# with a window manager, through xdotool: the keys and clicks arrive as
# the X server sends them. Escape stops the run after the file being
# converted, and the title says where; Close does the same and ends the
# program. Every target left is a whole JPEG.
#   window_stop_e2e.sh PICCONV
# Exits 77 (skipped) where the tools are missing or no display server starts.
set -euo pipefail
picconv="$1"

skip() {
  echo "window stop test skipped: $*"
  exit 77
}

if [ -z "${PICCONV_E2E_DISPLAY:-}" ]; then
  for tool in xvfb-run Xvfb openbox xdotool xprop python3; do
    command -v "$tool" >/dev/null || skip "$tool is missing"
  done
  xvfb-run -a -s "-screen 0 800x600x24" true >/dev/null 2>&1 || skip "no X server starts here"
  export PICCONV_E2E_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 800x600x24" "$0" "$@"
fi

# Inside the X server from here on.
unset QT_QPA_PLATFORM
export LANGUAGE=ko
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
work="$(mktemp -d /tmp/picconv-stop.XXXXXX)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  exit 1
}

wait_for() {
  local seconds="$1"
  shift
  local tries=$((seconds * 10))
  until "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}

openbox >/dev/null 2>&1 &
pids+=($!)
wait_for 10 sh -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" || fail "openbox did not start"

# 200 names of one 12-megapixel bitmap: a run long enough to stop.
python3 - "$work/big.bmp" <<'PY'
import struct, sys
w, h = 4000, 3000
row = w * 3
pixels = bytes((x * 7) % 256 for x in range(row)) * h
header = b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
open(sys.argv[1], "wb").write(header + info + pixels)
PY
mkdir "$work/many"
for i in $(seq -w 1 200); do ln "$work/big.bmp" "$work/many/f$i.bmp"; done
cd "$work/many"

title() { xdotool getwindowname "$window"; }
targets() { find "$work/many" -name '*.jpg' | wc -l; }
whole_jpegs() {
  local jpg
  for jpg in "$work"/many/*.jpg; do
    [ "$(tail -c 2 "$jpg" | od -An -tx1 | tr -d ' ')" = ffd9 ] || fail "$jpg is not a whole JPEG"
  done
}
# Opens the window on every bitmap (selected, bmp -> jpg) and presses OK;
# returns once the title shows the run at work.
start_run() {
  "$picconv" f*.bmp >"$work/window.log" 2>&1 &
  app=$!
  pids+=("$app")
  window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$app" | head -n 1) || fail "the window did not open"
  sleep 0.5
  xdotool mousemove --window "$window" 213 356 click 1
  wait_for 20 sh -c "xdotool getwindowname $window | grep -q '^[0-9]*/200 '" || fail "the run did not start: $(title)"
}

# Escape: the run stops after its file, and the title says where.
start_run
xdotool key Escape
wait_for 20 sh -c "xdotool getwindowname $window | grep -q '^[0-9]*/200에서 멈췄습니다 - '" ||
  fail "Escape did not stop the run: $(title)"
stopped_at=$(title | sed 's|/.*||')
[ "$(targets)" -eq "$stopped_at" ] || fail "stopped at $stopped_at with $(targets) targets"
[ "$stopped_at" -lt 200 ] || fail "the whole run went through"
whole_jpegs
kill "$app"
wait "$app" 2>/dev/null || true

# Close, in the middle of a run: it stops after its file, and the program
# ends.
rm -f "$work"/many/*.jpg
start_run
xdotool mousemove --window "$window" 373 356 click 1
wait_for 20 sh -c "! kill -0 $app 2>/dev/null" || fail "Close did not end the program: $(title)"
[ "$(targets)" -lt 200 ] || fail "the whole run went through before Close"
whole_jpegs
echo "window stop test passed"
