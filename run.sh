#!/usr/bin/env bash
# Installs what is missing, builds, then opens the window in the current
# folder; with arguments it runs the command-line front end instead.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/setup-deps.sh"
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" -j"$(nproc)" --target picconv >/dev/null
exec "$here/build/src/cli/picconv" "$@"
