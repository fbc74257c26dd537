#!/usr/bin/env bash
# Formats the tree's C++ sources with clang-format (.clang-format at the root).
#   scripts/format.sh            rewrites the files in place
#   scripts/format.sh --check    changes nothing; lists every file that is not
#                                formatted and fails when there is one
#   scripts/format.sh [--check] FILE...   only these files
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
check=0
if [ "${1:-}" = --check ]; then
  check=1
  shift
fi
formatter=${KORVEL_CLANG_FORMAT:-clang-format}
cd "$root"
if [ $# -gt 0 ]; then
  files=("$@")
else
  # Tracked and new files alike, never build trees.
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.h' '*.cpp' | while read -r f; do [ -f "$f" ] && echo "$f"; done)
fi
[ ${#files[@]} -eq 0 ] && exit 0
if [ $check -eq 0 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "${KORVEL_JOBS:-$(nproc)}" "$formatter" -i --style=file
  exit 0
fi
# One clang-format per batch of files, in parallel; each unformatted line is
# reported as "file:line:column: error: ...".
status=0
report=$(printf '%s\0' "${files[@]}" | xargs -0 -n 20 -P "${KORVEL_JOBS:-$(nproc)}" \
  "$formatter" --style=file --dry-run -Werror 2>&1 >/dev/null) || status=$?
[ $status -eq 0 ] && exit 0
unformatted=$(printf '%s\n' "$report" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
if [ -z "$unformatted" ]; then
  printf '%s\n' "$report" >&2
  echo "format check: $formatter failed" >&2
  exit 1
fi
printf '%s\n' "$unformatted" | sed 's/^/not formatted: /' >&2
echo "format check: $(printf '%s\n' "$unformatted" | wc -l) file(s); run scripts/format.sh (or scripts/format.sh FILE...) to fix, and clang-format --dry-run FILE to see the lines" >&2
exit 1
