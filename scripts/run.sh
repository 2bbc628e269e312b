#!/usr/bin/env bash
# The run command: installs what is missing and builds the program in release
# mode. The program itself is not runnable yet; this command only builds it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" release
echo "Built into $root/build/release/bin. The program cannot be started yet: only the libraries and services are built so far."
