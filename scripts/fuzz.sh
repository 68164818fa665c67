#!/usr/bin/env bash
# The fuzz build: clang with libFuzzer and the address and undefined-behaviour sanitizers, in
# build/fuzz. Builds every fuzz target and runs each for a few seconds on its seed corpus
# (tests/fuzz/corpus), so that the build and the targets cannot rot unseen.
# FUZZ_SECONDS: seconds per target (default 3); FUZZ_JOBS: build jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-3}"
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTENVORA_FUZZ=ON -DTENVORA_SANITIZE=ON -DTENVORA_TESTS=OFF -DTENVORA_BENCH=OFF -DTENVORA_PCH=OFF >/dev/null
cmake --build "$build" --parallel "${FUZZ_JOBS:-$(nproc)}" --target fuzz_targets

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
for target in "$build"/tests/fuzz/*_fuzz; do
  name=$(basename "$target")
  seeds=tests/fuzz/corpus/${name%_fuzz}
  case "$name" in database_*) seeds=tests/fuzz/corpus/database ;; esac
  # New inputs go to a scratch corpus of the build; the seeds are only read.
  work="$build/corpus/$name"
  mkdir -p "$work"
  dirs=("$work")
  [ -d "$seeds" ] && dirs+=("$seeds")
  log="$build/$name.log"
  if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      "${dirs[@]}" >"$log" 2>&1; then
    echo "$name: $(grep -E '^stat::(number_of_executed_units|average_exec_per_sec):' "$log" | tr '\n' ' ')"
  else
    echo "$name: FAILED, see $log" >&2
    tail -40 "$log" >&2
    status=1
  fi
done
exit $status
