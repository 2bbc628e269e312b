#!/usr/bin/env bash
# build.sh debug|release [extra cmake args]: configures and builds into build/<kind>.
# The debug build has AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-debug}
shift || true
case "$kind" in
  debug) args=(-DCMAKE_BUILD_TYPE=Debug -DKALVAR_SANITIZE=ON) ;;
  release) args=(-DCMAKE_BUILD_TYPE=Release -DKALVAR_SANITIZE=OFF -DKALVAR_BUILD_TESTS=OFF) ;;
  *) echo "build.sh: unknown build kind '$kind' (debug or release)" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$root/build/$kind" -G Ninja "${args[@]}" "$@" >/dev/null
cmake --build "$root/build/$kind" --parallel "$(nproc)"
