#!/usr/bin/env bash
# Batch keying against ffmpeg, in one run on this machine, interleaved:
#   - 100 frames of 1920x1080 with one matte, every core (one shared effect
#     instance, an instance a worker, and keyed without writing), against
#     ffmpeg keying the same frames in one command;
#   - one 3840x2160 still, whole process, against ffmpeg, with file sizes;
#   - the 100-frame run's peak memory against 2 x (jobs + 2) x one frame + 64 MiB.
# Every figure is a median of ROUNDS runs; ratios are medians of the ratios
# of runs made side by side. Uses the native-release build.
#
#   bash bench/batch_bench.sh [ROUNDS]        (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-5}
host=build/native-release/bin/varnel-host
if [ ! -x "$host" ]; then
  cmake --preset native-release >/dev/null
  cmake --build --preset native-release --target varnel-host VarnelKey
fi
for tool in ffmpeg /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "batch_bench: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/varnel-batch-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }

echo "making the frames in $work" >&2
ff -f lavfi -i testsrc2=s=1920x1080 -frames:v 100 "$work/shot.%04d.png"
ff -f lavfi -i "color=c=white:s=1920x1080,format=rgba,geq=r=255:g=255:b=255:a='255*X/W'" -frames:v 1 "$work/matte.png"
ff -f lavfi -i testsrc2=s=3840x2160 -frames:v 1 "$work/still.png"
ff -f lavfi -i "color=c=white:s=3840x2160,format=rgba,geq=r=255:g=255:b=255:a='255*Y/H'" -frames:v 1 "$work/matte4k.png"
mkdir -p "$work/vk" "$work/vk1" "$work/ffo"

jobs=$(nproc)
key="[1:v]alphaextract[m];[0:v][m]alphamerge"
seq_vk=("$host" render -q --layer "$work/shot.%04d.png" --matte "$work/matte.png" -o "$work/vk/k.%04d.png")
seq_key=("$host" render -q --layer "$work/shot.%04d.png" --matte "$work/matte.png")
seq_vk1=("$host" render -q --layer "$work/shot.%04d.png" --matte "$work/matte.png" -o "$work/vk1/k.%04d.png" --instances "$(nproc)")
seq_ff=(ffmpeg -hide_banner -loglevel error -y -i "$work/shot.%04d.png" -i "$work/matte.png" -filter_complex "$key"
        "$work/ffo/k.%04d.png")
still_vk=("$host" render -q --layer "$work/still.png" --matte "$work/matte4k.png" -o "$work/still-vk.png")
still_ff=(ffmpeg -hide_banner -loglevel error -y -i "$work/still.png" -i "$work/matte4k.png" -filter_complex "$key"
          -frames:v 1 -update 1 "$work/still-ff.png")

# Runs a command under /usr/bin/time; prints "seconds peak_kb".
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null
  cat "$work/time.txt"
}
median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

: >"$work/seq_key" >"$work/seq_vk" >"$work/seq_vk1" >"$work/seq_ff" >"$work/still_vk" >"$work/still_ff"
: >"$work/r_key" >"$work/r_seq" >"$work/r_seq1" >"$work/r_still" >"$work/peak" >"$work/peak1"
for round in $(seq "$rounds"); do
  echo "round $round/$rounds" >&2
  read -r a pa < <(measure "${seq_vk[@]}")
  read -r b _ < <(measure "${seq_ff[@]}")
  read -r c pc < <(measure "${seq_vk1[@]}")
  read -r k _ < <(measure "${seq_key[@]}")
  read -r d _ < <(measure "${still_vk[@]}")
  read -r e _ < <(measure "${still_ff[@]}")
  echo "$a" >>"$work/seq_vk"; echo "$b" >>"$work/seq_ff"; echo "$c" >>"$work/seq_vk1"
  echo "$k" >>"$work/seq_key"; awk -v x="$k" -v y="$b" 'BEGIN {print x / y}' >>"$work/r_key"
  echo "$d" >>"$work/still_vk"; echo "$e" >>"$work/still_ff"; echo "$pa" >>"$work/peak"; echo "$pc" >>"$work/peak1"
  awk -v x="$a" -v y="$b" 'BEGIN {print x / y}' >>"$work/r_seq"
  awk -v x="$c" -v y="$b" 'BEGIN {print x / y}' >>"$work/r_seq1"
  awk -v x="$d" -v y="$e" 'BEGIN {print x / y}' >>"$work/r_still"
done

# The same key from both tools: count the alpha bytes of frame 50 that differ.
alpha_of() { ff -i "$1" -vf alphaextract -f rawvideo -pix_fmt gray "$2"; }
alpha_of "$work/vk/k.0050.png" "$work/a-vk.raw"
alpha_of "$work/ffo/k.0050.png" "$work/a-ff.raw"
alpha_differs=$(cmp -l "$work/a-vk.raw" "$work/a-ff.raw" | wc -l || true)
cmp -s "$work/vk/k.0050.png" "$work/vk1/k.0050.png" || { echo "batch_bench: --instances output differs" >&2; exit 1; }

bytes() { stat -c %s "$1"; }
seq_vk_size=$(du -cb "$work"/vk/k.*.png | tail -1 | cut -f1)
seq_ff_size=$(du -cb "$work"/ffo/k.*.png | tail -1 | cut -f1)
frame_bytes=$((1920 * 1080 * 4))
bound_mb=$(awk -v j="$jobs" -v f="$frame_bytes" 'BEGIN {printf "%.0f", (2 * (j + 2) * f) / 1048576 + 64}')
peak_mb=$(median <"$work/peak" | awk '{printf "%.0f", $1 / 1024}')
peak1_mb=$(median <"$work/peak1" | awk '{printf "%.0f", $1 / 1024}')

printf '\n%s, %s cores, %s rounds (medians)\n\n' "$(uname -m)" "$jobs" "$rounds"
printf '| job | tool | time (s) | ratio to ffmpeg | output bytes |\n| --- | --- | --- | --- | --- |\n'
printf '| 100 x 1920x1080, one matte | varnel-host render, %s workers (%s instances) | %.2f | %.2f | %s |\n' "$jobs" \
  $(((jobs + 7) / 8)) \
  "$(median <"$work/seq_vk")" "$(median <"$work/r_seq")" "$seq_vk_size"
printf '| 100 x 1920x1080, one matte | varnel-host render, an instance a worker | %.2f | %.2f | %s |\n' \
  "$(median <"$work/seq_vk1")" "$(median <"$work/r_seq1")" "$(du -cb "$work"/vk1/k.*.png | tail -1 | cut -f1)"
printf '| 100 x 1920x1080, one matte, keyed, not written | varnel-host render without -o | %.2f | %.2f | - |\n' \
  "$(median <"$work/seq_key")" "$(median <"$work/r_key")"
printf '| 100 x 1920x1080, one matte | ffmpeg alphaextract + alphamerge | %.2f | 1 | %s |\n' \
  "$(median <"$work/seq_ff")" "$seq_ff_size"
printf '| 3840x2160 still | varnel-host render | %.3f | %.2f | %s |\n' "$(median <"$work/still_vk")" \
  "$(median <"$work/r_still")" "$(bytes "$work/still-vk.png")"
printf '| 3840x2160 still | ffmpeg alphaextract + alphamerge | %.3f | 1 | %s |\n' "$(median <"$work/still_ff")" \
  "$(bytes "$work/still-ff.png")"
printf '\nframe 50: %s of %s alpha bytes differ between the two tools\n' "$alpha_differs" $((1920 * 1080))
printf 'peak memory of the 100-frame run: %s MiB by default, %s MiB with an instance a worker\n' \
  "$peak_mb" "$peak1_mb"
printf '(bound: 2 x (%s + 2) x %s bytes + 64 MiB = %s MiB)\n' "$jobs" "$frame_bytes" "$bound_mb"
