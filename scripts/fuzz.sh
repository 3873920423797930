#!/usr/bin/env bash
# Builds the fuzz targets (clang, build/fuzz; the host and the module
# instrumented with them) and runs each for MINUTES (default 10) with JOBS
# workers (default 2), one target after another. Each starts from its corpus
# in fuzz/corpus/<name>/ and writes what it finds new to a scratch folder of
# this run (build/fuzz/runs/<date-time>/<name>/new, not the committed
# corpus); crashers land in build/fuzz/runs/<date-time>/<name>/ and are
# listed at the end. Add a crasher to its corpus once the fault is fixed.
#   scripts/fuzz.sh [MINUTES] [JOBS]      e.g. scripts/fuzz.sh 30 4
set -euo pipefail
cd "$(dirname "$0")/.."

minutes=${1:-10}
jobs=${2:-2}
# Whole seconds, at least one (MINUTES may be a fraction: 0.1 is 6 seconds).
seconds=$(awk -v m="$minutes" 'BEGIN { s = int(m * 60); print (s < 1 ? 1 : s) }')
build=build/fuzz
instrument="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVARNEL_BUILD_FUZZ=ON -DVARNEL_BUILD_TESTS=OFF \
  -DCMAKE_C_FLAGS="$instrument" -DCMAKE_CXX_FLAGS="$instrument" >/dev/null

codec_targets=(table png png_stb jpeg jpeg_stb gif gif_stb bmp tga psd pic pnm)
host_targets=(project catalogue registration session)
programs=()
for t in "${codec_targets[@]}"; do programs+=("codec_${t}_fuzz:$t"); done
for t in "${host_targets[@]}"; do programs+=("${t}_fuzz:$t"); done

names=()
for p in "${programs[@]}"; do names+=("${p%%:*}"); done
cmake --build "$build" -j 8 --target "${names[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
stamp=$(date +%Y%m%d-%H%M%S)
crashers=()
for p in "${programs[@]}"; do
  program=${p%%:*}
  corpus=fuzz/corpus/${p##*:}
  runs=$build/runs/$stamp/${p##*:}
  mkdir -p "$runs/new"
  echo "=== $program: $minutes min, $jobs workers, seeds $corpus"
  # Fork mode goes on past a crash for the whole time; the crashers are
  # collected below.
  (cd "$runs" && "$OLDPWD/$build/bin/$program" -max_total_time="$seconds" -fork="$jobs" \
      -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 -artifact_prefix="$PWD/" new "$OLDPWD/$corpus" \
      >fuzz.log 2>&1) || true
  for f in "$runs"/crash-* "$runs"/leak-* "$runs"/timeout-* "$runs"/oom-*; do
    if [ -e "$f" ]; then crashers+=("$f"); fi
  done
  grep -h "cov:" "$runs/fuzz.log" | tail -n 1 || true
done

if [ ${#crashers[@]} -gt 0 ]; then
  echo "=== findings:"
  printf '  %s\n' "${crashers[@]}"
  exit 1
fi
echo "=== no findings"
