#!/usr/bin/env bash
# --resize against its peers as whole commands on the same JPEG photos:
# vipsthumbnail (shrink-on-load, then lanczos3), vips resize --kernel
# lanczos3 (the whole picture), ImageMagick -filter Lanczos -resize, and
# Pillow's thumbnail (draft, then LANCZOS), each writing an uncompressed
# picture (BMP, or PPM for vips). The photos are 12 and 48 megapixels, made
# by upscaling a corpus photo with ImageMagick and adding a little noise,
# so that no part of picconv made them.
#
#   bench/compare_resize.sh [path/to/picconv] [runs]
#
# Build picconv first:
#   cmake -S . -B build-bench -G Ninja -DBUILD_GUI=OFF -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release
#   cmake --build build-bench --target picconv
# The runs are interleaved (every round runs each command once, in turn),
# so that all see the same load on a shared machine; the table gives the
# median wall time and the median peak resident memory of each.
set -euo pipefail
. "$(dirname "$0")/compare_support.sh"
runs=${2:-7}

"$convert" "$photo" -filter Lanczos -resize 4272x2800! -attenuate 0.3 +noise Gaussian -quality 90 "$work/photo12.jpg"
"$convert" "$photo" -filter Lanczos -resize 8544x5600! -attenuate 0.3 +noise Gaussian -quality 90 "$work/photo48.jpg"

cat >"$work/pillow.py" <<'EOF'
import sys
from PIL import Image
width, height = (int(v) for v in sys.argv[2].split('x'))
image = Image.open(sys.argv[1])
image.thumbnail((width, height), Image.LANCZOS)
image.save(sys.argv[3])
EOF

commands() {  # name, then the command, for a photo and a box
  local in=$1 box=$2
  echo "picconv|rm -rf $work/p; $picconv convert -d jpg2bmp --resize $box -o $work/p $in"
  echo "vipsthumbnail|vipsthumbnail $in -s $box -o $work/out.ppm"
  echo "vips resize|vips resize $in $work/out.ppm $(vips_scale "$in" "$box") --kernel lanczos3"
  echo "ImageMagick|$convert $in -filter Lanczos -resize $box $work/out.bmp"
  echo "Pillow|$python $work/pillow.py $in $box $work/out.bmp"
}

vips_scale() {  # the scale that fits the photo inside the box
  local size
  size=$(identify -format '%w %h' "$1")
  awk -v size="$size" -v box="$2" 'BEGIN {
    split(size, s, " "); split(box, b, "x");
    sw = b[1] / s[1]; sh = b[2] / s[2]; printf "%.6f", (sw < sh ? sw : sh) }'
}

printf '| picture | box | program | median time (ms) | median peak memory (MB) |\n|---|---|---|---:|---:|\n'
for size in 12 48; do
  for box in 1920x1080 256x256; do
    mapfile -t list < <(commands "$work/photo$size.jpg" "$box")
    rm -f "$work"/*.times
    for ((round = 0; round < runs; ++round)); do
      for i in "${!list[@]}"; do
        timed_run "$work/$i.times" "${list[$i]#*|}"
      done
    done
    for i in "${!list[@]}"; do
      printf '| %s MP | %s | %s | %.0f | %.0f |\n' "$size" "$box" "${list[$i]%%|*}" "$(median_ms "$work/$i.times")" \
        "$(median_mb "$work/$i.times")"
    done
  done
done
