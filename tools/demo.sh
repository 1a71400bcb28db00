#!/usr/bin/env bash
# make demo: the velk monitor against the receiver simulator, in a throw-away folder.
#   tools/demo.sh --check-terminal   whether this terminal can show the monitor's 80 x 30
#                                    screen; says what to do when it cannot (before any build)
#   tools/demo.sh BUILD_DIR
# Writes VELK.SET (COM1, 9600 bit/s, a poll every 5 s, model Z3815A) into a temporary folder,
# starts BUILD_DIR/velk-receiver with its line linked there as COM1, runs BUILD_DIR/velk in that
# folder on this terminal, and afterwards stops the simulator and removes the folder, however
# the run ends. The exit status is velk's.
set -euo pipefail

readonly need_rows=30 need_columns=80

# The size of the terminal the demo will run in (stty size: rows, then columns), from /dev/tty,
# so that make's own redirections do not matter.
check_terminal() {
  local size rows columns
  if ! size="$(stty size 2>/dev/null </dev/tty)"; then
    echo "demo: make demo runs velk on this terminal, and there is none here: run it from a" \
      "terminal window of at least $need_columns x $need_rows" >&2
    return 1
  fi
  read -r rows columns <<<"$size"
  if [ "${rows:-0}" -lt "$need_rows" ] || [ "${columns:-0}" -lt "$need_columns" ]; then
    echo "velk needs at least $need_columns x $need_rows; this terminal is" \
      "${columns:-0} x ${rows:-0}: enlarge the window and run make demo again" >&2
    return 1
  fi
}

if [ "${1:-}" = --check-terminal ] && [ $# -eq 1 ]; then
  check_terminal
  exit
fi

if [ $# -ne 1 ]; then
  echo "usage: tools/demo.sh --check-terminal | BUILD_DIR" >&2
  exit 2
fi
if [ ! -d "$1" ]; then
  echo "demo: build folder $1 does not exist; run 'make build' first" >&2
  exit 1
fi
build="$(cd "$1" && pwd)"  # absolute: the demo runs in another folder
monitor="$build/velk"
receiver="$build/velk-receiver"
for program in "$monitor" "$receiver"; do
  if [ ! -x "$program" ]; then
    echo "demo: $program has not been built (yet); there is nothing to run" >&2
    exit 1
  fi
done

dir="$(mktemp -d "${TMPDIR:-/tmp}/velk-demo.XXXXXX")"
simulator_pid=""
cleanup() {
  if [ -n "$simulator_pid" ]; then
    kill -TERM "$simulator_pid" 2>/dev/null || true
    wait "$simulator_pid" 2>/dev/null || true
  fi
  rm -rf -- "$dir"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
  echo "demo: $1" >&2
  if [ -s "$dir/receiver.err" ]; then cat "$dir/receiver.err" >&2; fi
  exit 1
}

printf '1\r\n9600\r\n5\r\n0\r\nZ3815A\r\n' >"$dir/VELK.SET"

# The simulator's own messages go to a file, not across the monitor's screen.
"$receiver" --link "$dir" </dev/null >/dev/null 2>"$dir/receiver.err" &
simulator_pid=$!
for _ in $(seq 1 200); do
  [ -L "$dir/COM1" ] && break
  kill -0 "$simulator_pid" 2>/dev/null || fail "the receiver simulator did not start"
  sleep 0.05
done
[ -L "$dir/COM1" ] || fail "the receiver simulator made no line within 10 seconds"

cd "$dir"
status=0
"$monitor" || status=$?
exit "$status"
