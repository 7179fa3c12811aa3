#!/usr/bin/env bash
# Installs the Debian 12 packages of one list. Safe to run again: when every
# package is present it changes nothing and does not touch the network.
#
#   --run      (the default) building and running the editor and quorvik-tool:
#              scripts/run.sh
#   --test     what only the tests, the benchmark and the package check add:
#              scripts/test.sh installs both lists
#   --windows  the Windows build and its tests (scripts/windows.sh, a stage
#              of the test command); running the editor never needs them
set -euo pipefail

RUN_PACKAGES=(
  # build
  build-essential cmake pkg-config
  liballegro4-dev
  # quorvik-tool: arguments, CRC32, digests, PNG; Tiled maps (XML, JSON, zstd)
  libcli11-dev zlib1g-dev nettle-dev libpng-dev
  libpugixml-dev nlohmann-json3-dev libzstd-dev
  # the editor without a display, driven by X input, and its screenshot
  xvfb xauth xdotool x11-apps imagemagick
)

TEST_PACKAGES=(
  git
  # unit tests and benchmark
  googletest libgtest-dev libbenchmark-dev
  # the benchmark's peers: patchers run beside quorvik-tool
  xdelta3 bsdiff
  # sanitizer and fuzzing builds
  clang libclang-rt-14-dev
  # system tests
  python3 procps util-linux x11-utils x11-xserver-utils
  # the man page's test formats it
  groff-base
  # the Debian package: cpack's dependency list and its check
  dpkg-dev lintian
  # Tiled itself, which opens the exported maps in the tests
  tiled
  # a real browser, headless and driven by Selenium, opens the release kit's
  # page (tests/release/page_test.py)
  chromium chromium-driver python3-selenium
)

WINDOWS_PACKAGES=(
  # the cross compiler with the DirectX import libraries, Windows' zlib, Wine
  mingw-w64 libz-mingw-w64-dev wine64
  # Debian's source packages of the other libraries, and the zip
  dpkg-dev zip
  # nettle's assembly sources are made with m4
  m4
)

case ${1:---run} in
  --run) PACKAGES=("${RUN_PACKAGES[@]}") ;;
  --test) PACKAGES=("${TEST_PACKAGES[@]}") ;;
  --windows) PACKAGES=("${WINDOWS_PACKAGES[@]}") ;;
  *)
    echo "usage: setup.sh [--run | --test | --windows]" >&2
    exit 2
    ;;
esac
if [[ $# -gt 1 ]]; then
  echo "usage: setup.sh [--run | --test | --windows]" >&2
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
