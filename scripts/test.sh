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
ctest --test-dir build/test --output-on-failure --parallel "$(( $(build_jobs) + 1 ))" --timeout 600
bash scripts/fuzz.sh build/test
