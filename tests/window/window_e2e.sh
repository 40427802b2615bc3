#!/usr/bin/env bash
# The real program under a real X server with a window manager, driven by
# mouse and keys through xdotool: enter a folder, pick a direction, select,
# OK, the "already exists" dialog, Delete with its question, and invert on a
# large folder; the results are checked on disk.
#   window_e2e.sh PICCONV CORPUS_DIR
# Exits 77 (skipped) where the tools are missing or no display server starts.
set -euo pipefail
picconv="$1"
corpus="$2"

e2e_name="window end-to-end test"
. "$(dirname "$0")/x_session.sh"
enter_x_server "" "$@"

# Inside the X server from here on.
start_session e2e
start_window_manager

# The folders: top/photos holds two bitmaps and a GIF that one of them
# would become; top/big holds many empty bitmaps.
top="$work/top"
mkdir -p "$top/photos" "$top/big"
cp "$corpus/bmp/good/rgb24.bmp" "$top/photos/a.bmp"
cp "$corpus/bmp/good/pal8.bmp" "$top/photos/b.bmp"
printf 'taken' >"$top/photos/a.gif"
(cd "$top/big" && for i in $(seq -w 0 19999); do : >"f$i.bmp"; done)

cd "$top"
"$picconv" >"$work/log" 2>&1 &
app=$!
pids+=("$app")
window=$(xdotool search --sync --onlyvisible --pid "$app" | head -n 1) || fail "the window did not open"
sleep 1

# Client coordinates of the controls (the window's fixed layout).
click() { xdotool mousemove --window "$window" "$1" "$2" click "${3:-1}"; sleep 0.3; }
double_click() { xdotool mousemove --window "$window" "$1" "$2" click --repeat 2 --delay 60 1; sleep 0.5; }
# Folder list rows are 16 pixels high from y 24 in the window: "/" first,
# then each folder down to the current one, then its subfolders.
folder_row_y() { echo $((24 + 2 + 16 * $1 + 8)); }
IFS=/ read -r -a parts <<<"${top#/}"
depth=${#parts[@]}          # rows above top's subfolders: "/" .. top
row_top=$depth
row_big=$((depth + 1))
row_photos=$((depth + 2))
first_file_y=54             # the file list's first row
ok_button="213 356"
delete_button="293 356"
invert_button="203 251"
bmp_to_gif="36 315"

answer_dialog() {
  local caption="$1" key="$2" box
  box=$(xdotool search --sync --onlyvisible --name "^$caption\$" | head -n 1) || fail "no $caption dialog"
  xdotool windowactivate --sync "$box" >/dev/null 2>&1 || true
  sleep 0.3
  xdotool key "$key"
  wait_for 10 sh -c "! xdotool search --onlyvisible --name '^$caption\$' >/dev/null" || fail "$caption stayed open"
  sleep 0.3
}

# Enter photos, pick "bmp -> gif", select both bitmaps, OK: a.gif is taken
# (the dialog), b.gif is written.
double_click 100 "$(folder_row_y "$row_photos")"
click $bmp_to_gif
click 300 $first_file_y
xdotool key ctrl+a
sleep 0.3
click $ok_button
answer_dialog Error Return
wait_for 20 test -s "$top/photos/b.gif" || fail "b.gif was not written"
[ "$(head -c 4 "$top/photos/b.gif")" = "GIF8" ] || fail "b.gif is not a GIF"
[ "$(cat "$top/photos/a.gif")" = "taken" ] || fail "a.gif was overwritten"

# Delete a.bmp after the question (Yes is the default).
click 300 $first_file_y
click $delete_button
answer_dialog Warning Return
wait_for 10 test ! -e "$top/photos/a.bmp" || fail "a.bmp was not deleted"
[ -e "$top/photos/b.bmp" ] || fail "b.bmp was deleted too"

# Up to top, into big: select the first two files, invert, Delete: only
# those two are left.
double_click 100 "$(folder_row_y "$row_top")"
double_click 100 "$(folder_row_y "$row_big")"
click 300 $first_file_y
xdotool key shift+Down
sleep 0.3
click $invert_button
click $delete_button
answer_dialog Warning Return
wait_for 60 sh -c "[ \$(ls '$top/big' | wc -l) -eq 2 ]" || fail "invert and Delete left $(ls "$top/big" | wc -l) files"
[ "$(ls "$top/big" | tr '\n' ' ')" = "f00000.bmp f00001.bmp " ] || fail "the wrong files are left: $(ls "$top/big")"

# Close ends the program.
click 373 356
wait_for 10 sh -c "! kill -0 $app 2>/dev/null" || fail "Close did not end the program"
echo "window end-to-end test passed"
