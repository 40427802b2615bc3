#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless:
#   1. the release build and its whole test suite;
#   2. the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer;
#   3. a short bounded run of every fuzzer on its seeds (clang, libFuzzer).
# PICCONV_QUICK=1 runs only the first step.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup-deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
status=0

echo "== style (.clang-format)"
./scripts/check-format.sh || { echo "sources differ from .clang-format: run scripts/check-format.sh --fix"; status=1; }

echo "== release build and tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPICCONV_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" || status=1

if [ "${PICCONV_QUICK:-0}" = 1 ]; then exit "$status"; fi

echo "== sanitizer build and tests"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPICCONV_SANITIZE=ON -DPICCONV_WERROR=ON \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" >/dev/null
cmake --build build-asan -j"$jobs"
# Qt and fontconfig keep caches for the life of the process: only our own
# leaks would count, and the GUI tests run without leak checks.
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" || status=1

echo "== fuzzers, a short run each"
if command -v clang++ >/dev/null; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_FUZZERS=ON \
    -DBUILD_TESTING=OFF -DBUILD_GUI=OFF >/dev/null
  fuzzers=()
  for src in fuzz/*_fuzzer.cpp; do
    [ -e "$src" ] && fuzzers+=("$(basename "$src" .cpp)")
  done
  if [ ${#fuzzers[@]} -gt 0 ]; then
    cmake --build build-fuzz -j"$jobs" --target "${fuzzers[@]}"
    seconds="${PICCONV_FUZZ_SECONDS:-30}"
    for f in "${fuzzers[@]}"; do
      target="${f%_fuzzer}"
      work="$(mktemp -d)"
      seeds="fuzz/corpus/$target"
      corpora=("$work/corpus")
      mkdir -p "$work/corpus"
      [ -d "$seeds" ] && corpora+=("$seeds")
      echo "-- $f for ${seconds}s"
      # New inputs go to the scratch corpus; the seeds stay as committed.
      if ! ./build-fuzz/fuzz/"$f" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
           -artifact_prefix="$work/" "${corpora[@]}" >"$work/log" 2>&1; then
        tail -n 40 "$work/log"
        echo "fuzzer $f found a failure"
        status=1
      else
        grep -E 'DONE|Done [0-9]+ runs' "$work/log" | tail -n 1 || true
      fi
      rm -rf "$work"
    done
  fi
else
  echo "clang++ is missing: fuzzers skipped"
fi

exit "$status"
