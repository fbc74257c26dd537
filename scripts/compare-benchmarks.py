#!/usr/bin/env python3
"""Runs the paired benchmarks (`<name>/korvel` beside `<name>/standard`) with
repetitions in random interleaving and prints the ratio of the medians.

Usage: scripts/compare-benchmarks.py <benchmark executable> [repetitions] [filter]
"""
import json
import statistics
import subprocess
import sys


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    executable = sys.argv[1]
    repetitions = sys.argv[2] if len(sys.argv) > 2 else "9"
    pattern = sys.argv[3] if len(sys.argv) > 3 else "Compare"
    output = subprocess.run(
        [executable, "--benchmark_filter=" + pattern, "--benchmark_repetitions=" + repetitions,
         "--benchmark_enable_random_interleaving=true", "--benchmark_format=json",
         "--benchmark_min_time=0.2"],
        check=True, capture_output=True, text=True).stdout
    times = {}
    for run in json.loads(output)["benchmarks"]:
        if run.get("run_type") != "iteration":
            continue
        times.setdefault(run["run_name"], []).append(run["cpu_time"])
    medians = {name: statistics.median(values) for name, values in times.items()}
    print(f"{'benchmark':50} {'korvel':>12} {'standard':>12} {'ratio':>7}")
    for name, korvel in medians.items():
        if "/korvel" not in name:
            continue
        standardName = name.replace("/korvel", "/standard")
        if standardName not in medians:
            continue
        standard = medians[standardName]
        print(f"{name.replace('/korvel', ''):50} {korvel:12.1f} {standard:12.1f} {korvel / standard:7.2f}")


if __name__ == "__main__":
    main()
