#!/usr/bin/env bash
# Installs what is missing, builds the release tree and runs korvel.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" build/release Release
if [ -x "$root/build/release/ffi/korvel" ]; then
  exec "$root/build/release/ffi/korvel" "$@"
fi
echo "korvel is not built yet: the engine libraries built, the FFI self-test driver does not exist yet."
