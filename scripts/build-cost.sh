#!/usr/bin/env bash
# Measures what a clean build of the test tree costs, with the compiler cache
# off, in a form that can be compared across machines and over time.
#
#   scripts/build-cost.sh [build-dir]        (default: build/cost, made anew)
#
# Prints:
#   build CPU seconds      user + system time of every process of the build
#   reference CPU seconds  one fixed compile (scripts/build-cost-reference.cpp,
#                          -O0 -g, the build's C++ standard), run five times in
#                          the same run; the median
#   ratio                  build ÷ reference: the build in "reference compiles"
#   source lines           lines of the tracked C++ sources and headers (.cpp, .h, .S)
#   ratio per 1000 lines   the figure to compare: it stays flat when the build
#                          grows only as fast as the code
# KORVEL_JOBS sets the parallel jobs (default: all cores); the figures are CPU
# time, so the job count changes the wall time, not the result.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build/cost}
jobs=${KORVEL_JOBS:-$(nproc)}
compiler=${KORVEL_CXX:-g++}
cd "$root"
"$root/scripts/install-deps.sh"
rm -rf "$root/$dir"
export CCACHE_DISABLE=1

cpu_seconds() { # the user + system seconds of a command and of all it waited for
  local stats
  stats=$(mktemp)
  /usr/bin/time -o "$stats" -f '%U %S' "$@" >/dev/null 2>&1 || { rm -f "$stats"; return 1; }
  python3 -c "import sys; u, s = open(sys.argv[1]).read().split()[-2:]; print(f'{float(u) + float(s):.2f}')" "$stats"
  rm -f "$stats"
}
[ -x /usr/bin/time ] || { echo "build-cost.sh: needs /usr/bin/time (apt-get install time)" >&2; exit 2; }

cmake -S "$root" -B "$root/$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER="$compiler" \
  -DCMAKE_C_COMPILER="${KORVEL_CC:-gcc}" -DKORVEL_TESTS=ON -DKORVEL_ASSERTIONS=ON >/dev/null
# Through bash so that time sees ninja's children as its own.
build=$(cpu_seconds bash -c "cmake --build '$root/$dir' -j $jobs >'$root/$dir/build-cost.log' 2>&1") || {
  tail -n 40 "$root/$dir/build-cost.log" >&2
  exit 1
}
echo "build CPU seconds (so far): $build" >&2

refs=()
for _ in 1 2 3 4 5; do
  refs+=("$(cpu_seconds "$compiler" -std=c++20 -O0 -g -c "$root/scripts/build-cost-reference.cpp" -o /dev/null)")
done
reference=$(printf '%s\n' "${refs[@]}" | sort -n | sed -n 3p)
lines=$(git -C "$root" ls-files '*.cpp' '*.h' '*.S' | grep -v '^scripts/' | (cd "$root" && xargs cat) | wc -l)
python3 - "$build" "$reference" "$lines" <<'PY'
import sys
build, reference, lines = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
ratio = build / reference
print(f"build CPU seconds:     {build:.1f}")
print(f"reference CPU seconds: {reference:.3f}")
print(f"ratio:                 {ratio:.0f}")
print(f"source lines:          {lines}")
print(f"ratio per 1000 lines:  {ratio / (lines / 1000):.2f}")
PY
