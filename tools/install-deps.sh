#!/usr/bin/env bash
# Installs the Debian packages that building and testing velk needs, when any is missing.
# As root it runs apt-get; otherwise it prints the exact command and fails.
set -euo pipefail
packages=(cmake make g++ clang-14 pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libvterm-dev libsdl2-dev console-data libpng-dev zlib1g-dev
          dpkg-dev file gzip groff-base python3  # make package, package-check
          libcpp-httplib-dev  # web/: velkd's HTTP listener
          prometheus  # tests/fleet and examples/prometheus: a real Prometheus, promtool
          libclang-rt-14-dev  # make fuzz: libFuzzer and the sanitizers' runtimes for clang
          libsqlite3-dev  # velkd's store
          libjs-dygraphs  # the dashboard's charts, built into velkd
          chromium chromium-driver)  # the dashboard's tests in a real headless browser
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
