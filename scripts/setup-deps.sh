#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing picconv need.
# Idempotent: when everything is present it only asks dpkg and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config   # compiler and build system
  libjpeg62-turbo-dev libjpeg-turbo-progs        # the JPEG codec; cjpeg/djpeg as benchmark peers
  libexif-dev                                    # EXIF orientation of JPEG sources
  libpng-dev                                     # the PNG codec (measured faster than libspng here)
  libwebp-dev webp                               # the WebP codec; cwebp/dwebp as test oracles and peers
  libvips-tools                                  # vips/vipsthumbnail, the resize benchmark's and tests' peer
  qt6-base-dev libxkbcommon-dev                  # the window (Qt 6 Widgets and QtTest)
  libgtest-dev libgmock-dev                      # unit tests
  libbenchmark-dev                               # benchmarks
  python3-pil                                    # Pillow, a benchmark peer of the GIF directions
  pngquant ffmpeg python3-numpy                  # the best reduction's peers, and its CIEDE2000 measure
  libgif-dev gifsicle imagemagick                # peers for GIF tests and benchmarks
  fonts-nanum                                    # a Korean font, so Hangul never shows as boxes
  xvfb xauth openbox xdotool                      # the window's end-to-end test and screenshots
  x11-utils                                      # xprop: the drop test waits for the window manager
  qt6-l10n-tools qt6-tools-dev                   # lrelease/lupdate: the window's English catalogue
  clang libclang-rt-14-dev                       # libFuzzer targets and the sanitizers' runtime
  clang-format                                   # the style check of the test script
  desktop-file-utils man-db file                 # checks of the installed desktop entry, manual page and icon
  libcli11-dev nlohmann-json3-dev                # the command line's option parsing and JSON
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup-deps: installing ${missing[*]}" >&2
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
