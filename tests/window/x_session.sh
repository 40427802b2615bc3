# shellcheck shell=bash
# Sourced by the window's end-to-end scripts (after `set -euo pipefail`,
# with `e2e_name` set): the X server, the window manager, the scratch folder
# and the waits they share.

skip() {
  echo "$e2e_name skipped: $*"
  exit 77
}

fail() {
  echo "FAIL: $*"
  exit 1
}

# Waits until the command succeeds, for at most $1 seconds.
wait_for() {
  local seconds="$1"
  shift
  local tries=$((seconds * 10))
  until "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}

# Runs the calling script again inside a fresh X server, unless it is
# already inside one; skips where a tool is missing or no server starts.
#   enter_x_server "EXTRA TOOLS" "$@"
enter_x_server() {
  local extra_tools="$1"
  shift
  [ -z "${PICCONV_E2E_DISPLAY:-}" ] || return 0
  local tool
  # shellcheck disable=SC2086 # the extra tools are a word list
  for tool in xvfb-run Xvfb openbox xdotool $extra_tools; do
    command -v "$tool" >/dev/null || skip "$tool is missing"
  done
  xvfb-run -a -s "-screen 0 800x600x24" true >/dev/null 2>&1 || skip "no X server starts here"
  export PICCONV_E2E_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 800x600x24" "$0" "$@"
}

# Inside the X server: the window's environment, a scratch folder `work`
# named after $1, and `pids`, the processes ended on exit.
start_session() {
  unset QT_QPA_PLATFORM
  export LANGUAGE=ko
  export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
  work="$(mktemp -d "/tmp/picconv-$1.XXXXXX")"
  pids=()
  trap end_session EXIT
}

end_session() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}

start_window_manager() {
  openbox >/dev/null 2>&1 &
  pids+=($!)
}

# A window mapped while the window manager starts may never show.
wait_for_window_manager() {
  wait_for 10 sh -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" || fail "openbox did not start"
}
