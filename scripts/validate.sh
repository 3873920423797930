#!/usr/bin/env bash
# Builds the module and varnel-host, then validates the module at the deepest
# level on Linux and, under Wine, on Windows. Extra arguments go to
# varnel-host validate (say --seed 42). Pass presets with PRESETS="native".
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

export WINEDEBUG=-all
read -r -a presets <<<"${PRESETS:-native windows}"
status=0
for preset in "${presets[@]}"; do
  echo "=== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)" --target varnel-host
  echo "=== $preset: varnel-host validate --level 5"
  if [ "$preset" = windows ]; then
    wine cmd /c exit >/dev/null 2>&1 || true
    wine "build/$preset/bin/varnel-host.exe" validate --level 5 "$@" || status=1
  else
    "build/$preset/bin/varnel-host" validate --level 5 "$@" || status=1
  fi
done
exit $status
