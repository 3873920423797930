#!/usr/bin/env bash
# Keying a 1920x1080 clip of 100 frames with a constant matte in ffmpeg:
# through varnelkey.so against ffmpeg's own alphaextract + alphamerge, in the
# same run, interleaved, medians. Builds the native-release preset first.
#
#   bench/frei0r_bench.sh [ROUNDS]        (default 7)
#
# Four commands per round, each reading the same raw RGBA clip into a null
# output:
#   base     the clip alone (reading and handing frames on)
#   ffmpeg   its own path: the matte decoded once, its alpha merged into every frame
#   adapter  frei0r=varnelkey with the same matte, alpha method
#   nomatte  frei0r=varnelkey with no matte: the frame through the host and the
#            module and back, the adapter's cost before any matte work
# Reported: milliseconds per frame for each, the adapter's ratio to ffmpeg's
# own path for the whole command and for the keying alone (base taken off
# both), and how many times the host decoded the matte for the 100 frames.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
rounds=${1:-7}
frames=100

cmake --preset native-release >/dev/null
cmake --build --preset native-release -j 8 --target varnelkey >/dev/null
bin=$root/build/native-release/bin

work=$(mktemp -d "${TMPDIR:-/tmp}/frei0r-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

ff() { ffmpeg -hide_banner -nostdin -loglevel error -y "$@"; }
ff -f lavfi -i "testsrc2=s=1920x1080:r=25:d=4" -frames:v $frames -pix_fmt rgba -c:v rawvideo clip.nut
ff -f lavfi -i "gradients=s=1920x1080:c0=0x00000000:c1=0xffffffff:type=radial,format=rgba" -frames:v 1 matte.png

own_graph="[1:v]format=rgba,alphaextract,loop=loop=-1:size=1:start=0[a];[0:v]format=rgba[c];[c][a]alphamerge=shortest=1"
adapter_filter="format=rgba,frei0r=filter_name=varnelkey:filter_params=$work/matte.png|0|n"

run_base() { ff -i clip.nut -vf format=rgba -f null -; }
run_ffmpeg() { ff -i clip.nut -i matte.png -filter_complex "$own_graph" -f null -; }
run_adapter() { FREI0R_PATH=$bin ff -i clip.nut -vf "$adapter_filter" -f null -; }
run_nomatte() { FREI0R_PATH=$bin ff -i clip.nut -vf "format=rgba,frei0r=filter_name=varnelkey:filter_params=|0|n" -f null -; }

# Both paths compute the same frames: compare their checksums once.
ff -i clip.nut -i matte.png -filter_complex "$own_graph" -pix_fmt rgba -f framemd5 own.md5
FREI0R_PATH=$bin ff -i clip.nut -vf "$adapter_filter" -pix_fmt rgba -f framemd5 adapter.md5
if diff <(grep -v '^#' own.md5 | awk '{ print $NF }') <(grep -v '^#' adapter.md5 | awk '{ print $NF }') >/dev/null; then
  same="the same $(grep -vc '^#' own.md5) frames"
else
  same="DIFFERENT frames"
fi

# How often the host decoded the matte, from the adapter's own counters.
stats=$(FREI0R_PATH=$bin VARNEL_FREI0R_STATS=1 ff -i clip.nut -vf "$adapter_filter" -f null - 2>&1 |
  grep '^varnelkey: instance' || true)

ms() { echo $((($(date +%s%N) - $1) / 1000000)); }
declare -a base_ms ffmpeg_ms adapter_ms nomatte_ms
run_base >/dev/null 2>&1 # warm the page cache
for ((i = 0; i < rounds; i++)); do
  # A different order each round, so that no command always follows another.
  case $((i % 4)) in
    0) order=(base ffmpeg adapter nomatte) ;;
    1) order=(ffmpeg adapter nomatte base) ;;
    2) order=(adapter nomatte base ffmpeg) ;;
    3) order=(nomatte base ffmpeg adapter) ;;
  esac
  for what in "${order[@]}"; do
    start=$(date +%s%N)
    "run_$what"
    t=$(ms "$start")
    case $what in
      base) base_ms+=("$t") ;;
      ffmpeg) ffmpeg_ms+=("$t") ;;
      adapter) adapter_ms+=("$t") ;;
      nomatte) nomatte_ms+=("$t") ;;
    esac
  done
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
b=$(median "${base_ms[@]}") f=$(median "${ffmpeg_ms[@]}") a=$(median "${adapter_ms[@]}")
m=$(median "${nomatte_ms[@]}")

echo "frei0r_bench: $frames frames of 1920x1080, $rounds rounds, medians (both paths give $same)"
awk -v b="$b" -v f="$f" -v a="$a" -v m="$m" -v n="$frames" 'BEGIN {
  printf "  base (clip to null)      %8.2f ms a frame\n", b / n
  printf "  ffmpeg alphamerge        %8.2f ms a frame\n", f / n
  printf "  varnelkey.so             %8.2f ms a frame\n", a / n
  printf "  varnelkey.so, no matte   %8.2f ms a frame\n", m / n
  printf "  ratio, whole command     %8.2f   (target <= 1.5)\n", a / f
  if (f > b) printf "  ratio, keying alone      %8.2f   (each minus base)\n", (a - b) / (f - b)
  printf "  ratio, no matte          %8.2f   (whole command, to ffmpeg alphamerge)\n", m / f
}'
echo "  matte: ${stats#varnelkey: } (target: decoded once)"
