#!/usr/bin/env bash
# Builds the module and varnel-host, then runs the demo on the bundled examples.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)"
./build/native/bin/varnel-host demo "$@"
