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
    minimums = {name: min(values) for name, values in times.items()}
    print(f"{'benchmark (CPU ns, medians)':45} {'korvel':>11} {'standard':>11} {'ratio':>6} {'ratio of minimums':>18}")
    for name in sorted(medians):
        if "/korvel" not in name:
            continue
        standardName = name.replace("/korvel", "/standard")
        if standardName not in medians:
            continue
        korvel = medians[name]
        standard = medians[standardName]
        print(f"{name.replace('/korvel', ''):45} {korvel:11.1f} {standard:11.1f} {korvel / standard:6.2f}"
              f" {minimums[name] / minimums[standardName]:18.2f}")


if __name__ == "__main__":
    main()
