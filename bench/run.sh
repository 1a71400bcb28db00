#!/usr/bin/env bash
# make bench: the microbenchmarks, then the whole-program figures of velk beside picocom and
# tio, printed as one table (bench/README.md), then three minutes of poll timing. Bounded:
# about eleven minutes on a quiet machine, and four more for velkd's time service.
#   bench/run.sh BUILD_DIR      BUILD_DIR holds velk and velk_microbench, built in Release
# The peers are installed here when missing (apt-get, as root; asked first at a terminal);
# without them their columns say so. Every figure is also kept as JSON in BUILD_DIR/bench/.
set -euo pipefail

if [ $# -ne 1 ] || [ ! -x "$1/velk" ] || [ ! -x "$1/velk_microbench" ]; then
  echo "usage: bench/run.sh BUILD_DIR (with velk and velk_microbench built in it)" >&2
  exit 2
fi
build="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
out="$build/bench"
mkdir -p "$out"

missing=()
for peer in picocom tio; do
  command -v "$peer" >/dev/null 2>&1 || missing+=("$peer")
done
install_peers=no
if [ ${#missing[@]} -gt 0 ] && [ "$(id -u)" -eq 0 ]; then
  # Asked at a terminal; without one (a script, CI) it goes ahead and says what it installs.
  if [ -t 0 ]; then
    read -r -p "bench: install the Debian packages ${missing[*]} (apt-get) to compare with? [y/N] " \
      answer || answer=""
    case "$answer" in [yY]*) install_peers=yes ;; esac
  else
    install_peers=yes
  fi
fi
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$install_peers" = yes ]; then
    echo "bench: installing the Debian packages ${missing[*]} to compare with" >&2
    DEBIAN_FRONTEND=noninteractive apt-get update -qq >&2 || true
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
      "${missing[@]}" >&2 || echo "bench: could not install ${missing[*]}" >&2
  elif [ "$(id -u)" -eq 0 ]; then
    echo "bench: ${missing[*]} not installed: their columns stay empty" >&2
  else
    echo "bench: ${missing[*]} not installed and not root: their columns stay empty" >&2
  fi
fi

# A binary the linker has just written sits in dirty page cache, and its mapped pages then count
# as velk's Private_Dirty until written back; so it is written back first.
sync "$build/velk"

echo "bench: microbenchmarks" >&2
"$build/velk_microbench" --benchmark_min_time=0.2 --benchmark_out="$out/micro.json" \
  --benchmark_out_format=json >&2

echo "bench: whole-program runs" >&2
python3 "$here/whole_program.py" --velk "$build/velk" --micro "$out/micro.json" \
  --json "$out/whole.json" | tee "$out/table.txt"

echo "bench: poll timing, three minutes" >&2
python3 "$here/poll_timing.py" --velk "$build/velk" --seconds 180 | tee -a "$out/table.txt"

# velkd's store: write time per poll and growth per day, on the disk that holds the build.
if [ -x "$build/velk_store_bench" ]; then
  echo "bench: the store, about ten seconds" >&2
  "$build/velk_store_bench" --json "$out/store.json" "$(mktemp -d "$build/store-bench.XXXXXX")" |
    tee -a "$out/table.txt"
  rm -rf "$build"/store-bench.*
fi

# The four deviations over a month at a 10 s poll, as the dashboard computes them (fails past
# its 200 ms).
if [ -x "$build/velk_stability_bench" ]; then
  echo "bench: the stability of a month's phase record" >&2
  "$build/velk_stability_bench" | tee -a "$out/table.txt"
fi

echo "bench: /metrics on loopback" >&2
"$here/metrics_run.sh" "$build" | tee -a "$out/table.txt"

# velkd recording the simulator with its defaults: CPU, wake-ups, peak RSS, CPU per poll.
if [ -x "$build/velkd" ] && [ -x "$build/velk-receiver" ]; then
  echo "bench: velkd against the simulator, three minutes" >&2
  python3 "$here/velkd_run.py" --velkd "$build/velkd" --receiver "$build/velk-receiver" \
    --seconds 180 --json "$out/velkd.json" | tee -a "$out/table.txt"
fi

# velkd's time service: on a pseudo-terminal, the arrival stamp against the simulator's send, CPU
# and wake-ups at 9600 and 19200 bit/s; in virtual time, the line time of the time code and how
# much later the numbers and the page come with it.
if [ -x "$build/velkd" ] && [ -x "$build/velk-receiver" ]; then
  echo "bench: velkd --time-service against the simulator, two minutes at each speed" >&2
  python3 "$here/time_service_run.py" --velkd "$build/velkd" --receiver "$build/velk-receiver" \
    --seconds 120 --json "$out/time_service.json" | tee -a "$out/table.txt"
fi
if [ -x "$build/velkd_time_bench" ]; then
  echo "bench: the time service's line time in virtual time, a few seconds" >&2
  "$build/velkd_time_bench" | tee -a "$out/table.txt"
fi

# A month of velkd in virtual time: memory flat, the file bounded by retention.
if [ -x "$build/velkd_month_bench" ]; then
  echo "bench: a month of velkd in virtual time, about two minutes" >&2
  "$build/velkd_month_bench" 30 | tee -a "$out/table.txt"
fi

# velkd's dashboard in headless Chromium over 30 days of simulated history: the page drawn for
# the 24 h and 30 d ranges, the API's answer for a month, the bytes of the first load.
if [ -x "$build/tests/velk_dashboard_browser_test" ]; then
  echo "bench: the dashboard in headless Chromium, about a minute" >&2
  VELK_BENCH_OUT="$out/dashboard.txt" "$build/tests/velk_dashboard_browser_test" \
    --gtest_filter='DashboardBench.*' > /dev/null 2>&1 || echo "dashboard: the run failed" >&2
  if [ -f "$out/dashboard.txt" ]; then tee -a "$out/table.txt" < "$out/dashboard.txt"; fi
fi
