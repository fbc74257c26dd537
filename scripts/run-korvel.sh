#!/usr/bin/env bash
# Installs what is missing, builds the release tree and runs korvel.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" build/release Release
exec "$root/build/release/ffi/korvel" "$@"
