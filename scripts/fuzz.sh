#!/usr/bin/env bash
# Usage: scripts/fuzz.sh [build folder]
# Every fuzz target runs for a few seconds on its seed corpus (tests/fuzz/corpus), so that neither
# the build nor the targets can rot unseen. Given a build folder configured with clang and
# -DTENVORA_FUZZ=ON (scripts/test.sh passes its sanitizer build), the targets of that build run;
# otherwise the script makes the fuzz build itself, with clang, libFuzzer and the address and
# undefined-behaviour sanitizers, in build/fuzz. With
# FUZZ_PLAIN=1, also without them in build/fuzz-plain, where every target replays its seeds once
# (left out by default: it compiles every instrumented library a second time, about 10 CPU minutes
# cold).
# FUZZ_SECONDS: seconds per target (default 3); build jobs as scripts/build_jobs.sh counts them.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/build_jobs.sh
seconds="${FUZZ_SECONDS:-3}"
jobs=$(build_jobs)

# configure <build folder> <sanitize ON|OFF>
configure() {
  CC=clang CXX=clang++ cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTENVORA_FUZZ=ON -DTENVORA_SANITIZE="$2" -DTENVORA_TESTS=OFF -DTENVORA_BENCH=OFF >/dev/null
  cmake --build "$1" --parallel "$jobs" --target fuzz_targets
}

# run <build folder> <libFuzzer options>...: every target of the build on its seeds.
run() {
  local build=$1 status=0
  shift
  for target in "$build"/tests/fuzz/*_fuzz; do
    local name seeds work log
    name=$(basename "$target")
    seeds=tests/fuzz/corpus/${name%_fuzz}
    case "$name" in database_*) seeds=tests/fuzz/corpus/database ;; esac
    # New inputs go to a scratch corpus of the build; the seeds are only read.
    work="$build/corpus/$name"
    mkdir -p "$work"
    local dirs=("$work")
    [ -d "$seeds" ] && dirs+=("$seeds")
    log="$build/$name.log"
    if "$target" "$@" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "${dirs[@]}" >"$log" 2>&1; then
      echo "$name: $(grep -E '^stat::(number_of_executed_units|average_exec_per_sec):' "$log" | tr '\n' ' ')"
    else
      echo "$name: FAILED, see $log" >&2
      tail -40 "$log" >&2
      status=1
    fi
  done
  return $status
}

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
if [ $# -ge 1 ]; then
  cmake --build "$1" --parallel "$jobs" --target fuzz_targets
  run "$1" -max_total_time="$seconds" || status=1
else
  configure build/fuzz ON
  run build/fuzz -max_total_time="$seconds" || status=1
fi
if [ "${FUZZ_PLAIN:-0}" = 1 ]; then
  configure build/fuzz-plain OFF
  # -runs=0: the seeds only, no new inputs.
  run build/fuzz-plain -runs=0 || status=1
fi
exit $status
