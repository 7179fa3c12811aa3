#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing Quorvik
# need. Safe to run again: when everything is present it changes nothing and
# does not touch the network.
#
# --windows adds what the Windows build and its tests need (scripts/windows.sh,
# a stage of the test command); running the editor never needs them.
set -euo pipefail

PACKAGES=(
  # build; quorvik-tool is linked by lld 15 (CMakeLists.txt)
  build-essential cmake pkg-config git lld-15
  liballegro4-dev
  # unit tests and benchmark
  googletest libgtest-dev libbenchmark-dev
  # the benchmark's peers: patchers run beside quorvik-tool
  xdelta3 bsdiff
  # sanitizer and fuzzing builds
  clang libclang-rt-14-dev
  # the editor without a display, driven by X input, and its screenshots
  xvfb xauth xdotool x11-apps x11-utils x11-xserver-utils imagemagick
  # system tests
  python3 procps util-linux
  # quorvik-tool: arguments, CRC32, digests, PNG, its man page
  libcli11-dev zlib1g-dev nettle-dev libpng-dev help2man
  # the man page's test formats it
  groff-base
  # the order of quorvik-tool's start-up code (scripts/start-order.py)
  valgrind
  # the Debian package: cpack's dependency list and its check
  dpkg-dev lintian
  # export and import: Tiled maps (XML, JSON, zstd) and Tiled itself for their tests
  libpugixml-dev nlohmann-json3-dev libzstd-dev tiled
)

WINDOWS_PACKAGES=(
  # the cross compiler with the DirectX import libraries, Windows' zlib, Wine
  mingw-w64 libz-mingw-w64-dev wine64
  # Debian's source packages of the other libraries, and the zip
  dpkg-dev zip
  # nettle's assembly sources are made with m4
  m4
)

if [[ ${1:-} == --windows ]]; then
  PACKAGES=("${WINDOWS_PACKAGES[@]}")
elif [[ $# -gt 0 ]]; then
  echo "usage: setup.sh [--windows]" >&2
  exit 2
fi

missing=()
for package in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  if [[ "$status" != "install ok installed" ]]; then
    missing+=("$package")
  fi
done

if [[ ${#missing[@]} -eq 0 ]]; then
  echo "setup: all ${#PACKAGES[@]} packages present"
  exit 0
fi

if [[ $(id -u) -eq 0 ]]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "setup: need root (or sudo) to install: ${missing[*]}" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" </dev/null
