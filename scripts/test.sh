#!/usr/bin/env bash
# Installs what is missing, builds the test tree (debug assertions on) and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" build/test Debug -DKORVEL_TESTS=ON -DKORVEL_ASSERTIONS=ON
cd "$root/build/test"
ctest --output-on-failure -j "${KORVEL_JOBS:-$(nproc)}" "$@"
