#!/usr/bin/env bash
# Fails when a C++ source of the repository differs from what clang-format
# makes of it with the repository's .clang-format; names the files.
# With --fix it formats them in place instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
formatter=${CLANG_FORMAT:-clang-format}
if ! command -v "$formatter" >/dev/null; then
  echo "check_format.sh: $formatter not found" >&2
  exit 2
fi
mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" "$formatter" -i
  exit 0
fi
# One file per run, so that the names of parallel runs never mix.
bad=$(printf '%s\0' "${files[@]}" |
  xargs -0 -P "$(nproc)" -I{} sh -c '"$0" --dry-run -Werror "$1" >/dev/null 2>&1 || echo "$1"' \
    "$formatter" {} | sort)
if [ -n "$bad" ]; then
  echo "These files are not formatted as .clang-format says (scripts/check_format.sh --fix):" >&2
  echo "$bad" >&2
  exit 1
fi
