#!/usr/bin/env bash
# What only a real process shows: standard input as a source and as a list,
# standard output as a closed pipe and as a terminal, and a named pipe whose
# writer comes late. Arguments: the picconv program and a JPEG picture.
set -uo pipefail
picconv="$(realpath "$1")"
jpeg="$(realpath "$2")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
fail=0
check() {  # what, then a command that succeeds when it holds
  local what="$1"
  shift
  if ! "$@"; then echo "FAILED: $what"; fail=1; fi
}

cp "$jpeg" a.jpg
"$picconv" convert -d jpg2bmp a.jpg || exit 1
"$picconv" convert -d bmp2gif a.bmp || exit 1

# "-" reads standard input, with --stdout or -o only.
"$picconv" convert -d bmp2gif --stdout - <a.bmp >stdin.gif
check "convert - --stdout converts standard input" cmp -s stdin.gif a.gif
cat a.bmp | "$picconv" convert -d bmp2gif -o out -
check "convert - -o DIR writes DIR/stdin.gif" cmp -s out/stdin.gif a.gif
message=$("$picconv" convert -d bmp2gif - <a.bmp 2>&1)
check "convert - alone is a usage error" test $? -eq 2
check "  naming -" test "$message" = "picconv convert: - is not a regular file: it needs --stdout or -o; see \`picconv --help\`"
check "  and writes nothing" test ! -e -.gif -a ! -e /dev/stdin.gif

# A list on standard input that cannot be read is an error.
message=$("$picconv" convert -d bmp2gif --files-from - <. 2>&1)
check "--files-from - from a folder fails" test $? -eq 1
check "  saying why" test "$message" = "picconv: -: cannot read the list of files (Is a directory)"
message=$("$picconv" convert -d bmp2gif --files-from - <&- 2>&1)
check "--files-from - closed fails" test $? -eq 1
check "  saying why" test "$message" = "picconv: -: cannot read the list of files (Bad file descriptor)"

# --stdout into a pipe closed early (SIGPIPE) leaves nothing in TMPDIR: a
# 1000 x 1000 BMP of 3 MB goes out, more than a pipe holds.
mkdir tmp
{
  printf 'BM\xf6\xc6\x2d\x00\x00\x00\x00\x00\x36\x00\x00\x00'
  printf '\x28\x00\x00\x00\xe8\x03\x00\x00\xe8\x03\x00\x00\x01\x00\x18\x00'
  printf '\x00\x00\x00\x00\xc0\xc6\x2d\x00\x13\x0b\x00\x00\x13\x0b\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
  head -c 3000000 /dev/zero
} >big.bmp
"$picconv" convert -d bmp2jpg big.bmp || exit 1
TMPDIR="$work/tmp" "$picconv" convert -d jpg2bmp --stdout big.jpg | head -c 1 >/dev/null
check "  (the pipe closed early)" test "${PIPESTATUS[0]}" -ne 0
check "--stdout into a closed pipe leaves TMPDIR empty" test -z "$(ls -A tmp)"

# --stdout on a terminal is refused.
if command -v script >/dev/null; then
  script -qec "\"$picconv\" convert -d bmp2gif --stdout a.bmp" /dev/null >shown.txt 2>&1
  check "--stdout on a terminal is a usage error" test $? -eq 2
  check "  saying so" grep -q "does not write a picture to a terminal" shown.txt
  script -qec "\"$picconv\" copy a.gif -" /dev/null >shown.txt 2>&1
  check "copy to - on a terminal is a usage error" test $? -eq 2
  check "  saying so" grep -q "does not write a picture to a terminal" shown.txt
fi

# A named pipe whose writer opens late is waited for, and read to its end:
# the writer of a picture with more bytes after it than a pipe holds is
# not cut off (SIGPIPE) when the reader has what it needs.
head -c 300000 /dev/zero >tail.bin
for command in "convert -d bmp2gif -o piped" "copy"; do
  rm -f late.pipe
  mkfifo late.pipe
  if [ "$command" = copy ]; then source=a.gif; else source=a.bmp; fi
  (sleep 0.5 && timeout 20 cat "$source" tail.bin >late.pipe) &
  writer=$!
  # shellcheck disable=SC2086
  if [ "$command" = copy ]; then
    timeout 20 "$picconv" copy late.pipe copied.gif 2>/dev/null
    "$picconv" copy a.gif direct.gif
    check "copy: a late writer's picture copies" cmp -s copied.gif direct.gif
  else
    timeout 20 "$picconv" $command late.pipe
    check "convert: a late writer's picture converts" cmp -s piped/late.gif a.gif
  fi
  wait "$writer"
  check "  and its writer ends well ($command)" test $? -eq 0
done

exit $fail
