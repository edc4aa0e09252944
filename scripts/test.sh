#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   1. the whole program and its tests (widget tests headless, screen tests under Xvfb);
#   2. the instrument link and the simulated instrument again under ThreadSanitizer;
#   3. core and platform built for Windows and run under Wine (scripts/test-windows.sh);
#   4. every fuzz target for 5 seconds (scripts/fuzz.sh), so a parser change that breaks a property
#      of its target is caught here; long runs are for engineers.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
jobs=$(nproc)

build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$jobs"
export QT_QPA_PLATFORM=offscreen
xvfb-run -a -s "-screen 0 1600x900x24" \
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300

tsan="$root/build/tsan"
cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKQ742_SANITIZE=thread -DKQ742_BUILD_GUI=OFF
cmake --build "$tsan" -j "$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir "$tsan" --output-on-failure -j "$jobs" --timeout 300

"$root/scripts/test-windows.sh"

"$root/scripts/fuzz.sh" 5
