#!/usr/bin/env bash
# Builds the layers that need no Qt (core and platform) and their tests for 64-bit Windows with
# mingw-w64, and runs them under Wine on a virtual X display: the Windows branches of the file
# code, named locks, and the window automation and paste against a stand-in of the marking
# program. Installs what is missing first. Exits non-zero when anything fails.
#   scripts/test-windows.sh            build into build/windows and run
# The Wine prefix lives in build/windows/wine (WINEPREFIX overrides it), so the user's own
# ~/.wine is left alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/windows"

export WINEPREFIX=${WINEPREFIX:-$build/wine}
export WINEDEBUG=-all
# No prompts to install Mono or Gecko into a new prefix: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="

if [[ "${1:-}" == "--on-display" ]]; then
  # Inside xvfb-run: one Wine server for the whole run, so each test program starts quickly.
  # Wine's helper processes outlive their starter, so none of them may hold our output open.
  trap 'wineserver -k >/dev/null 2>&1 </dev/null || true' EXIT
  mkdir -p "$WINEPREFIX"  # the server runs in it; wineboot fills it
  wineserver -p >/dev/null 2>&1 </dev/null
  wineboot -i >/dev/null 2>&1 </dev/null
  # The desktop tests share one mouse and keyboard: one test program at a time.
  ctest --test-dir "$build" --output-on-failure -j 1 --timeout 300
  exit
fi

packages=(cmake ninja-build g++-mingw-w64-x86-64-posix wine wine64 xvfb xauth googletest)
missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
if ((${#missing[@]} > 0)); then
  echo "Installing missing packages: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# No optimisation: the tests are short, and the compile is most of the time.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE= \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DKQ742_GTEST_SOURCE_DIR=/usr/src/googletest
cmake --build "$build" -j "$(nproc)"
xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --on-display
