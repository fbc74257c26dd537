#!/usr/bin/env bash
# Configures and builds one build tree. Usage: scripts/build.sh <dir> <build-type> [cmake args...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; type=$2; shift 2
compiler=${KORVEL_CXX:-g++}
ccompiler=${KORVEL_CC:-gcc}
if [ ! -f "$root/$dir/build.ninja" ]; then
  cmake -S "$root" -B "$root/$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
    -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_C_COMPILER="$ccompiler" "$@" >/dev/null
fi
cmake --build "$root/$dir" -j "${KORVEL_JOBS:-$(nproc)}"
