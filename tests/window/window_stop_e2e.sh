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

e2e_name="window stop test"
. "$(dirname "$0")/x_session.sh"
enter_x_server "xprop python3" "$@"

# Inside the X server from here on.
start_session stop
start_window_manager
wait_for_window_manager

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
