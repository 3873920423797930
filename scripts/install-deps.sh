#!/usr/bin/env bash
# Installs, from Debian's archive, only the packages this machine lacks.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64
  libstb-dev libcli11-dev nlohmann-json3-dev
  zlib1g-dev libpng-dev libjpeg62-turbo-dev libgif-dev libdeflate-dev libz-mingw-w64-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libfuzzer-14-dev
  frei0r-plugins-dev ffmpeg melt time
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is already installed"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
