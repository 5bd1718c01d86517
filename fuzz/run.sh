#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own build folder and runs each one
# for FUZZ_SECONDS (default 60) from the committed seeds (fuzz/corpus/<target>/). New
# inputs go to build-fuzz/corpus/<target>/; a failing input is kept as
# build-fuzz/artifacts/<target>-crash-*, and the run fails. Keep such an input under
# fuzz/regressions/<target>/ once fixed: test_robust replays it in every test run.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
targets=(${FUZZ_TARGETS:-key_value launcher_config launch_lists unzip http_answer casync_formats})

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVARNOQ_FUZZ=ON -DVARNOQ_WITH_UI=OFF >/dev/null || exit 1
cmake --build "$build" --target fuzzers || exit 1

# Boxes of failed transfers are answered by the targets themselves, quietly. The
# targets point TMP at their own work folder; this one only catches a stray log.
unset VARNOQ_MESSAGEBOX
# A cut answer is tried again at once: the fuzzer measures inputs, not pauses.
export VARNOQ_RETRY_PAUSE_MS=0
export TMP="$build/tmp"
mkdir -p "$TMP"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p "$build/artifacts"
failed=0
summary=""
for target in "${targets[@]}"; do
  work="$build/corpus/$target"
  log="$build/fuzz-$target.log"
  mkdir -p "$work"
  echo "fuzzing $target for ${seconds}s (log: $log)"
  extra=()
  # The host's threads and the transfer library keep memory from one input to the next,
  # which would make libFuzzer search for leaks after every input; the check at exit
  # stays.
  case $target in launch_lists | http_answer) extra=(-detect_leaks=0) ;; esac
  # -close_fd_mask=1: the extraction reports every entry on standard output.
  "$build/bin/fuzz_$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
    -max_len=16384 -print_final_stats=1 -close_fd_mask=1 "${extra[@]}" \
    -artifact_prefix="$build/artifacts/$target-" "$work" "$root/fuzz/corpus/$target" \
    >"$log" 2>&1
  code=$?
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  corpus=$(find "$work" "$root/fuzz/corpus/$target" -type f | wc -l)
  if [ $code -ne 0 ]; then
    failed=1
    result="FAILED (exit $code)"
    grep -E 'fuzz check failed|ERROR: |SUMMARY: |Test unit written' "$log" | head -5
  else
    result="ok"
  fi
  summary+=$(printf '%-16s %10s executions  %6s inputs  %s' "$target" "${execs:-?}" "$corpus" \
    "$result")$'\n'
done
echo
echo "fuzz summary (${seconds}s per target):"
printf '%s' "$summary"
exit $failed
