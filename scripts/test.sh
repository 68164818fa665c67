#!/usr/bin/env bash
# Set-up, sanitizer build and the whole test suite through ctest, then a few seconds of each
# fuzz target (scripts/fuzz.sh). The sanitizer build is made with clang and holds the fuzz
# targets too, so the libraries are compiled once for both.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/build_jobs.sh
bash scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
CC=clang CXX=clang++ cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTENVORA_SANITIZE=ON -DTENVORA_FUZZ=ON -DTENVORA_BENCH=OFF
cmake --build build/test --parallel "$(build_jobs)"
# A test under the sanitizers takes up to a GiB, as a compile does, but the tests also wait a good
# part of their time (programs they start, X servers, a clerk's pauses): one more test than build
# jobs keeps the cores busy.
ctest_args=(--test-dir build/test --output-on-failure --parallel "$(( $(build_jobs) + 1 ))" --timeout 600)
if ! ctest "${ctest_args[@]}"; then
  # LeakSanitizer checks for leaks at a program's exit from a tracer thread of its own, which on a
  # busy machine now and then crashes ("LeakSanitizer has encountered a fatal error") after every
  # case passed. An entry whose own output shows that and nothing else runs once more; any other
  # failure stands.
  logs=build/test/Testing/Temporary
  failed=$(grep -c . "$logs/LastTestsFailed.log" 2>/dev/null || true)
  mapfile -t reruns < <(bash scripts/leak_tracer_reruns.sh "$logs/LastTest.log" "$logs/LastTestsFailed.log")
  if [ "${#reruns[@]}" -eq 0 ] || [ "${failed:-0}" -ne "${#reruns[@]}" ]; then
    echo "test.sh: $(( ${failed:-0} - ${#reruns[@]} )) failed entries did not fail by the leak checker's tracer crash alone" >&2
    exit 1
  fi
  echo "test.sh: the leak checker's tracer crashed at exit in entries ${reruns[*]}, with nothing else failed there; running them once more" >&2
  ctest "${ctest_args[@]}" -I "0,0,0,$(IFS=,; echo "${reruns[*]}")"
fi
bash scripts/fuzz.sh build/test
