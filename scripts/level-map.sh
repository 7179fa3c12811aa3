#!/usr/bin/env bash
# Regenerates docs/level-map.png, the picture in README.md: level 3 of a fresh
# demo image drawn by quorvik-tool map, sixteen screens to a row, with its
# sprite labels, then halved (each 2x2 square of pixels averaged) to 2048x512.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target quorvik-tool make_demo

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
./build/make_demo --force "$WORK" >/dev/null
./build/quorvik-tool map "$WORK/megaman3.nes" 3 -o "$WORK/level-03.png" --columns 16 --sprites
mkdir -p docs
convert "$WORK/level-03.png" -filter box -resize 50% -strip -define png:compression-level=9 \
  "$ROOT/docs/level-map.png"
echo "level map: $ROOT/docs/level-map.png"
