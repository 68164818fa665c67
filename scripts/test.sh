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
# The real-X window tests (ctest label "realx") run on an X server of their own, on a free display,
# with a window manager that focuses and raises a window on a click, as the users' desktops do.
exec {xvfb_out}< <(exec Xvfb -displayfd 1 -screen 0 1600x1000x24 -nolisten tcp 2>/dev/null)
x_pids=("$!")
trap 'kill "${x_pids[@]}" 2>/dev/null || true' EXIT
if read -r -t 30 -u "$xvfb_out" display_number; then
  export TENVORA_TEST_DISPLAY=":$display_number"
  DISPLAY="$TENVORA_TEST_DISPLAY" openbox --sm-disable >/dev/null 2>&1 &
  x_pids+=("$!")
fi
ctest --test-dir build/test --output-on-failure --parallel "$(nproc)" --timeout 600
bash scripts/fuzz.sh build/test
