#!/usr/bin/env bash
# Runs the completion function as bash would at a few cursor positions and
# compares what it offers. Argument: the completion script.
set -uo pipefail
source "$1"
fail=0
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" && mkdir pics && touch pics/a.bmp b.gif c.JPG d.jpeg e.txt f.BMP

expect() {  # expect "WORDS OF THE LINE" "EXPECTED REPLIES (sorted, space-separated)"
  read -r -a COMP_WORDS <<<"$1"
  [[ "$1" == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _picconv
  local got
  got="$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//')"
  if [[ "$got" != "$2" ]]; then
    echo "'$1': got '$got', expected '$2'"
    fail=1
  fi
}

expect "picconv co" "convert copy"
expect "picconv convert -d gif2" "gif2bmp gif2jpg"
expect "picconv convert --reduction oct" "octree octreesystem"
expect "picconv convert --dither s" "sierra steve-arche stucki"
expect "picconv copy --encoder " "lzw rle"
expect "picconv convert --keep-g" "--keep-going"
expect "picconv info --" "--help"
expect "picconv convert -d gif2bmp pi" "pics"
expect "picconv convert --files-from b" "b.gif"
expect "picconv convert --to " "bmp gif jpg png webp"
expect "picconv convert -o p" "pics"
expect "picconv convert --keep-d" "--keep-dates"
# Files: only folders and the sources the command line reads.
expect "picconv convert -d bmp2jpg " "f.BMP pics"
expect "picconv convert -d JPEG2BMP " "c.JPG d.jpeg pics"
expect "picconv convert -dgif2jpg " "b.gif pics"
expect "picconv convert --direction=2 " "c.JPG d.jpeg pics"
expect "picconv convert --to gif " "c.JPG d.jpeg f.BMP pics"
expect "picconv copy " "b.gif pics"
expect "picconv info " "b.gif c.JPG d.jpeg f.BMP pics"
# Values after "=", as one word or with "=" a word of its own.
expect "picconv convert --reduction=oct" "--reduction=octree --reduction=octreesystem"
expect "picconv convert --to=" "--to=bmp --to=gif --to=jpg --to=png --to=webp"
expect "picconv convert --reduction = oct" "octree octreesystem"
expect "picconv convert --dither =" "burkes closest floyd-steinberg jajuni none sierra steve-arche stucki"
expect "picconv convert --quality=" ""
exit "$fail"
