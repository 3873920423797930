#!/usr/bin/env bash
# Keys clips through varnelkey.so in ffmpeg and in melt, as people run them,
# and checks every frame against `varnel-host render` of the same input frame,
# byte for byte.
#
#   hosts_test.sh GROUP BIN_DIR SOURCE_DIR WORK_DIR
#
# GROUP: ffmpeg (methods, reversal, matte shapes), melt (the same through MLT),
# bad-input (missing matte, missing or broken module, a path too long),
# install (the plug-in copied with what it needs into a folder of its own).
# Exits 77 (skipped) when ffmpeg or melt is missing.
set -uo pipefail

group=$1 bin=$2 src=$3 work=$4
for tool in ffmpeg melt; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed (scripts/install-deps.sh installs it)"
    exit 77
  fi
done

rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1

export FREI0R_PATH=$bin
unset VARNEL_KEY_MODULE VARNEL_FREI0R_STATS
# MLT's LADSPA module complains about a missing search path; give it an empty one.
mkdir -p ladspa
export LADSPA_PATH=$work/ladspa

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

# The clip: 10 frames of ffmpeg's test pattern, 320 x 180, and the same clip
# kept losslessly in RGBA for melt to read.
clip_source=(-f lavfi -i testsrc2=s=320x180:r=10:d=1)
frames=10

# A sanitized build: ffmpeg and melt run with the sanitizer's runtime
# preloaded. melt leaks on its own at exit, so leaks are looked for in ffmpeg
# (and in the entry-point test) only.
preload=${VARNEL_HOST_PRELOAD:-}
with_preload() { if [ -n "$preload" ]; then LD_PRELOAD=$preload "$@"; else "$@"; fi; }
ffmpeg_quiet() { with_preload ffmpeg -hide_banner -nostdin -loglevel error -y "$@"; }
melt_run() {
  if [ -n "$preload" ]; then
    LD_PRELOAD=$preload ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 melt "$@"
  else
    melt "$@"
  fi
}

# The frames ffmpeg hands the filter, as RGBA PNGs: in/0001.png ...
make_input_frames() {
  mkdir -p in
  ffmpeg_quiet "${clip_source[@]}" -vf format=rgba -pix_fmt rgba in/%04d.png || return 1
}

# varnel_method VALUE: the method the adapter reads from a frei0r number.
varnel_method() { awk -v v="$1" 'BEGIN { print (v >= 0.5 ? "luma" : "alpha") }'; }

# expect_frames NAME LAYERS MATTE METHOD REVERSE(y|n): ref/NAME/0001.png ...
# rendered by varnel-host from the given layer frames.
expect_frames() {
  local name=$1 layers=$2 matte=$3 method=$4 reverse=$5 layer out
  mkdir -p "ref/$name"
  local args=(--method "$(varnel_method "$method")")
  [ "$reverse" = y ] && args+=(--reverse)
  [ -n "$matte" ] && args+=(--matte "$matte")
  for layer in "$layers"/*.png; do
    out="ref/$name/$(basename "$layer")"
    if ! "$bin/varnel-host" render --layer "$layer" "${args[@]}" -o "$out" >/dev/null 2>>"ref/$name.log"; then
      echo "varnel-host render failed for $layer:"
      cat "ref/$name.log"
      return 1
    fi
  done
}

# compare_frames EXPECTED_DIR ACTUAL_DIR: every frame present and identical.
compare_frames() {
  local expected=$1 actual=$2 count=0 f
  for f in "$expected"/*.png; do
    if [ ! -f "$actual/$(basename "$f")" ]; then
      echo "$actual/$(basename "$f") is missing"
      return 1
    fi
    "$bin/frame-compare" "$f" "$actual/$(basename "$f")" || return 1
    count=$((count + 1))
  done
  [ "$count" -eq "$frames" ] || { echo "$count frames in $expected, expected $frames"; return 1; }
  [ "$(ls "$actual" | wc -l)" -eq "$frames" ] || { echo "$actual holds other than $frames frames"; return 1; }
}

# key_ffmpeg OUT_DIR MATTE METHOD REVERSE(y|n) [ffmpeg's stderr file]
key_ffmpeg() {
  local out=$1 matte=$2 method=$3 reverse=$4 log=${5:-/dev/stderr}
  mkdir -p "$out"
  ffmpeg_quiet "${clip_source[@]}" \
    -vf "format=rgba,frei0r=filter_name=varnelkey:filter_params=$matte|$method|$reverse" \
    -pix_fmt rgba "$out/%04d.png" 2>"$log"
}

# Lines our plug-in wrote to a log.
our_lines() { grep -c '^varnelkey: ' "$1"; }

# The table of keys: name, matte, method value, reversed. The mattes are
# portrait (another aspect than the clip's), the clip's own size (used as it
# is) and larger in the clip's aspect (scaled down); the method values sit on
# both sides of 0.5.
cases=(
  "alpha-portrait       matte-alpha-portrait.png   0    n"
  "alpha-portrait-rev   matte-alpha-portrait.png   0.49 y"
  "luma-portrait        matte-luma-portrait.png    0.5  n"
  "luma-portrait-rev    matte-luma-portrait.png    1    y"
  "luma-clip-size       matte-luma-landscape.png   0.8  n"
  "alpha-larger-rev     matte-alpha-landscape.png  0.2  y"
)

run_ffmpeg() {
  make_input_frames || { fail "extracting the input frames"; return; }
  local row name matte method reverse
  for row in "${cases[@]}"; do
    read -r name matte method reverse <<<"$row"
    expect_frames "$name" in "$src/examples/$matte" "$method" "$reverse" || { fail "$name: reference"; continue; }
    if ! key_ffmpeg "ffmpeg/$name" "$src/examples/$matte" "$method" "$reverse" "ffmpeg-$name.log"; then
      fail "$name: ffmpeg failed: $(cat "ffmpeg-$name.log")"
      continue
    fi
    if [ -s "ffmpeg-$name.log" ]; then
      fail "$name: ffmpeg said: $(cat "ffmpeg-$name.log")"
      continue
    fi
    compare_frames "ref/$name" "ffmpeg/$name" && pass "ffmpeg $name" || fail "ffmpeg $name differs from varnel-host"
  done
}

# write_profile [WIDTH HEIGHT]: a fixed profile, so that melt neither guesses
# nor scales.
write_profile() {
  local w=${1:-320} h=${2:-180}
  cat >profile.txt <<EOF
description=Varnel frei0r test, ${w}x${h} at 10 fps
frame_rate_num=10
frame_rate_den=1
width=$w
height=$h
progressive=1
sample_aspect_num=1
sample_aspect_den=1
display_aspect_num=$w
display_aspect_den=$h
colorspace=709
EOF
}

# melt_frames OUT_DIR LOG [filter arguments...]: clip.mkv through melt into an
# RGBA PNG sequence; consumer_extra holds more of the consumer's properties.
consumer_extra=()
melt_frames() {
  local out=$1 log=$2
  shift 2
  mkdir -p "$out"
  melt_run -silent -profile profile.txt clip.mkv "$@" \
    -consumer "avformat:$out/%04d.png" vcodec=png pix_fmt=rgba mlt_image_format=rgba "${consumer_extra[@]}" \
    </dev/null >"$log" 2>&1
}

run_melt() {
  write_profile
  ffmpeg_quiet "${clip_source[@]}" -vf format=rgba -c:v ffv1 clip.mkv || { fail "making the clip"; return; }
  # The frames as melt hands them to a filter: the clip through melt unfiltered.
  melt_frames in melt-in.log || { fail "melt without a filter: $(cat melt-in.log)"; return; }
  local row name matte method reverse
  for row in "${cases[@]}"; do
    read -r name matte method reverse <<<"$row"
    expect_frames "$name" in "$src/examples/$matte" "$method" "$reverse" || { fail "$name: reference"; continue; }
    local flag=0
    [ "$reverse" = y ] && flag=1
    # Statistics on: melt sets every parameter before every frame, and the
    # matte must be chosen once all the same.
    if ! VARNEL_FREI0R_STATS=1 melt_frames "melt/$name" "melt-$name.log" \
      -filter frei0r.varnelkey "matte=$src/examples/$matte" "method=$method" "reverse=$flag"; then
      fail "melt $name: $(cat "melt-$name.log")"
      continue
    fi
    compare_frames "ref/$name" "melt/$name" || { fail "melt $name differs from varnel-host"; continue; }
    if grep '^varnelkey: ' "melt-$name.log" | grep -v '^varnelkey: instance ' | grep -q .; then
      fail "melt $name: $(grep '^varnelkey: ' "melt-$name.log")"
      continue
    fi
    grep -q '^varnelkey: instance 320 x 180: [0-9]* frames, 1 matte choices, ' "melt-$name.log" ||
      { fail "melt $name: no statistics line: $(cat "melt-$name.log")"; continue; }
    pass "melt $name"
  done

  # Frames rendered on several threads at once (MLT's parallel rendering).
  read -r name matte method reverse <<<"${cases[3]}"
  consumer_extra=(real_time=-4)
  if melt_frames "melt/threads" melt-threads.log -filter frei0r.varnelkey "matte=$src/examples/$matte" \
    "method=$method" reverse=1 && compare_frames "ref/$name" melt/threads; then
    pass "melt on four threads"
  else
    fail "melt on four threads: $(cat melt-threads.log)"
  fi
  consumer_extra=()

  # A frame size with rows of no round length (322 x 181): melt hands rows
  # over without padding, and the key must come out as for any size.
  mkdir -p odd && cd odd || return
  write_profile 322 181
  ffmpeg_quiet -f lavfi -i testsrc2=s=322x181:r=10:d=1 -vf format=rgba -c:v ffv1 clip.mkv || { fail "odd clip"; return; }
  if melt_frames in melt-in.log && expect_frames odd in "$src/examples/matte-alpha-portrait.png" 0.3 y &&
    melt_frames out melt-out.log -filter frei0r.varnelkey "matte=$src/examples/matte-alpha-portrait.png" \
      method=0.3 reverse=1 && compare_frames ref/odd out; then
    pass "melt at 322 x 181"
  else
    fail "melt at 322 x 181: $(cat melt-in.log melt-out.log 2>/dev/null)"
  fi
  cd .. || return
}

run_bad_input() {
  make_input_frames || { fail "extracting the input frames"; return; }
  local log

  # A matte that cannot be had: every frame opaque black, one line from us.
  expect_frames missing in "$work/no such matte.png" 0 n || { fail "missing: reference"; return; }
  log=bad-missing.log
  if key_ffmpeg ffmpeg/missing "$work/no such matte.png" 0 n "$log" &&
    compare_frames ref/missing ffmpeg/missing && [ "$(our_lines "$log")" -eq 1 ] &&
    grep -q "^varnelkey: matte $work/no such matte.png cannot be had (.*); its frames are opaque black$" "$log"; then
    pass "missing matte: opaque black, one warning"
  else
    fail "missing matte: $(cat "$log")"
  fi
  # ... and black they are: every byte 0 but alpha's 255.
  ffmpeg_quiet -f lavfi -i color=black:s=320x180 -frames:v 1 -vf format=rgba -pix_fmt rgba black.png &&
    "$bin/frame-compare" black.png ffmpeg/missing/0005.png || fail "missing matte: frames not opaque black"

  # A path longer than the effect holds: refused with one line, the clip
  # passes through unkeyed.
  local long=$work/$(printf 'd%.0s' $(seq 1 300)).png
  log=bad-long.log
  if key_ffmpeg ffmpeg/long "$long" 0.7 y "$log" && compare_frames in ffmpeg/long &&
    [ "$(our_lines "$log")" -eq 1 ] && grep -q '^varnelkey: matte .*259 bytes; no matte, the clip passes through$' "$log"; then
    pass "matte path too long: refused in one line, the clip passes through"
  else
    fail "matte path too long: $(cat "$log")"
  fi

  # The module cannot be had: ffmpeg's filter fails to set up, ffmpeg exits
  # non-zero, and we say why in one line.
  : >empty.so
  local row module expected
  for row in "$work/nowhere/libVarnelKey.so|no such file" "empty.so|not a module" "$src/examples/layer.png|not a module"; do
    module=${row%%|*} expected=${row#*|}
    log="bad-module-$(basename "$module").log"
    mkdir -p "ffmpeg/module-$(basename "$module")"
    if VARNEL_KEY_MODULE=$module ffmpeg_quiet "${clip_source[@]}" \
      -vf "format=rgba,frei0r=filter_name=varnelkey:filter_params=$src/examples/matte-luma-portrait.png|0|n" \
      -pix_fmt rgba "ffmpeg/module-$(basename "$module")/%04d.png" 2>"$log"; then
      fail "module $module: ffmpeg succeeded"
    elif [ "$(our_lines "$log")" -ne 1 ] ||
      ! grep -q "^varnelkey: cannot load the keying module: $module: .*$expected" "$log"; then
      fail "module $module: $(cat "$log")"
    elif ! grep -q 'Impossible to load frei0r instance' "$log"; then
      fail "module $module: ffmpeg did not name the filter: $(cat "$log")"
    else
      pass "module $(basename "$module"): ffmpeg fails, one line: $(grep '^varnelkey: ' "$log")"
    fi
  done

  # A matte path with spaces and letters beyond ASCII, in both hosts.
  local odd="$work/mattes ü/mätte ñ 1.png"
  mkdir -p "$(dirname "$odd")"
  cp "$src/examples/matte-luma-portrait.png" "$odd"
  expect_frames odd in "$odd" 1 n || { fail "odd path: reference"; return; }
  log=odd-ffmpeg.log
  if key_ffmpeg ffmpeg/odd "$odd" 1 n "$log" && [ ! -s "$log" ] && compare_frames ref/odd ffmpeg/odd; then
    pass "ffmpeg: a matte path with spaces and non-ASCII letters"
  else
    fail "ffmpeg: a matte path with spaces and non-ASCII letters: $(cat "$log")"
  fi
  write_profile
  ffmpeg_quiet "${clip_source[@]}" -vf format=rgba -c:v ffv1 clip.mkv || { fail "making the clip"; return; }
  if melt_frames melt/odd odd-melt.log -filter frei0r.varnelkey "matte=$odd" method=1 reverse=0 &&
    ! grep -q '^varnelkey: ' odd-melt.log && compare_frames ref/odd melt/odd; then
    pass "melt: a matte path with spaces and non-ASCII letters"
  else
    fail "melt: a matte path with spaces and non-ASCII letters: $(cat odd-melt.log)"
  fi
}

# The plug-in as a user installs it: the files the README names, copied into
# a folder of their own, found through FREI0R_PATH and nothing else.
run_install() {
  make_input_frames || { fail "extracting the input frames"; return; }
  local plugins="$work/plug-ins für frei0r" f
  mkdir -p "$plugins"
  for f in varnelkey.so libVarnelKey.so libtarnbase.so libtarnview.so libtarndesk.so libBrio.so; do
    cp "$bin/$f" "$plugins/" || { fail "copying $f"; return; }
  done
  expect_frames install in "$src/examples/matte-alpha-portrait.png" 0 y || { fail "install: reference"; return; }
  local log=install.log
  if FREI0R_PATH=$plugins key_ffmpeg ffmpeg/install "$src/examples/matte-alpha-portrait.png" 0 y "$log" &&
    [ ! -s "$log" ] && compare_frames ref/install ffmpeg/install; then
    pass "the plug-in copied with its libraries keys the clip"
  else
    fail "the plug-in copied with its libraries: $(cat "$log")"
  fi
  # Nothing of the copy resolves into the build folder.
  if ldd "$plugins/varnelkey.so" "$plugins/libVarnelKey.so" | grep -E 'libVarnelKey|libtarn|libBrio' | grep -v -F "$plugins/" | grep -q .; then
    fail "the copied plug-in resolves its libraries elsewhere: $(ldd "$plugins/varnelkey.so")"
  else
    pass "the copied plug-in finds its libraries beside it"
  fi
}

case $group in
  ffmpeg) run_ffmpeg ;;
  melt) run_melt ;;
  bad-input) run_bad_input ;;
  install) run_install ;;
  *)
    echo "unknown group $group"
    exit 2
    ;;
esac

if [ "$failures" -ne 0 ]; then
  echo "$group: $failures failed"
  exit 1
fi
echo "$group: all passed"
