#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang (libFuzzer, AddressSanitizer, UndefinedBehavior-
# Sanitizer) in build/fuzz, and those of fuzz/ui (the Qt windows, built with the whole program
# instrumented) in build/fuzz/ui, and runs each for SECONDS (default 30) on one core, starting from a
# working copy of its checked-in seeds (build/fuzz/corpus/TARGET; fuzz/corpus is never written).
# Prints one line per target: "TARGET runs=N result=ok" or "TARGET runs=N result=finding PATH",
# with the reproducer in build/fuzz/findings. Exits 1 on a finding, 2 when the build fails (or a
# target asked for was not built).
#   scripts/fuzz.sh [SECONDS]          every target
#   FUZZ_TARGETS="fuzz_lzhuf fuzz_decimal" scripts/fuzz.sh 600   some of them
#   FUZZ_MAX_RUNS=10000000 scripts/fuzz.sh 1800   a long run: each target stops at whichever comes first
# A finding is replayed with: build/fuzz/TARGET build/fuzz/findings/TARGET-crash-...
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
build="$root/build/fuzz"
findings="$build/findings"

# The program's packages (the Qt targets build the program itself), and clang with the libFuzzer
# runtime, which is only a recommended package of clang.
"$root/scripts/deps.sh" clang-14 libclang-rt-14-dev || exit 2

mkdir -p "$build"
cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++-14 >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; echo "fuzz build: configure failed"; exit 2; }
cmake --build "$build" -j "${FUZZ_JOBS:-$(nproc)}" >"$build/build.log" 2>&1 ||
  { tail -50 "$build/build.log"; echo "fuzz build: failed"; exit 2; }

ui_targets=$(cd "$root/fuzz/ui" && ls fuzz_*.cpp | sed 's/\.cpp$//')
ui_build="$build/ui"
cmake -S "$root" -B "$ui_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 -DKQ742_FUZZ=ON \
  -DKQ742_BUILD_TESTS=OFF -DKQ742_BUILD_BENCH=OFF >"$ui_build.configure.log" 2>&1 ||
  { cat "$ui_build.configure.log"; echo "fuzz build (ui): configure failed"; exit 2; }
# shellcheck disable=SC2086
cmake --build "$ui_build" -j "${FUZZ_JOBS:-$(nproc)}" $(printf -- '--target %s ' $ui_targets) \
  >"$ui_build.build.log" 2>&1 ||
  { tail -50 "$ui_build.build.log"; echo "fuzz build (ui): failed"; exit 2; }
binary() {
  if [[ " $(echo $ui_targets) " == *" $1 "* ]]; then echo "$ui_build/fuzz/ui/$1"; else echo "$build/$1"; fi
}

targets=${FUZZ_TARGETS:-$(cd "$root/fuzz" && ls fuzz_*.cpp | sed 's/\.cpp$//') $ui_targets}
mkdir -p "$findings"
status=0
for target in $targets; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  [[ -d "$root/fuzz/corpus/$target" ]] && cp -n "$root/fuzz/corpus/$target"/* "$corpus"/ 2>/dev/null
  log="$build/$target.log"
  # A name without a built target (misspelt, or missing from its CMakeLists.txt) is a build fault.
  if [[ ! -x "$(binary "$target")" ]]; then
    echo "$target runs=0 result=not built ($(binary "$target"))"
    status=2
    continue
  fi
  before=$(ls "$findings" | grep -c "^$target-" || true)
  LSAN_OPTIONS="suppressions=$root/scripts/sanitizers/lsan.supp:print_suppressions=0" \
    "$(binary "$target")" "$corpus" -max_total_time="$seconds" ${FUZZ_MAX_RUNS:+-runs="$FUZZ_MAX_RUNS"} \
    -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$findings/$target-" \
    >"$log" 2>&1
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  finding=$(ls -t "$findings" | grep "^$target-" | head -1)
  after=$(ls "$findings" | grep -c "^$target-" || true)
  if ((rc != 0)) || ((after > before)); then
    echo "$target runs=${runs:-0} result=finding $findings/${finding:-?} (log: $log)"
    ((status == 2)) || status=1
  else
    echo "$target runs=${runs:-0} result=ok"
  fi
done
# The serial log target's folders of processes that have ended (see fuzz/fuzz_serial_log.cpp).
for dir in /dev/shm/kq742-fuzz-serial-* "${TMPDIR:-/tmp}"/kq742-fuzz-serial-*; do
  [[ -d "$dir" ]] || continue
  kill -0 "${dir##*-}" 2>/dev/null || rm -rf "$dir"
done
exit $status
