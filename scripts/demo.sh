#!/usr/bin/env bash
# Builds the module and varnel-host optimised (the native-release preset), then
# runs the demo on the bundled examples.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset native-release >/dev/null
cmake --build --preset native-release --target varnel-host -j "$(nproc)"
./build/native-release/bin/varnel-host demo "$@"
