#!/usr/bin/env bash
# Installs the Debian packages that building and testing velk needs, when any is missing.
#   tools/install-deps.sh        everything: make build, make check, make bench, make fuzz
#   tools/install-deps.sh demo   only what make demo builds (velk and velk-receiver)
# As root it runs apt-get; otherwise it prints the exact command and fails.
set -euo pipefail
demo_packages=(cmake make g++ pkg-config)
packages=(cmake make g++ clang-14 pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libvterm-dev libsdl2-dev console-data libpng-dev zlib1g-dev
          dpkg-dev file gzip groff-base python3  # make package, package-check
          xvfb xdotool xterm stterm  # the keys of real terminals under a virtual X server
          clang-format-14  # make check: the format check
          libsqlite3-dev  # velkd's store
          libcli11-dev  # velkd: the command line and configuration file
          libsystemd-dev  # velkd: sd_notify and the watchdog
          systemd  # velkd's unit checked with systemd-analyze verify
          curl  # the web hook example and its test
          libcpp-httplib-dev  # web/: velkd's HTTP listener
          libmosquitto-dev mosquitto  # velkd --mqtt (Home Assistant); the tests' real broker
          prometheus  # tests/fleet and examples/prometheus: a real Prometheus, promtool
          prometheus-alertmanager  # examples/prometheus/alertmanager.yml: amtool, a real one
          apache2-utils openssl  # tests/fleet: the central Prometheus' login and certificate
          chrony  # velkd's time service read by a real chronyd (tests/recorder_e2e)
          libjs-dygraphs  # the dashboard's charts, built into velkd
          chromium chromium-driver  # the dashboard's tests in a real headless browser
          libclang-rt-14-dev)  # make fuzz: libFuzzer and the sanitizers' runtimes for clang
case "${1:-}" in
  demo) packages=("${demo_packages[@]}") ;;
  "") ;;
  *)
    echo "usage: tools/install-deps.sh [demo]" >&2
    exit 2
    ;;
esac
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
cmd="DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  echo "installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get update -qq
  eval "$cmd"
else
  echo "velk needs these Debian packages: ${missing[*]}" >&2
  echo "install them as root with:" >&2
  echo "  sudo apt-get update && sudo $cmd" >&2
  exit 1
fi
