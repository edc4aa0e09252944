#!/usr/bin/env bash
# Installs what is missing, builds the program and runs it. Arguments go to the program,
# for example: scripts/run.sh --simulate
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target kq742
exec "$build/src/app/kq742" "$@"
