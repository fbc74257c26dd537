#!/usr/bin/env bash
# Installs what is missing, checks the layer order and the format, builds the
# test tree (debug assertions on), checks that every file compiles on its own,
# and runs every test: each in a process of its own, then (without ctest
# arguments) each test executable whole in one process.
#
#   scripts/test.sh [ctest arguments...]
#   scripts/test.sh --sanitize=address,undefined [ctest arguments...]
#   scripts/test.sh --sanitize=thread [ctest arguments...]
#   scripts/test.sh --gc-stress[=ci]
#
# With --sanitize the tests build in their own tree, build/sanitize-<list>,
# and tests labelled no-sanitizer are skipped; the thread sanitizer runs the
# tests labelled threading, less those labelled no-thread-sanitizer. Sanitizer runs leave out the layer and format
# checks.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sanitize=""
if [ $# -gt 0 ] && [[ $1 == --sanitize=* ]]; then
  sanitize=${1#--sanitize=}
  shift
  case $sanitize in
    address|undefined|address,undefined|undefined,address|thread) ;;
    *) echo "test.sh: --sanitize takes address, undefined, address,undefined or thread" >&2; exit 2 ;;
  esac
fi
# --gc-stress builds the test tree and runs korvel and the collecting suites
# with collections forced all the time (scripts/gc-stress.sh); =ci runs the
# bounded part that CI runs.
if [ $# -gt 0 ] && [[ $1 == --gc-stress* ]]; then
  case $1 in
    --gc-stress) stress=() ;;
    --gc-stress=ci) stress=(--ci) ;;
    *) echo "test.sh: --gc-stress takes no value or ci" >&2; exit 2 ;;
  esac
  "$root/scripts/install-deps.sh"
  "$root/scripts/build.sh" build/test Debug -DKORVEL_TESTS=ON -DKORVEL_ASSERTIONS=ON
  exec "$root/scripts/gc-stress.sh" "${stress[@]}"
fi
"$root/scripts/install-deps.sh"
jobs=${KORVEL_JOBS:-$(nproc)}
if [ -z "$sanitize" ]; then
  "$root/scripts/check-layers.py" "$root"
  "$root/scripts/format.sh" --check
  "$root/scripts/build.sh" build/test Debug -DKORVEL_TESTS=ON -DKORVEL_ASSERTIONS=ON
  # Bundles can hide a missing include: every file must also compile alone.
  "$root/scripts/check-includes.py" "$root/build/test" --jobs "$jobs"
  cd "$root/build/test"
  ctest --output-on-failure -j "$jobs" "$@"
  # ctest gives every test a process of its own, which hides a test that
  # leaves shared state behind; run each executable whole, once, in one
  # process too (death tests fork and stay with ctest).
  [ $# -eq 0 ] || exit 0
  whole=$(mktemp -d)
  status=0
  find . -mindepth 2 -maxdepth 2 -type f -perm -u+x -name '*_tests' | sed 's|^\./||' | xargs -P "$jobs" -I{} sh -c \
    'log="$1/$(basename "$2").log"; timeout 3600 "./$2" "--gtest_filter=-*DeathTest*" >"$log" 2>&1 || { echo "whole run failed: $2" >>"$1/failed"; }' _ "$whole" {} || status=$?
  if [ -s "$whole/failed" ]; then
    while read -r line; do
      tail -n 60 "$whole/$(basename "${line#whole run failed: }").log"
      echo "$line"
    done <"$whole/failed"
    status=1
  fi
  rm -rf "$whole"
  [ $status -eq 0 ] || exit $status
  # A collector fault that korvel meets fails the run too: korvel once more
  # with collections forced all the time (the bounded part of --gc-stress).
  exec "$root/scripts/gc-stress.sh" --ci build/test
fi

dir=build/sanitize-${sanitize//,/-}
"$root/scripts/build.sh" "$dir" Debug -DKORVEL_TESTS=ON -DKORVEL_ASSERTIONS=ON -DKORVEL_SANITIZE="$sanitize"
cd "$root/$dir"
# Fake stacks for use-after-return detection would move addressable locals
# off the stack, out of reach of the collector's conservative scan; the
# exhaustion tests need a failed allocation to return null. The leak check
# skips only what scripts/lsan-suppressions.txt lists.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=0:allocator_may_return_null=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan-suppressions.txt:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
labels=(-LE '^no-sanitizer$')
[ "$sanitize" = thread ] && labels=(-L '^threading$' -LE '^no-(thread-)?sanitizer$')
exec ctest --output-on-failure -j "$jobs" "${labels[@]}" "$@"
