#!/usr/bin/env bash
# Runs every fuzz target (or the ones named) for a bounded time, all at once, each from its
# committed seeds (fuzz/corpus/<target>, read only) and its growing corpus in the build
# directory, under a memory limit; then prints one line per target and fails when any target
# found an input that breaks it (kept in <build>/fuzz/artifacts/<target>/).
#
#   fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
#
# The build directory must hold the fuzz targets (cmake -DVELK_FUZZ=ON with clang).
set -euo pipefail
build=${1:?usage: fuzz/run.sh BUILD_DIR SECONDS [TARGET...]}
seconds=${2:?usage: fuzz/run.sh BUILD_DIR SECONDS [TARGET...]}
shift 2
here=$(cd "$(dirname "$0")" && pwd)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(settings_file_fuzzer convert_number_fuzzer port_open_text_fuzzer key_decoder_fuzzer
           screen_fuzzer reply_framer_fuzzer replies_fuzzer status_page_fuzzer
           export_text_fuzzer metrics_text_fuzzer recorder_session_fuzzer
           dashboard_query_fuzzer)
fi

# Long enough for a text beyond the string store (32767 bytes) in the settings file.
declare -A max_len=([settings_file_fuzzer]=70000)

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

pids=()
for target in "${targets[@]}"; do
  binary=$build/fuzz/$target
  [ -x "$binary" ] || { echo "no fuzz target $binary (make fuzz builds it)" >&2; exit 2; }
  work=$build/fuzz/work/$target
  artifacts=$build/fuzz/artifacts/$target
  mkdir -p "$work" "$artifacts"
  # -timeout catches a hang of one input; -rss_limit_mb and -malloc_limit_mb unbounded memory.
  "$binary" "$work" "$here/corpus/$target" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
    -max_len="${max_len[$target]:-4096}" -print_final_stats=1 \
    -artifact_prefix="$artifacts/" >"$build/fuzz/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  log=$build/fuzz/$target.log
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
  rss=$(grep -o 'stat::peak_rss_mb: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
  corpus=$(find "$build/fuzz/work/$target" -type f | wc -l)
  findings=$(find "$build/fuzz/artifacts/$target" -type f | wc -l)
  printf '%-24s %12s executions  %5s corpus  %4s MB peak  %s findings\n' \
    "$target" "$runs" "$corpus" "$rss" "$findings"
  if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
    failed=1
    echo "  $target failed (status $status); see $log" >&2
    grep -m 5 -E 'property broken|ERROR: |SUMMARY: |runtime error' "$log" | sed 's/^/  /' >&2 || true
  fi
done
exit $failed
