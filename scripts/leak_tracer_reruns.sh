#!/usr/bin/env bash
# Picks the failed ctest entries that failed only because LeakSanitizer's tracer thread crashed at
# the program's exit: scripts/test.sh runs those once more, and every other failure stands.
# Usage: leak_tracer_reruns.sh <LastTest.log> <LastTestsFailed.log>
# Prints the test numbers of those entries, one a line. An entry is picked only when its own output
# shows the tracer's crash, GoogleTest's summary that every case passed, and nothing else that went
# wrong: no failed case, no sanitizer report, no uncaught exception (an entry killed at its time-out
# never shows the tracer's crash).
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 <LastTest.log> <LastTestsFailed.log>" >&2; exit 2; }
[ -f "$1" ] && [ -f "$2" ] || exit 0
awk '
  # LastTestsFailed.log: "<number>:<name>" for each failed entry.
  FNR == NR { split($0, field, ":"); if (field[1] != "") failed[field[1]] = 1; next }
  # LastTest.log: one block per entry, "<number>/<count> Testing: <name>", the command, then its
  # output between "Output:" and "<end of output>", then its result.
  /^[0-9]+\/[0-9]+ Testing: / {
    split($1, number, "/"); entry = number[1]; output = 0
    tracer[entry] = 0; passed[entry] = 0; other[entry] = 0
    next
  }
  entry == "" { next }
  !output && /^Output:$/ { output = 1; getline; next }
  output && /^<end of output>$/ { output = 0; next }
  output {
    if (index($0, "LeakSanitizer has encountered a fatal error")) tracer[entry] = 1
    else if ($0 ~ /^\[  PASSED  \] /) passed[entry] = 1
    else if ($0 ~ /^\[  FAILED  \] |ERROR: [A-Za-z]*Sanitizer|runtime error: |terminate called/) other[entry] = 1
    next
  }
  END {
    for (e in failed)
      if (tracer[e] && passed[e] && !other[e]) print e
  }
' "$2" "$1" | sort -n
