#!/usr/bin/env bash
# make package-check: the Debian package as a user gets it.
#   tests/package/check.sh BUILD_DIR
# Finds BUILD_DIR/velk_<version>_<architecture>.deb, checks its control fields and its file
# list, unpacks it into a temporary root (dpkg-deb -x: nothing is installed on this machine),
# checks the unpacked manual pages and sample settings file, and runs the unpacked velk once
# against the unpacked velk-receiver (run_installed.py). Bounded in time; the temporary root is
# removed however the check ends.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: tests/package/check.sh BUILD_DIR" >&2
  exit 2
fi
here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
build="$(cd "$1" && pwd)"

failures=0
fail() {
  echo "package check FAILED: $1" >&2
  failures=$((failures + 1))
}
pass() { echo "package check: $1"; }

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
architecture="$(dpkg --print-architecture)"
deb="$build/velk_${version}_${architecture}.deb"
if [ -z "$version" ] || [ ! -f "$deb" ]; then
  echo "package check FAILED: no package $deb; run 'make package' first" >&2
  exit 1
fi
pass "found $(basename "$deb")"

# Inside the build folder, where programs may surely run (a temporary folder may be noexec).
root="$(mktemp -d "$build/package-check.XXXXXX")"
trap 'rm -rf -- "$root"' EXIT

# -- The control fields ---------------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = velk ] || fail "Package is '$(field Package)', not velk"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$architecture" ] || fail "Architecture is '$(field Architecture)'"
case "$(field Section)" in
  utils | comm) ;;
  *) fail "Section is '$(field Section)', not utils or comm" ;;
esac
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] ||
  fail "Maintainer '$(field Maintainer)' is not 'Name <address>'"
description="$(field Description)"
[ "$(printf '%s\n' "$description" | wc -l)" -ge 3 ] || fail "Description has no long text"
depends="$(field Depends)"
required=(libc6 libstdc++6)
contents="$(dpkg-deb -c "$deb")"
if grep -q ' \./usr/bin/velk-vga$' <<<"$contents"; then required+=(libsdl2-2.0-0); fi
for package in "${required[@]}"; do
  [[ ", $depends," == *", $package "* || ", $depends," == *", $package,"* ]] ||
    fail "Depends ($depends) lacks $package"
done
pass "control fields: $(field Package) $(field Version) $(field Architecture), Depends: $depends"

# -- The files --------------------------------------------------------------------------------
expected=(
  ./usr/bin/velk
  ./usr/bin/velk-receiver
  ./usr/share/man/man1/velk.1.gz
  ./usr/share/man/man1/velk-receiver.1.gz
  ./usr/share/doc/velk/examples/VELK.SET
  ./usr/share/doc/velk/README.md
  ./usr/share/doc/velk/CHANGELOG.md
  ./usr/share/doc/velk/changelog.gz
  ./usr/share/doc/velk/copyright
)
# velkd, when this build has it: the program, its manual page, unit, example configuration, hooks.
with_velkd=
if [ -x "$build/velkd" ]; then
  with_velkd=yes
  expected+=(
    ./usr/bin/velkd
    ./usr/share/man/man8/velkd.8.gz
    ./lib/systemd/system/velkd@.service
    ./usr/lib/sysusers.d/velk.conf
    ./usr/share/doc/velk/examples/velkd.conf
    ./usr/share/doc/velk/examples/velkd-time-service.conf
    ./usr/share/doc/velk/examples/hooks/mail-event
    ./usr/share/doc/velk/examples/hooks/webhook-event
    ./usr/share/doc/velk/examples/prometheus/prometheus.yml
    ./usr/share/doc/velk/examples/prometheus/alerts.yml
    ./usr/share/doc/velk/examples/prometheus/alerts_test.yml
    ./usr/share/doc/velk/examples/prometheus/alertmanager.yml
    ./usr/share/doc/velk/examples/prometheus/sites/site.yml
    ./usr/share/doc/velk/examples/prometheus/sites/central.yml
    ./usr/share/doc/velk/examples/prometheus/sites/central-web.yml
    ./usr/share/doc/velk/examples/prometheus/sites/fleet.yml
    ./usr/share/doc/velk/examples/prometheus/sites/fleet_test.yml
  )
fi
for path in "${expected[@]}"; do
  grep -q " $path\$" <<<"$contents" || fail "the package lacks $path"
done
# Only velkd's unit lies outside /usr, where Debian's systemd takes packaged units from.
outside="$(grep -v ' \./usr/' <<<"$contents" | grep -v ' \./$' |
  grep -v ' \./lib/\(systemd/\(system/\(velkd@\.service\)\?\)\?\)\?$' || true)"
[ -z "$outside" ] || fail "files outside /usr: $(head -3 <<<"$outside")"
if grep -v '^[-dl][rwx-]\{9\} root/root ' <<<"$contents" | grep -q .; then
  fail "entries not owned by root/root: $(grep -v ' root/root ' <<<"$contents" | head -3)"
fi
pass "$(wc -l <<<"$contents") entries, all under /usr (but the unit) and owned by root"

dpkg-deb -x "$deb" "$root"
for program in "$root"/usr/bin/*; do
  [ -x "$program" ] || fail "$program is not executable"
  if ldd "$program" 2>&1 | grep -q 'not found'; then
    fail "$(basename "$program") misses libraries: $(ldd "$program" | grep 'not found')"
  fi
  if strings -a "$program" 2>/dev/null | grep -qF "$build"; then
    fail "$(basename "$program") still refers to the build folder $build"
  fi
done
"$root/usr/bin/velk-receiver" --help >/dev/null || fail "velk-receiver --help failed"
if [ -n "$with_velkd" ]; then
  [ "$("$root/usr/bin/velkd" --version)" = "velkd $version" ] || fail "velkd --version is not velkd $version"
  for hook in mail-event webhook-event; do
    [ -x "$root/usr/share/doc/velk/examples/hooks/$hook" ] || fail "the example hook $hook is not executable"
  done
  # The Prometheus examples as installed: their rules pass their own unit tests there.
  if command -v promtool >/dev/null; then
    for tests in prometheus/alerts_test.yml prometheus/sites/fleet_test.yml; do
      (cd "$root/usr/share/doc/velk/examples/$(dirname "$tests")" &&
        promtool test rules "$(basename "$tests")" >/dev/null) ||
        fail "the installed examples/$tests do not pass promtool test rules"
    done
  fi
  unit="$root/lib/systemd/system/velkd@.service"
  grep -q '^ExecStart=/usr/bin/velkd ' "$unit" || fail "velkd@.service does not start /usr/bin/velkd"
  for script in postinst prerm postrm; do
    dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -qx "./$script" || fail "the package has no $script"
  done
fi
pass "programs unpacked, their libraries found: $(cd "$root/usr/bin" && echo *)"

# -- The manual pages, read as man reads them ---------------------------------------------------
for page in velk.1 velk-receiver.1 velkd.8; do
  gz="$root/usr/share/man/man${page##*.}/$page.gz"
  [ -f "$gz" ] || continue
  cmp -s <(gzip -dc "$gz") "$source_dir/man/$page" || fail "$page.gz is not man/$page"
  warnings="$(gzip -dc "$gz" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1 || true)"
  [ -z "$warnings" ] || fail "$page gives groff warnings: $warnings"
  header="$(gzip -dc "$gz" | sed -n '/^\.TH /{p;q}')"
  [[ "$header" == *"\"velk $version\""* ]] || fail "$page header '$header' is not velk $version"
done
if [ -x "$root/usr/bin/velk-vga" ]; then
  [ "$(readlink "$root/usr/share/man/man1/velk-vga.1.gz" || true)" = velk.1.gz ] ||
    fail "velk-vga has no manual page: usr/share/man/man1/velk-vga.1.gz is not a link to velk.1.gz"
fi
pass "manual pages velk(1), velk-receiver(1)${with_velkd:+ and velkd(8)} format without warnings"

# -- Debian's changelog names the same version ----------------------------------------------
changelog="$root/usr/share/doc/velk/changelog.gz"
if [ -f "$changelog" ]; then
  gzip -dc "$changelog" >"$root/changelog"
  logged="$(dpkg-parsechangelog -l "$root/changelog" -S Version 2>&1 || true)"
  if [ "$logged" = "$version" ]; then
    pass "changelog.gz: version $logged"
  else
    fail "changelog.gz names version '$logged', not $version"
  fi
fi

# -- The copyright file: Debian's machine-readable form, with LICENSE's terms ---------------------
copyright="$root/usr/share/doc/velk/copyright"
if [ -f "$copyright" ]; then
  [ "$(head -n 1 "$copyright")" = \
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "copyright: the first line is not the machine-readable format's Format field"
  # Paragraphs: the header, then "Files: *" with its Copyright and License, then the licence.
  files_all="$(awk -v RS= '/(^|\n)Files: \*(\n|$)/' "$copyright")"
  grep -q '^Copyright: .*the velk developers$' <<<"$files_all" ||
    fail "copyright: Files: * names no copyright of the velk developers"
  grep -q '^License: Expat$' <<<"$files_all" || fail "copyright: Files: * is not under Expat"
  # The licence's text, as LICENSE words it (continuation lines, "." for an empty line).
  licence_text="$(awk -v RS= '/^License: Expat\n/' "$copyright" | tail -n +2 |
    sed -e 's/^ \.$//' -e 's/^ //')"
  [ "$licence_text" = "$(sed -n '/^Permission is hereby granted/,$p' "$source_dir/LICENSE")" ] ||
    fail "copyright: the Expat text differs from LICENSE"
  grep -q 'Copyright (c) .* the velk developers$' "$source_dir/LICENSE" ||
    fail "LICENSE names no copyright of the velk developers"
  while IFS= read -r line; do
    [[ -z "$line" || "$line" =~ ^[A-Za-z-]+:( |$) || "$line" =~ ^\  ]] ||
      fail "copyright: '$line' is neither a field nor a continuation line"
  done <"$copyright"
  pass "copyright: machine-readable, Files: * under Expat as LICENSE"
fi

# -- The sample settings file -----------------------------------------------------------------
sample="$root/usr/share/doc/velk/examples/VELK.SET"
if [ -f "$sample" ]; then
  lines="$(wc -l <"$sample")"
  crlf="$(grep -c $'\r$' "$sample" || true)"
  [ "$lines" -eq 5 ] && [ "$crlf" -eq 5 ] || fail "sample VELK.SET: $lines lines, $crlf with CR LF"
  pass "sample VELK.SET: five lines, each ended by CR LF"
fi

# -- The maintainer scripts, run against a root of their own (DPKG_ROOT), systemctl recorded ---
if [ -n "$with_velkd" ]; then
  scripts="$root/scripts"
  mkdir -p "$scripts" "$root/fakeroot/run/systemd/system" "$root/bin"
  dpkg-deb -e "$deb" "$scripts"
  printf '#!/bin/sh\necho "$*" >> "%s"\n' "$root/systemctl.calls" >"$root/bin/systemctl"
  chmod +x "$root/bin/systemctl"
  etc="$root/fakeroot/etc/systemd/system"
  mkdir -p "$etc/multi-user.target.wants" "$etc/timers.target.wants"
  ln -s /lib/systemd/system/velkd@.service "$etc/multi-user.target.wants/velkd@lab.service"
  ln -s /lib/systemd/system/velkd@.service "$etc/multi-user.target.wants/velkd@roof.service"
  ln -s /lib/systemd/system/other.service "$etc/multi-user.target.wants/other.service"
  ln -s /lib/systemd/system/velkd@.service "$etc/timers.target.wants/velkd@only.service"
  run_script() { DPKG_ROOT="$root/fakeroot" PATH="$root/bin:$PATH" sh "$scripts/$1" "$2"; }
  run_script prerm remove || fail "prerm remove failed"
  grep -qx "stop velkd@\*.service" "$root/systemctl.calls" ||
    fail "prerm remove does not stop the instances: $(cat "$root/systemctl.calls")"
  run_script postrm remove || fail "postrm remove failed"
  [ -L "$etc/multi-user.target.wants/velkd@lab.service" ] ||
    fail "postrm remove disabled an instance (a plain remove keeps them)"
  run_script postrm purge || fail "postrm purge failed"
  left="$(cd "$root/fakeroot/etc/systemd/system" && find . -name 'velkd@*' | sort)"
  [ -z "$left" ] || fail "postrm purge left instance links: $left"
  [ -L "$etc/multi-user.target.wants/other.service" ] || fail "postrm purge removed another unit's link"
  [ ! -e "$etc/timers.target.wants" ] || fail "postrm purge left a folder it emptied"
  grep -qx "daemon-reload" "$root/systemctl.calls" || fail "postrm does not reload systemd"
  [ "$failures" -eq 0 ] && pass "maintainer scripts: instances stopped on remove, disabled on purge"
fi

# -- One run, as a user would make it -----------------------------------------------------------
if [ "$failures" -eq 0 ]; then
  work="$root/work"
  mkdir "$work"
  cp "$sample" "$work/VELK.SET"
  timeout --kill-after=10 150 /usr/bin/python3 "$here/run_installed.py" "$root" "$work" "$version" ||
    fail "the unpacked velk did not run against the unpacked velk-receiver"
fi

if [ "$failures" -ne 0 ]; then
  echo "package check: $failures failed" >&2
  exit 1
fi
pass "all passed"
