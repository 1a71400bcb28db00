#!/usr/bin/env bash
# The /metrics figures of make bench: velk_metrics_bench against velkd's listener, and against
# Debian's prometheus-node-exporter on another loopback port for a ratio (installed here when
# missing, as root; without it that row is left out).
#   bench/metrics_run.sh BUILD_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
out="$build/bench"
mkdir -p "$out"

exporter=/usr/bin/prometheus-node-exporter
if [ ! -x "$exporter" ] && [ "$(id -u)" -eq 0 ]; then
  echo "bench: installing prometheus-node-exporter to compare with" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    prometheus-node-exporter >&2 || echo "bench: could not install prometheus-node-exporter" >&2
fi

peer=()
if [ -x "$exporter" ]; then
  port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
  "$exporter" --web.listen-address="127.0.0.1:$port" >"$out/node-exporter.log" 2>&1 &
  exporter_pid=$!
  trap 'kill "$exporter_pid" 2>/dev/null || true; wait "$exporter_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 50); do
    python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/metrics')" \
      2>/dev/null && break
    sleep 0.1
  done
  peer=(--peer "127.0.0.1:$port")
fi
"$build/velk_metrics_bench" --samples 5000 "${peer[@]}" --json "$out/metrics.json"
