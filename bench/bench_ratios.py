#!/usr/bin/env python3
# Ratios ours : peer from one Google Benchmark JSON output run with repetitions (and, for
# fairness, --benchmark_enable_random_interleaving=true): for each pair given as
# OURS_PREFIX=PEER_PREFIX, the min and median real times over the repetitions of every size and
# their ratios. Usage: bench_ratios.py out.json BM_Json_Own=BM_Json_RapidJson ...
import collections
import json
import statistics
import sys

runs = collections.defaultdict(list)
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") == "iteration":
        runs[b["run_name"]].append(b["real_time"])

for pair in sys.argv[2:]:
    ours, peer = pair.split("=")
    for name in sorted(runs):
        if name != ours and not name.startswith(ours + "/"):
            continue
        other = peer + name[len(ours):]
        if other not in runs:
            continue
        a, b = runs[name], runs[other]
        print(f"{name} : {other}  reps {len(a)}/{len(b)}  "
              f"min {min(a):.2f}:{min(b):.2f} = {min(a) / min(b):.2f}  "
              f"median {statistics.median(a):.2f}:{statistics.median(b):.2f} = "
              f"{statistics.median(a) / statistics.median(b):.2f}")
