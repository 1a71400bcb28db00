#!/usr/bin/env bash
# velkd@.service as systemd reads it: systemd-analyze verify must say nothing at all (it only
# warns, and exits 0, for a misspelt key or a bad value), and the offline security review must
# keep the exposure low. The unit's ExecStart names /usr/bin/velkd, which the verify needs to
# exist: a copy of the unit in a temporary folder points at the built program instead.
#   tests/systemd/unit_test.sh SOURCE_DIR VELKD_BINARY
set -euo pipefail

unit="$1/systemd/velkd@.service"
velkd="$2"
work="$(mktemp -d /tmp/velkd-unit.XXXXXX)"
trap 'rm -rf -- "$work"' EXIT

grep -q '^ExecStart=/usr/bin/velkd ' "$unit" || { echo "FAILED: ExecStart is not /usr/bin/velkd" >&2; exit 1; }
sed "s|^ExecStart=/usr/bin/velkd |ExecStart=$velkd |" "$unit" >"$work/velkd@.service"

out="$(cd "$work" && systemd-analyze verify --man=no "$work/velkd@lab.service" 2>&1)" || {
  echo "FAILED: systemd-analyze verify: $out" >&2
  exit 1
}
if [ -n "$out" ]; then
  echo "FAILED: systemd-analyze verify warns: $out" >&2
  exit 1
fi
echo "systemd-analyze verify: no warnings"

# 2.0 of 10 ("OK"); the unit is at 1.7 now.
review="$(cd "$work" && systemd-analyze security --offline=yes --threshold=20 --no-pager \
  "$work/velkd@lab.service" 2>&1)" || {
  echo "FAILED: exposure above 2.0: $(tail -1 <<<"$review")" >&2
  exit 1
}
echo "systemd-analyze security: $(tail -1 <<<"$review")"
