#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   1. the whole program and its tests (widget tests headless, screen tests under Xvfb), with the
#      benchmarks built too, in build/release (the build scripts/run.sh uses);
#   2. the whole suite again, windows included, under AddressSanitizer + UndefinedBehaviorSanitizer
#      with leak checking, in build/asan (no benchmarks);
#   3. the threaded tests (the instrument link and the simulated instrument) under
#      ThreadSanitizer, in build/tsan: only their programs are built;
#   4. core and platform built for Windows and run under Wine (scripts/test-windows.sh);
#   5. every fuzz target for 5 seconds (scripts/fuzz.sh), so a parser change that breaks a property
#      of its target is caught here; long runs are for engineers.
# Each build with printing tests has its own CUPS queue in BUILD/cups (see scripts/print-queue.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
on_display() { xvfb-run -a -s "-screen 0 1600x900x24" "$@"; }

build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$jobs"
on_display ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300

# Any report ends the program with an error. Leaks are checked at every exit; a leak inside a
# library of the system that we cannot fix goes into lsan.supp with its reason. No
# strict_string_checks: libxkbcommon's strndup of an unterminated name trips it under xcb. The tests
# run several times slower here, hence the longer time-out.
asan="$root/build/asan"
cmake -S "$root" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKQ742_SANITIZE=address -DKQ742_BUILD_BENCH=OFF
cmake --build "$asan" -j "$jobs"
ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1" \
LSAN_OPTIONS="suppressions=$root/scripts/sanitizers/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  on_display ctest --test-dir "$asan" --output-on-failure -j "$jobs" --timeout 600

# The other tests have no threads of their own: they ran under ASan above.
tsan="$root/build/tsan"
cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKQ742_SANITIZE=thread -DKQ742_BUILD_GUI=OFF -DKQ742_BUILD_BENCH=OFF
cmake --build "$tsan" -j "$jobs" --target link_tests hidapi_backend_tests link_sim_tests sim_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir "$tsan" --output-on-failure -j "$jobs" --timeout 300 -L threaded

"$root/scripts/test-windows.sh"

"$root/scripts/fuzz.sh" 5
