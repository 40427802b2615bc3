#!/usr/bin/env bash
# Files dragged onto the real window as a file manager drags them: the XDND
# protocol between two programs under a real X server with a window
# manager. A small Qt program of the test's own starts the drag (proposing
# a move), xdotool moves the mouse onto the window and lets go; the window
# opens the files' folder with them selected, takes them as a copy, and OK
# converts them.
#   window_drop_e2e.sh PICCONV DRAG_SOURCE CORPUS_DIR
# Exits 77 (skipped) where the tools are missing or no display server starts.
set -euo pipefail
picconv="$1"
drag_source="$2"
corpus="$3"

e2e_name="window drop test"
. "$(dirname "$0")/x_session.sh"
enter_x_server "xprop" "$@"

# Inside the X server from here on.
start_session drop
start_window_manager
wait_for_window_manager

# The window starts in top; the dragged bitmap lies in top/drop beside
# another one that is not dragged.
mkdir -p "$work/top/drop"
cp "$corpus/bmp/good/rgb24.bmp" "$work/top/drop/a.bmp"
cp "$corpus/bmp/good/pal8.bmp" "$work/top/drop/b.bmp"
cd "$work/top"
"$picconv" >"$work/window.log" 2>&1 &
app=$!
pids+=("$app")
window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$app" | head -n 1) || fail "the window did not open"
"$drag_source" "$work/top/drop/b.bmp" >"$work/drag.log" 2>&1 &
pids+=($!)
source_window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$!" | head -n 1) ||
  fail "the drag source did not open"
sleep 1

# Press on the source, move out of it and onto the window's file list in
# steps (the window answers each position before the next), let go.
xdotool mousemove --window "$source_window" 60 40 mousedown 1
sleep 0.3
for step in 1 2 3; do
  xdotool mousemove_relative -- -20 10
  sleep 0.1
done
xdotool mousemove --window "$window" 300 150
sleep 0.3
xdotool mousemove --window "$window" 305 155
sleep 0.3
xdotool mouseup 1
wait_for 10 grep -q "drag ended" "$work/drag.log" || fail "the drag did not end"
[ "$(cat "$work/drag.log")" = "drag ended: copy" ] || fail "the drop ended as: $(cat "$work/drag.log")"

# The drop chose bmp -> jpg and selected b.bmp alone: OK writes b.jpg.
sleep 0.5
xdotool mousemove --window "$window" 213 356 click 1
wait_for 20 test -s "$work/top/drop/b.jpg" || fail "the dropped file was not opened and converted: $(ls "$work/top/drop")"
[ "$(head -c 3 "$work/top/drop/b.jpg" | od -An -tx1 | tr -d ' ')" = "ffd8ff" ] || fail "b.jpg is not a JPEG"
[ ! -e "$work/top/drop/a.jpg" ] || fail "a.bmp, not dropped, was converted too"
[ -s "$work/top/drop/b.bmp" ] || fail "the dropped file is gone"
echo "window drop test passed"
