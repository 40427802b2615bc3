#!/usr/bin/env bash
# PNG and WebP, written and read, against their peers as whole commands on
# the same 12-megapixel photo (a corpus photo upscaled by ImageMagick, with
# a little noise, so that no part of picconv made it): ImageMagick,
# Pillow, libvips, and cwebp/dwebp for WebP. Writing reads an uncompressed
# picture (BMP; PPM for vips and cwebp, which take no BMP); reading writes
# one. Everyone writes lossy WebP at quality 90 and PNG at its own default
# level (picconv and Pillow zlib 6, ImageMagick 7, vips 6).
#
#   bench/compare_png_webp.sh [path/to/picconv] [runs]
#
# Build picconv first:
#   cmake -S . -B build-bench -G Ninja -DBUILD_GUI=OFF -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release
#   cmake --build build-bench --target picconv
# The runs are interleaved (every round runs each command once, in turn);
# the table gives each one's median wall time, median peak resident memory
# and the size of what it wrote.
set -euo pipefail
. "$(dirname "$0")/compare_support.sh"
runs=${2:-5}

"$convert" "$photo" -filter Lanczos -resize 4272x2800! -attenuate 0.3 +noise Gaussian "$work/in.bmp"
"$convert" "$work/in.bmp" "$work/in.ppm"
"$convert" "$work/in.bmp" "$work/in.png"
cwebp -quiet -q 90 "$work/in.ppm" -o "$work/in.webp"

cat >"$work/pillow.py" <<'EOF'
import sys
from PIL import Image
image = Image.open(sys.argv[1])
image.save(sys.argv[2], quality=90) if sys.argv[2].endswith('.webp') else image.save(sys.argv[2])
EOF

# task|program|command|output file
tasks() {
  local w=$work
  cat <<EOF
PNG write|picconv|$picconv convert --to png -o $w/p $w/in.bmp|$w/p/in.png
PNG write|ImageMagick|$convert $w/in.bmp $w/m.png|$w/m.png
PNG write|Pillow|$python $w/pillow.py $w/in.bmp $w/l.png|$w/l.png
PNG write|vips|vips copy $w/in.ppm $w/v.png|$w/v.png
PNG read|picconv|$picconv convert --to bmp -o $w/p $w/in.png|$w/p/in.bmp
PNG read|ImageMagick|$convert $w/in.png $w/m.bmp|$w/m.bmp
PNG read|Pillow|$python $w/pillow.py $w/in.png $w/l.bmp|$w/l.bmp
PNG read|vips|vips copy $w/in.png $w/v.ppm|$w/v.ppm
WebP write|picconv|$picconv convert --to webp -o $w/p $w/in.bmp|$w/p/in.webp
WebP write|cwebp|cwebp -quiet -q 90 $w/in.ppm -o $w/c.webp|$w/c.webp
WebP write|ImageMagick|$convert $w/in.bmp -quality 90 $w/m.webp|$w/m.webp
WebP write|Pillow|$python $w/pillow.py $w/in.bmp $w/l.webp|$w/l.webp
WebP write|vips|vips webpsave $w/in.ppm $w/v.webp --Q 90|$w/v.webp
WebP read|picconv|$picconv convert --to bmp -o $w/q $w/in.webp|$w/q/in.bmp
WebP read|dwebp|dwebp -quiet $w/in.webp -bmp -o $w/d.bmp|$w/d.bmp
WebP read|ImageMagick|$convert $w/in.webp $w/m2.bmp|$w/m2.bmp
WebP read|Pillow|$python $w/pillow.py $w/in.webp $w/l2.bmp|$w/l2.bmp
WebP read|vips|vips copy $w/in.webp $w/v2.ppm|$w/v2.ppm
EOF
}

mapfile -t list < <(tasks)
for ((round = 0; round < runs; ++round)); do
  for i in "${!list[@]}"; do
    IFS='|' read -r _ _ cmd out <<<"${list[$i]}"
    rm -f "$out"
    timed_run "$work/$i.times" "$cmd"
  done
done

printf '| task (12 MP) | program | median time (ms) | median peak memory (MB) | output (KB) |\n|---|---|---:|---:|---:|\n'
for i in "${!list[@]}"; do
  IFS='|' read -r task program _ out <<<"${list[$i]}"
  printf '| %s | %s | %.0f | %.0f | %d |\n' "$task" "$program" "$(median_ms "$work/$i.times")" \
    "$(median_mb "$work/$i.times")" "$(( $(stat -c %s "$out") / 1024 ))"
done
