#!/usr/bin/env bash
# Builds and runs every test: Linux, Linux with the address and thread sanitizers, Windows under Wine.
# Warnings are errors here. Pass preset names to run only some of them.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

presets=("$@")
if [ ${#presets[@]} -eq 0 ]; then presets=(native native-asan native-tsan windows); fi

export WINEDEBUG=-all
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
jobs=$(nproc)

for preset in "${presets[@]}"; do
  echo "=== $preset: configure and build"
  cmake --preset "$preset" -DVARNEL_WERROR=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  if [ "$preset" = windows ]; then
    # Make the Wine prefix once, before tests start side by side.
    wine cmd /c exit >/dev/null 2>&1 || true
  fi
  echo "=== $preset: tests"
  ctest --preset "$preset" -j "$jobs"
done
