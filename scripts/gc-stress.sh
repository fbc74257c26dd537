#!/usr/bin/env bash
# Runs korvel and the heap, runtime, interpreter, llint, jit and ffi suites of
# a built test tree with collections forced all the time: a collection at
# every KORVEL_GC_STRESS_PERIOD-th slow-path allocation (default 1) and the
# continuous-collection thread asking for one every period, once with
# concurrent marking on and once with it off. scripts/test.sh --gc-stress
# builds the tree and calls this.
#
#   scripts/gc-stress.sh [--ci] [build tree, default build/test]
#
# --ci runs the bounded part that CI runs: korvel whole under both schedules.
# The suites are not part of it yet: some of their tests still expect no
# collection between their steps.
#
# Each suite runs in KORVEL_JOBS shards (GoogleTest sharding), each shard in
# one process, so that cells one test leaves behind meet the collections of
# the tests after it. Logs go to <tree>/gc-stress/; a failing run's tail is
# printed and the script exits 1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bounded=false
if [ $# -gt 0 ] && [ "$1" = --ci ]; then
  bounded=true
  shift
fi
tree=$root/${1:-build/test}
jobs=${KORVEL_JOBS:-$(nproc)}
period=${KORVEL_GC_STRESS_PERIOD:-1}
logs=$tree/gc-stress
rm -rf "$logs"
mkdir -p "$logs"

# One run: name, then the command. Prints the verdict; the log keeps the rest.
run() {
  local name=$1
  shift
  if "$@" >"$logs/$name.log" 2>&1; then
    echo "PASS $name"
  else
    echo "FAIL $name (exit $?)"
    tail -n 30 "$logs/$name.log" | sed 's/^/    /'
    return 1
  fi
}
export -f run
export logs

korvel() {
  local name=$1
  run "$name" "$tree/ffi/korvel" || return 1
  grep -Eq '^OK: [0-9]+ checks passed, 0 failed\.$' "$logs/$name.log" || {
    echo "FAIL $name: no \"OK\" line"
    return 1
  }
}

status=0
for schedule in concurrent stop-the-world; do
  concurrent=true
  [ "$schedule" = stop-the-world ] && concurrent=false
  export ZVN_slowPathAllocsBetweenGCs=$period ZVN_collectContinuously=true ZVN_useConcurrentGC=$concurrent
  echo "== $schedule marking, a collection every $period slow-path allocations, continuous collection"
  korvel "$schedule-korvel" || status=1
  suites=(heap runtime interpreter llint jit ffi)
  $bounded && continue
  for suite in "${suites[@]}"; do
    for ((shard = 0; shard < jobs; ++shard)); do
      echo "$schedule-$suite-$shard $tree/$suite/${suite}_tests $shard"
    done
  done | xargs -P "$jobs" -L 1 bash -c 'GTEST_TOTAL_SHARDS='"$jobs"' GTEST_SHARD_INDEX=$2 run "$0" "$1"' || status=1
done
exit $status
