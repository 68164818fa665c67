#!/usr/bin/env bash
# Which failed ctest entries scripts/test.sh runs once more: a table of made-up ctest logs, each
# with the entries scripts/leak_tracer_reruns.sh must pick (only those whose own output shows the
# leak checker's tracer crash after every case passed, and nothing else wrong).
# Usage: leak_tracer_reruns_test.sh <path of leak_tracer_reruns.sh>
set -uo pipefail
picker=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed='[  PASSED  ] 12 tests.'
tracer='==4711==LeakSanitizer has encountered a fatal error.'
hint='==4711==HINT: For debugging, try setting environment variable LSAN_OPTIONS=verbosity=1:log_threads=1'
# GoogleTest's summary counts the passed cases even when others failed.
failedRun=('[  FAILED  ] GridTest.KeepsTheRow (31 ms)' '[  PASSED  ] 11 tests.' '[  FAILED  ] 1 test, listed below:'
  '[  FAILED  ] GridTest.KeepsTheRow')
asan='==4711==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010'
leak='==4711==ERROR: LeakSanitizer: detected memory leaks'
ubsan='src/core/uSFRow.cpp:12:5: runtime error: signed integer overflow'

# entry <number> <name> <Passed|Failed> [output lines...]: one block of ctest's LastTest.log, and
# a line of LastTestsFailed.log for a failed entry.
entry() {
  local number=$1 name=$2 result=$3
  shift 3
  {
    echo "$number/9 Testing: $name"
    echo "$number/9 Test: $name"
    echo "Command: \"/build/tests/$name\" \"--gtest_filter=*\""
    echo "Directory: /build/tests"
    echo "\"$name\" start time: Dec 17 09:44 UTC"
    echo "Output:"
    echo "----------------------------------------------------------"
    printf '%s\n' "$@"
    echo "<end of output>"
    echo "Test time =   1.01 sec"
    echo "----------------------------------------------------------"
    echo "Test $result."
    echo "\"$name\" end time: Dec 17 09:44 UTC"
    echo "----------------------------------------------------------"
    echo
  } >> "$work/LastTest.log"
  [ "$result" = Failed ] && echo "$number:$name" >> "$work/LastTestsFailed.log"
  return 0
}

failures=0
# check <case name> <expected numbers, space-separated>: runs the picker on the logs made so far.
check() {
  local got
  got=$(bash "$picker" "$work/LastTest.log" "$work/LastTestsFailed.log" | paste -sd' ' -)
  if [ "$got" != "$2" ]; then
    echo "FAILED: $1: picked '$got', expected '$2'"
    failures=$((failures + 1))
  else
    echo "ok: $1"
  fi
  rm -f "$work/LastTest.log" "$work/LastTestsFailed.log"
}

entry 1 tests_core/0 Passed "$passed"
entry 2 tests_core/1 Failed "$passed" "$tracer" "$hint"
check "the tracer crashed after every case passed" "2"

entry 1 tests_core/0 Failed "${failedRun[@]}" "$tracer"
check "a failed case and the tracer crash in one entry" ""

entry 2 tests_grid/0 Failed "$passed" "$tracer"
entry 3 tests_grid/1 Failed "${failedRun[@]}"
check "the tracer crash in one entry, a failed case in another" "2"

entry 4 tests_ui/0 Failed "[ RUN      ] Dialog.Opens" "$tracer"
check "the tracer crashed before the summary" ""

entry 5 tests_ui/1 Failed "$passed" "$asan" "$tracer"
check "a memory error at exit beside the tracer crash" ""

entry 6 tests_ui/2 Failed "$passed" "$leak"
check "a real leak" ""

entry 7 tests_ui/3 Failed "$ubsan" "$passed" "$tracer"
check "undefined behaviour reported beside the tracer crash" ""

entry 8 tests_ui/4 Failed "$passed" "terminate called after throwing an instance of 'std::bad_alloc'" "$tracer"
check "an uncaught exception at exit" ""

entry 1 tests_ui/0 Failed "$passed"
check "killed at the time-out after every case passed" ""

entry 1 tests_shell/0 Passed "$passed" "$tracer"
entry 2 tests_shell/1 Failed "$passed"
check "the tracer crash in an entry that passed, another failed without it" ""

entry 3 tests_panes/0 Failed "$passed" "$tracer"
entry 5 tests_panes/1 Passed "$passed"
entry 9 tests_panes/2 Failed "$passed" "Tracer caught signal 11: addr=0x0 pc=0x4d1b4c sp=0x7f2c" "$tracer" "$hint"
check "the tracer crashed in two entries" "3 9"

check "no log" ""

[ "$failures" -eq 0 ] || { echo "$failures cases failed"; exit 1; }
