# shellcheck shell=bash
# Sourced by the scripts that time whole commands side by side (after
# `set -euo pipefail`): picconv from the script's first argument, the
# peers' programs, a scratch folder `work`, the corpus photo the pictures
# are made from, and timed runs.
here=$(cd "$(dirname "$0")" && pwd)
picconv=$(realpath "${1:-build-bench/src/cli/picconv}")
convert=${CONVERT:-convert}
python=${PYTHON:-/usr/bin/python3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
photo="$here/../tests/corpus/jpeg/libjpeg-turbo/testorig.jpg"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# Runs the command $2 once through bash and adds a line to the file $1: its
# wall time in microseconds and its peak resident memory in KB.
timed_run() {
  local times=$1 cmd=$2 start end
  start=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$work/t" bash -c "$cmd" >/dev/null 2>&1
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 )) $(cat "$work/t")" >>"$times"
}

# The median wall time (ms) and peak memory (MB) of timed_run's file $1.
median_ms() { awk '{ print $1 / 1000 }' "$1" | median; }
median_mb() { awk '{ print $2 / 1024 }' "$1" | median; }
