#!/usr/bin/env bash
# Times ImageMagick's nearest work on the color-reduction benchmark picture
# (4000x3000, 24-bit) and sets our benchmark's times beside it.
#
#   bench/compare_colorreduce.sh [path/to/colorreduce_bench]
#
# Build the benchmark first:
#   cmake -S . -B build-bench -G Ninja -DBUILD_GUI=OFF -DBUILD_BENCHMARKS=ON -DCMAKE_BUILD_TYPE=Release
#   cmake --build build-bench --target colorreduce_bench
# ImageMagick times are the best of three runs of the whole command (read
# the BMP, reduce, write a BMP); ours are given both in memory and from file
# to file. IM_THREADS=1 limits ImageMagick to one thread, as ours runs.
set -euo pipefail

bench=${1:-build-bench/bench/colorreduce_bench}
convert=${CONVERT:-/usr/bin/convert}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bench" --write-picture="$work/picture.bmp"

limit=()
if [[ -n "${IM_THREADS:-}" ]]; then limit=(-limit thread "$IM_THREADS"); fi

best_of_three() {  # milliseconds of the fastest of three runs
  local best=
  for _ in 1 2 3; do
    local start end ms
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    ms=$(( (end - start) / 1000000 ))
    if [[ -z "$best" || $ms -lt $best ]]; then best=$ms; fi
  done
  echo "$best"
}

declare -A magick
magick[closest]=$(best_of_three "$convert" "${limit[@]}" "$work/picture.bmp" -dither None -remap netscape: "$work/out.bmp")
magick[floyd]=$(best_of_three "$convert" "${limit[@]}" "$work/picture.bmp" -dither FloydSteinberg -remap netscape: "$work/out.bmp")
magick[octree]=$(best_of_three "$convert" "${limit[@]}" "$work/picture.bmp" -colors 256 "$work/out.bmp")
magick[io]=$(best_of_three "$convert" "${limit[@]}" "$work/picture.bmp" "$work/out.bmp")

"$bench" --benchmark_format=csv --benchmark_min_time=1 2>/dev/null >"$work/ours.csv"

ours() {  # real time in milliseconds of one benchmark
  awk -F, -v name="\"$1\"" '$1 == name { printf "%.1f", $3 }' "$work/ours.csv"
}

printf 'ImageMagick (%s), read + write only: %s ms\n\n' "$("$convert" -version | head -1 | cut -d' ' -f2-3)" "${magick[io]}"
printf '%-44s %10s %12s %8s\n' "ours" "ours ms" "ImageMagick" "ratio"
row() {  # label, our benchmark, ImageMagick key
  local t
  t=$(ours "$2")
  printf '%-44s %10s %12s %7.1fx\n' "$1" "$t" "${magick[$3]}" "$(awk -v a="${magick[$3]}" -v b="$t" 'BEGIN { print a / b }')"
}
row "web-safe closest, in memory" "ReduceInMemory/WebSafeClosest/4000x3000" closest
row "web-safe closest, file to file" "ReduceFileToFile/WebSafeClosest/4000x3000" closest
row "Floyd-Steinberg, in memory" "ReduceInMemory/WebSafeFloydSteinberg/4000x3000" floyd
row "Floyd-Steinberg, file to file" "ReduceFileToFile/WebSafeFloydSteinberg/4000x3000" floyd
row "Stucki 5x3 (against IM Floyd), in memory" "ReduceInMemory/WebSafeStucki/4000x3000" floyd
row "Stucki 5x3 (against IM Floyd), file to file" "ReduceFileToFile/WebSafeStucki/4000x3000" floyd
row "octree 256, in memory" "ReduceInMemory/Octree256Closest/4000x3000" octree
row "octree 256, file to file" "ReduceFileToFile/Octree256Closest/4000x3000" octree
